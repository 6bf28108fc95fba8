#!/usr/bin/env bash
# A server list is held once: `quorvix-tool list parse` of lists of 10k, 100k and
# 1M lines (groups of ten servers, a setup section and an "[expand]" entry per
# group). Each case runs in a fresh process, best of RUNS, measured by GNU time
# (wait4's resource usage of the tool itself; a parent that forks it passes on
# its own resident pages as the child's peak, and GNU time's are far below the
# tool's, so the tool's base is its own):
#  - memory: peak RSS above the tool's own base (a one-line list, same run)
#    must stay within 2x the list file's size at 1M lines (3x at 100k);
#  - time (CPU seconds of the process): each 10x step of the list may cost at
#    most 11x (linear).
# The last lines of output are the machine-readable results (see bench/run.sh);
# LINES_MAX=100000 leaves out the 1M-line case (and its row).
set -euo pipefail
bin="${1:-build/release/bin}"
[[ -x /usr/bin/time ]] || { echo "missing: /usr/bin/time (GNU time)" >&2; exit 2; }
runs="${RUNS:-3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_list() {
  awk -v n="$1" 'BEGIN {
    printf "[Setup]\r\nKey=abc\r\n[Upgrade]\r\n0=0 data a.dat 111 http://h/a\r\n"
    for (i = 0; i < n; i++)
      printf "%d,-1=Group%d|Server%d|x|10.0.%d.%d|7000|%d\r\n", i % 256, int(i / 10), i, int(i / 10) % 256, i % 256, int(i / 10)
    printf "[expand]\r\n"
    for (g = 0; g < n / 10; g++) printf "Group%d=%d\r\n", g, g % 2
  }' > "$2"
}

best() {  # prints "<best seconds> <best peak KiB>" of RUNS fresh runs
  local t m bt="" bm=""
  for _ in $(seq "$runs"); do
    # Peak from GNU time; CPU time (to the millisecond, which GNU time does not
    # give) from the shell's own count of a second run.
    /usr/bin/time -o "$work/time.txt" -f '%M' "$@" > /dev/null
    m=$(cat "$work/time.txt")
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" > /dev/null; } 2>&1 | awk '{ printf "%.6f", $1 + $2 }')
    if [ -z "$bt" ] || [ "$(echo "$t < $bt" | bc -l)" = 1 ]; then bt=$t; fi
    if [ -z "$bm" ] || [ "$m" -lt "$bm" ]; then bm=$m; fi
  done
  echo "$bt $bm"
}

printf 'k=G|S|x|127.0.0.1|7000|1\r\n' > "$work/base.txt"
read -r _ base_kib < <(best "$bin/quorvix-tool" list parse "$work/base.txt")
fail=0
prev_t=""
: > "$work/results"
for n in 10000 100000 1000000; do
  [ "$n" -le "${LINES_MAX:-1000000}" ] || break
  make_list "$n" "$work/list.txt"
  size=$(stat -c %s "$work/list.txt")
  read -r t kib < <(best "$bin/quorvix-tool" list parse "$work/list.txt")
  extra=$(( (kib - base_kib) * 1024 ))
  ratio=$(echo "$extra / $size" | bc -l)
  printf 'list parse %7d lines (%5.1f MiB): %.3fs CPU, peak %.1f MiB above the tool (%.2fx the list)' \
    "$n" "$(echo "$size / 1048576" | bc -l)" "$t" "$(echo "$extra / 1048576" | bc -l)" "$ratio"
  limit=3
  [ "$n" -lt 1000000 ] || limit=2
  if [ "$n" -ge 100000 ] && [ "$(echo "$ratio > $limit" | bc -l)" = 1 ]; then
    printf '  [over %sx]' "$limit"
    fail=1
  fi
  if [ -n "$prev_t" ]; then
    step=$(echo "$t / $prev_t" | bc -l)
    printf ', %.1fx the time of the step before' "$step"
    if [ "$(echo "$step > 11" | bc -l)" = 1 ]; then
      printf '  [over 11x]'
      fail=1
    fi
  fi
  printf '\n'
  if [ "$n" = 100000 ]; then
    printf 'BENCH\tserver list parse, 100k vs 10k lines (CPU s)\t%.3f\t%.3f\t%.2f\t<= 11 (10k lines)\n' \
      "$t" "$prev_t" "$step" >> "$work/results"
  fi
  if [ "$n" = 1000000 ]; then
    printf 'BENCH\tserver list 1M lines, peak memory of the tool above its base vs the file (MiB)\t%.1f\t%.1f\t%.2f\t<= 2 (file size)\n' \
      "$(echo "$extra / 1048576" | bc -l)" "$(echo "$size / 1048576" | bc -l)" "$ratio" >> "$work/results"
  fi
  prev_t=$t
done
cat "$work/results"
exit "$fail"
