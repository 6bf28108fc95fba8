#!/usr/bin/env bash
# An update of FILES small files (default 1,000 of 32 KiB): the update worker
# (quorvix-tool update run over game_file tasks whose files are missing, so each
# one is probed, downloaded, its digest checked and the file put in place) on the
# engine route and on the streamed route, against what the same work costs with
# the standalone engine: `aria2c -i` of the same addresses into the same folder,
# plus the worker's fixed 100 ms pause after each task (FILES x 0.1 s), which
# every route has. Both sides end with every file in place and checked.
# Runs alternate; medians compared. Targets: engine <= 1.10x, streamed <= 1.05x.
# Usage: bench/update_small_files.sh [BIN_DIR]   (RUNS=3, FILES=1000, FILE_KIB=32)
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-3}"
files="${FILES:-1000}"
kib="${FILE_KIB:-32}"
testbed="${TESTBED:-$bin/quorvix-testbed}"
tool="${TOOL:-$bin/quorvix-tool}"
source "$(dirname "$0")/testbed_web.sh"
bench_require "$testbed" "$tool" aria2c md5sum
bench_workdir
bench_start_web

# The files, their digests (md5sum -c form), the task list and aria2c's input list.
for i in $(seq "$files"); do head -c "${kib}K" /dev/urandom > "$work/www/f$i.bin"; done
(cd "$work/www" && md5sum f*.bin > "$work/sums")
awk -v u="http://127.0.0.1:$port" '
  BEGIN { printf "[" }
  { printf "%s{\"kind\":0,\"subdir\":\"data\",\"name\":\"%s\",\"md5\":\"%s\",\"url\":\"%s/%s\"}", (NR > 1 ? "," : ""), $2, $1, u, $2 }
  END { printf "]" }' "$work/sums" > "$work/tasks.json"
awk -v u="http://127.0.0.1:$port" '{ print u "/" $2 }' "$work/sums" > "$work/list.txt"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
# Every file in place with its digest, then gone again for the next run.
check() {
  (cd "$1" && md5sum --quiet -c "$work/sums") > /dev/null || { echo "wrong or missing files in $1" >&2; exit 1; }
  rm -rf "$1"
}
updater() {
  rm -rf "$work/L"
  mkdir -p "$work/L/G/data"
  QUORVIX_SETTINGS="$work/settings.json" "$tool" update run --tasks "$work/tasks.json" --launcher-dir "$work/L" \
    --game-folder G --mode 0 --engine "$1" > "$work/run.log" || { tail -3 "$work/run.log" >&2; exit 1; }
}
ref_times="" engine_times="" stream_times=""
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for i in $(seq "$runs"); do
  rm -rf "$work/out"
  t0=$(now)
  aria2c --quiet=true --disable-ipv6=true --dir="$work/out" --continue=true --max-tries=0 \
    --max-connection-per-server=15 --min-split-size=5M --split=10 --max-concurrent-downloads=5 \
    --file-allocation=falloc -i "$work/list.txt"
  r=$(awk -v s="$(since "$t0")" -v n="$files" 'BEGIN { print s + n * 0.1 }')
  check "$work/out"
  ref_times+="$r "
  t0=$(now); updater aria2; e=$(since "$t0"); check "$work/L/G/data"; engine_times+="$e "
  t0=$(now); updater stream; s=$(since "$t0"); check "$work/L/G/data"; stream_times+="$s "
  echo "run $i: reference $r s, engine route $e s, streamed route $s s"
done
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ref=$(echo "$ref_times" | median)
eng=$(echo "$engine_times" | median)
str=$(echo "$stream_times" | median)
row() {
  printf 'BENCH\tupdate of %s x %s KiB files, %s (s)\t%s\t%s\t%.3f\t<= %s (%s x 100 ms + aria2c -i)\n' \
    "$files" "$kib" "$1" "$2" "$ref" "$(awk -v a="$2" -v b="$ref" 'BEGIN { print a / b }')" "$3" "$files"
}
row "engine route" "$eng" 1.10
row "streamed route" "$str" 1.05
