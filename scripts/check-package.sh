#!/usr/bin/env bash
# Makes the Debian package of a configured build folder, unpacks it into a
# throw-away root with `dpkg -x` and checks it: the three programs, the schema and
# the guide, no desktop entry (the template launcher is not for starting), the
# declared dependencies and description, and the tool runs from the root.
#   bash scripts/check-package.sh BUILD_DIR [DEB]
# With DEB the given package is checked instead of making one.
set -euo pipefail
build=${1:?usage: check-package.sh BUILD_DIR [DEB]}
build=$(cd "$build" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

deb=${2:-}
if [[ -z $deb ]]; then
  # gzip: the quickest compression; this package is only unpacked again here.
  cpack -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  deb=$(ls "$work"/out/quorvix_*.deb 2>/dev/null | head -n1)
  [[ -n $deb ]] || fail "cpack made no .deb"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quorvix ]] || fail "package name is '$(field Package)'"
depends=$(field Depends)
for need in aria2 libwxgtk3.2-1 libwxgtk-webview3.2-1 libwebkit2gtk-4.0-37 libmariadb3 libcurl4; do
  [[ ",$depends," == *[\ ,]"$need"[\ ,\(]* ]] || fail "Depends lacks $need: $depends"
done
[[ $(field Recommends) == *wine* ]] || fail "Recommends lacks wine: $(field Recommends)"
[[ $(field Description) != *";"* ]] || fail "the description holds a stray ';': $(field Description)"

root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/quorvix usr/bin/quorvix-tool usr/bin/quorvix-tool-full usr/bin/quorvix-testbed \
         usr/share/quorvix/catalogue.sql usr/share/doc/quorvix/operator-guide.md; do
  [[ -e $root/$f ]] || fail "package lacks /$f"
done
for p in quorvix quorvix-tool quorvix-tool-full quorvix-testbed; do
  [[ -x $root/usr/bin/$p ]] || fail "/usr/bin/$p is not executable"
done
# Started from a menu the template could only say it carries no configuration.
entries=$(cd "$root" && find . -name '*.desktop' | sed 's|^\./|/|')
[[ -z $entries ]] || fail "the operator's package has a desktop entry: $entries"

# The unpacked tool runs by itself (no build folder on its path).
out=$(cd "$work" && env -i PATH=/usr/bin:/bin "$root/usr/bin/quorvix-tool" --help 2>&1) ||
  fail "quorvix-tool --help failed: $out"
[[ $out == *usage* || $out == *Usage* ]] || fail "quorvix-tool --help printed no usage: $out"
# A command the tool hands to quorvix-tool-full: the pair works where installed.
out=$(cd "$work" && env -i PATH=/usr/bin:/bin "$root/usr/bin/quorvix-tool" sign keygen "$work/k" 2>&1) ||
  fail "quorvix-tool sign keygen failed: $out"
[[ -s $work/k ]] || fail "quorvix-tool sign keygen wrote no key: $out"
echo "check-package: $(basename "$deb") is complete; its quorvix-tool runs"
