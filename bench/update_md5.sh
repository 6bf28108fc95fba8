#!/usr/bin/env bash
# MD5 checking of a client folder by the update worker against md5sum of the
# same files, in the same session. The worker runs through quorvix-tool update
# run over game_file tasks whose digests already match, so it reads and hashes
# every file and fetches nothing. Each task ends with the update window's 100 ms
# pause, which is subtracted before the comparison.
# Target: at least 0.9x md5sum's throughput.
# Usage: bench/update_md5.sh [BIN_DIR]   (RUNS=3, FILES=4, FILE_MIB=512 to override)
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-3}"
files="${FILES:-4}"
file_mib="${FILE_MIB:-512}"
tool="${TOOL:-$bin/quorvix-tool}"
for p in "$tool" md5sum; do
  command -v "$p" > /dev/null || { echo "missing: $p" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/L/G/data" "$work/tmp"
echo "{\"temp_dir\": \"$work/tmp\"}" > "$work/settings.json"
printf '[' > "$work/tasks.json"
for i in $(seq "$files"); do
  head -c "${file_mib}M" /dev/urandom > "$work/L/G/data/f$i.bin"
  sum=$(md5sum "$work/L/G/data/f$i.bin" | cut -d' ' -f1)
  [[ $i -gt 1 ]] && printf ',' >> "$work/tasks.json"
  printf '{"kind":0,"subdir":"data","name":"f%s.bin","md5":"%s","url":"http://127.0.0.1:1/x"}' "$i" "$sum" >> "$work/tasks.json"
done
printf ']' >> "$work/tasks.json"
bytes=$((files * file_mib * 1024 * 1024))

now() { date +%s.%N; }
md5_times="" worker_times=""
for _ in $(seq "$runs"); do
  t0=$(now); md5sum "$work"/L/G/data/*.bin > /dev/null; t1=$(now)
  md5_times+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') "
  t0=$(now)
  QUORVIX_SETTINGS="$work/settings.json" "$tool" update run --tasks "$work/tasks.json" --launcher-dir "$work/L" \
    --game-folder G --mode 0 --engine stream > /dev/null
  t1=$(now)
  worker_times+="$(awk -v a="$t0" -v b="$t1" -v n="$files" 'BEGIN { print b - a - n * 0.1 }') "
done
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m=$(echo "$md5_times" | median)
w=$(echo "$worker_times" | median)
ratio=$(awk -v m="$m" -v w="$w" 'BEGIN { printf "%.3f", m / w }')
printf '%-28s %10s %12s\n' "run ($bytes bytes)" "median s" "MiB/s"
printf '%-28s %10s %12s\n' md5sum "$m" "$(awk -v s="$m" -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 / s }')"
printf '%-28s %10s %12s\n' "update worker (no pauses)" "$w" "$(awk -v s="$w" -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 / s }')"
# Time ratio (ours / md5sum) for the table: at most 1/0.9.
printf 'BENCH\tMD5 of a client folder, %s bytes (s)\t%s\t%s\t%.2f\t<= 1.11 (md5sum)\n' "$bytes" "$w" "$m" \
  "$(awk -v m="$m" -v w="$w" 'BEGIN { print w / m }')"
echo "throughput vs md5sum: ${ratio}x (target >= 0.9) -> $(awk -v r="$ratio" 'BEGIN { print (r >= 0.9) ? "met" : "MISSED" }')"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.9) }'
