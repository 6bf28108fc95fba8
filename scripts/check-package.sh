#!/usr/bin/env bash
# Makes the Debian package of a configured build folder, unpacks it into a
# throw-away root with `dpkg -x` and checks it: the three programs, the schema and
# the guide, no desktop entry (the template launcher is not for starting), the
# declared dependencies and description, and the tool runs from the root. Then the
# unpacked kit makes a player's package from its own template (`personalise`,
# `release --linux`); that package is unpacked too, its dependencies cover every
# library the launcher loads, and its desktop entry's command starts the launcher,
# which reads its configuration and installs itself into its folder.
#   bash scripts/check-package.sh BUILD_DIR [DEB]
# With DEB the given package is checked instead of making one. The launcher needs a
# display: without one the script runs itself under xvfb-run.
set -euo pipefail
if [[ -z ${DISPLAY:-} && -z ${QUORVIX_CHECK_PACKAGE_XVFB:-} ]] && command -v xvfb-run >/dev/null; then
  QUORVIX_CHECK_PACKAGE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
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
         usr/share/quorvix/catalogue.sql usr/share/quorvix/mariadb-test-server.sh \
         usr/share/doc/quorvix/operator-guide.md; do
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

# The player's package, made by the unpacked kit from its own template.
kit() { (cd "$work" && env -i PATH=/usr/bin:/bin "$root/usr/bin/quorvix-tool" "$@"); }
folder=热血传奇
out=$(kit personalise --uid 12 --game 7 --folder "$folder" "$root/usr/bin/quorvix" "$work/launcher" 2>&1) ||
  fail "personalise failed: $out"
out=$(kit release --launcher "$work/launcher" --out "$work/player" --linux 2>&1) || fail "release failed: $out"
player=$(ls "$work"/player/quorvix-12-7_*.deb 2>/dev/null | head -n1)
[[ -n $player ]] || fail "release made no .deb: $out"
pfield() { dpkg-deb -f "$player" "$1"; }
[[ $(pfield Package) == quorvix-12-7 ]] || fail "player package name is '$(pfield Package)'"
pdepends=$(pfield Depends)
for need in aria2 libwxgtk-webview3.2-1 libwebkit2gtk-4.0-37; do
  [[ ",$pdepends," == *[\ ,]"$need"[\ ,\(]* ]] || fail "player package Depends lacks $need: $pdepends"
done
[[ $(pfield Recommends) == *wine* ]] || fail "player package Recommends lacks wine: $(pfield Recommends)"
# Every shared library the launcher links comes from a package it depends on.
needed=" $(readelf -d "$work/launcher" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ') "
while read -r lib path; do
  [[ $needed == *" $lib "* ]] || continue
  owner=""
  for p in "$path" "/usr$path" "$(readlink -f "$path")"; do
    owner=$(dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1) && [[ -n $owner ]] && break
  done
  [[ -n $owner ]] || fail "no package owns $path ($lib)"
  [[ ",$pdepends," == *[\ ,]"$owner"[\ ,\(]* ]] || fail "player package Depends lacks $owner (for $lib): $pdepends"
done < <(ldd "$work/launcher" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}')

proot="$work/player-root"
dpkg -x "$player" "$proot"
entry="$proot/usr/share/applications/quorvix-12-7.desktop"
[[ -f $entry ]] || fail "player package lacks its desktop entry"
exec_cmd=$(sed -n 's/^Exec=//p' "$entry")
[[ $exec_cmd == /usr/lib/quorvix-12-7/quorvix ]] || fail "desktop entry starts '$exec_cmd'"
cmp -s "$proot$exec_cmd" "$work/launcher" || fail "the installed launcher is not the personalised one"
[[ -x $proot$exec_cmd ]] || fail "the installed launcher is not executable"
icon=$(sed -n 's/^Icon=//p' "$entry")
[[ -s $proot/usr/share/icons/hicolor/64x64/apps/$icon.png ]] || fail "no icon '$icon' in the player package"
grep -qx "Name=$folder" "$entry" || fail "desktop entry is not named after the game folder"

# Started as the menu would, the launcher reads its configuration and installs
# itself into its folder under the first install root (error 001 would stop it at
# a message instead), and the copy it starts goes on there.
drive="$work/drive"
mkdir -p "$drive" "$work/home" "$work/run"
chmod 700 "$work/run"
printf '{"install_roots": ["%s"], "temp_dir": "%s"}\n' "$drive" "$work/run" >"$work/player.json"
copy="$drive/$folder/quorvix"
# The processes of the installed copy, by their program (we started them).
copy_pids() {
  for p in /proc/[0-9]*; do
    if [[ $(readlink "$p/exe" 2>/dev/null) == "$copy" ]]; then echo "${p#/proc/}"; fi
  done
}
stop_copy() {
  local pid
  for pid in $(copy_pids); do kill "$pid" 2>/dev/null || true; done
}
trap 'stop_copy; rm -rf "$work"' EXIT
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  QUORVIX_SETTINGS="$work/player.json" timeout 60 "$proot$exec_cmd" >"$work/launcher.log" 2>&1 ||
  fail "the installed launcher failed: $(cat "$work/launcher.log")"
for _ in $(seq 1 200); do
  [[ -f $drive/$folder/miniblink_4975_x32.dll ]] && break
  sleep 0.1
done
[[ -f $drive/$folder/miniblink_4975_x32.dll ]] ||
  fail "the launcher did not install itself into $drive/$folder: $(cat "$work/launcher.log")"
cmp -s "$copy" "$work/launcher" || fail "the installed copy is not the personalised launcher"
! grep -q "001" "$work/launcher.log" || fail "the launcher read no configuration: $(cat "$work/launcher.log")"
[[ -n $(copy_pids) ]] || fail "the installed copy does not run: $(cat "$work/launcher.log")"
stop_copy
echo "check-package: $(basename "$deb") is complete; its quorvix-tool runs and makes $(basename "$player"), whose desktop entry starts the personalised launcher"
