#!/usr/bin/env bash
# Reading the attached configuration of a 256 MiB launcher should cost about what
# reading the file costs. Times `quorvix-tool read-config` against `cat FILE` on
# the same file in the same run (target: within 1.5x), median of several runs.
# The last line of output is the machine-readable result (see bench/run.sh).
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-7}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A large image (random bytes, so no accidental marker), then the block.
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/image"
"$bin/quorvix-tool" personalise --uid 12 --game 7 --folder Big "$work/image" "$work/launcher"
cat "$work/launcher" > /dev/null  # warm the page cache

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() {
  local s e
  s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}
tool_times=(); cat_times=()
for _ in $(seq "$runs"); do
  tool_times+=("$(time_of "$bin/quorvix-tool" read-config "$work/launcher")")
  cat_times+=("$(time_of cat "$work/launcher")")
done
t=$(printf '%s\n' "${tool_times[@]}" | median)
c=$(printf '%s\n' "${cat_times[@]}" | median)
ratio=$(echo "$t / $c" | bc -l)
printf 'read-config median %.3fs  cat median %.3fs  ratio %.2f (target <= 1.5)\n' "$t" "$c" "$ratio"
printf 'BENCH\tattached configuration, 256 MiB launcher (s)\t%.3f\t%.3f\t%.2f\t<= 1.5 (cat)\n' "$t" "$c" "$ratio"
echo "$ratio <= 1.5" | bc -l | grep -q 1
