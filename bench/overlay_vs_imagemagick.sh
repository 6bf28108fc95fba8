#!/usr/bin/env bash
# The overlay picture of a 1280x728 snapshot against ImageMagick doing the same
# steps to the same file, whole runs in the same session:
#   overlay_picture in.ppm out.ppm
#   convert in.ppm -filter Box -resize 25% -filter Triangle -resize 400% \
#     -fill black -colorize 19.61% out.ppm
# that is: down to a quarter by area averaging (a box filter at exactly 4:1),
# back up bilinearly (a triangle filter), black blended over it at 50/255.
# Runs alternate (A B A B ...) and the median of each is compared.
# Target: overlay_picture faster than ImageMagick (ratio < 1).
# Usage: bench/overlay_vs_imagemagick.sh [BIN_DIR]   (RUNS=15, CONVERT=... to override)
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-15}"
if [[ -z "${CONVERT:-}" ]]; then
  # Prefer ImageMagick's own program over any wrapper earlier on the PATH.
  if [[ -x /usr/bin/convert ]]; then CONVERT=/usr/bin/convert; else CONVERT=convert; fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A busy test picture (noise over a gradient), binary PPM.
"$CONVERT" -size 1280x728 gradient:navy-orange \( -size 1280x728 xc: +noise Random \) \
  -compose blend -define compose:args=30 -composite -depth 8 "ppm:$work/in.ppm"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() {
  local s e
  s=$(date +%s%N); "$@" > /dev/null; e=$(date +%s%N)
  echo $(((e - s) / 1000))  # microseconds
}
"$bin/overlay_picture" "$work/in.ppm" "$work/ours.ppm"          # warm up, and check it works
same_steps=(-filter Box -resize 25% -filter Triangle -resize 400% -fill black -colorize 19.61%)
"$CONVERT" "$work/in.ppm" "${same_steps[@]}" "$work/im.ppm"

ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(time_of "$bin/overlay_picture" "$work/in.ppm" "$work/ours.ppm")")
  theirs+=("$(time_of "$CONVERT" "$work/in.ppm" "${same_steps[@]}" "$work/im.ppm")")
done
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
ratio=$(echo "$a / $b" | bc -l)
printf 'overlay_picture median %.1f ms  ImageMagick median %.1f ms  ratio %.3f (target < 1)\n' \
  "$(echo "$a / 1000" | bc -l)" "$(echo "$b / 1000" | bc -l)" "$ratio"
printf 'BENCH\toverlay picture 1280x728 vs ImageMagick, same steps (ms)\t%.1f\t%.1f\t%.2f\t< 1 (convert)\n' \
  "$(echo "$a / 1000" | bc -l)" "$(echo "$b / 1000" | bc -l)" "$ratio"
echo "$ratio < 1" | bc -l | grep -q 1
