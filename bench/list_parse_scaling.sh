#!/usr/bin/env bash
# `quorvix-tool list parse` must stay linear in the size of the list. Times the
# tool on a list of N groups (each with its "[expand]" entry) and on one four
# times as long, in the same run; a linear tool takes about 4x as long, a
# quadratic one 16x (target: ratio <= 6). Median of several runs.
set -euo pipefail
bin="${1:-build/release/bin}"
n="${GROUPS_N:-50000}"
runs="${RUNS:-3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_list() {
  awk -v n="$1" 'BEGIN {
    for (i = 0; i < n; i++) printf "k=G%d|S%d|x|127.0.0.1|7000|%d\r\n", i, i, i
    printf "[expand]\r\n"
    for (i = 0; i < n; i++) printf "G%d=1\r\n", i
  }' > "$2"
}
make_list "$n" "$work/small.txt"
make_list $((4 * n)) "$work/large.txt"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() {
  local s e
  s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}
small=(); large=()
for _ in $(seq "$runs"); do
  small+=("$(time_of "$bin/quorvix-tool" list parse "$work/small.txt")")
  large+=("$(time_of "$bin/quorvix-tool" list parse "$work/large.txt")")
done
s=$(printf '%s\n' "${small[@]}" | median)
l=$(printf '%s\n' "${large[@]}" | median)
ratio=$(echo "$l / $s" | bc -l)
printf 'list parse: %d groups %.3fs, %d groups %.3fs, ratio %.2f (linear 4, target <= 6)\n' \
  "$n" "$s" $((4 * n)) "$l" "$ratio"
printf 'BENCH\tlist parse JSON, %d vs %d groups with expand entries (s)\t%.3f\t%.3f\t%.2f\t<= 6 (linear: 4)\n' \
  $((4 * n)) "$n" "$l" "$s" "$ratio"
echo "$ratio <= 6" | bc -l | grep -q 1
