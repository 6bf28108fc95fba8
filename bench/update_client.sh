#!/usr/bin/env bash
# An update of one large client file (default 1 GiB) on the streamed route: the
# update worker (quorvix-tool update run, one game_file task whose file is
# missing) probes it, downloads it, checks its digest and puts it in place. The
# reference does the same work one step after the other: `curl -o` from the same
# server, then `md5sum` of what arrived (the worker's 100 ms pause after the
# task is added to it). Both end with the checked file on disk. Runs alternate;
# medians compared. Target: <= 0.6x (the digest is computed while the bytes
# arrive, not read back afterwards).
# Usage: bench/update_client.sh [BIN_DIR]   (RUNS=3, SIZE=1G)
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-3}"
size="${SIZE:-1G}"
testbed="${TESTBED:-$bin/quorvix-testbed}"
tool="${TOOL:-$bin/quorvix-tool}"
source "$(dirname "$0")/testbed_web.sh"
bench_require "$testbed" "$tool" curl md5sum
bench_workdir
head -c "$size" /dev/urandom > "$work/www/Client.exe"
bytes=$(stat -c %s "$work/www/Client.exe")
sum=$(md5sum "$work/www/Client.exe" | cut -d' ' -f1)
bench_start_web
url="http://127.0.0.1:$port/Client.exe"
printf '[{"kind":0,"subdir":"","name":"Client.exe","md5":"%s","url":"%s"}]' "$sum" "$url" > "$work/tasks.json"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
ref_times="" ours_times=""
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for i in $(seq "$runs"); do
  rm -f "$work/curl.bin"
  t0=$(now)
  curl -s -o "$work/curl.bin" "$url"
  got=$(md5sum "$work/curl.bin" | cut -d' ' -f1)
  r=$(awk -v s="$(since "$t0")" 'BEGIN { print s + 0.1 }')
  [[ "$got" == "$sum" ]] || { echo "curl brought something else" >&2; exit 1; }
  rm -f "$work/curl.bin"
  ref_times+="$r "
  rm -rf "$work/L"
  mkdir -p "$work/L/G"
  t0=$(now)
  QUORVIX_SETTINGS="$work/settings.json" "$tool" update run --tasks "$work/tasks.json" --launcher-dir "$work/L" \
    --game-folder G --mode 0 --engine stream > /dev/null
  o=$(since "$t0")
  [[ "$(stat -c %s "$work/L/G/Client.exe" 2> /dev/null || echo 0)" == "$bytes" ]] ||
    { echo "the update did not put the file in place" >&2; exit 1; }
  rm -rf "$work/L"
  ours_times+="$o "
  echo "run $i: curl + md5sum + 100 ms $r s, update $o s"
done
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ref=$(echo "$ref_times" | median)
ours=$(echo "$ours_times" | median)
printf 'BENCH\tupdate of one %s-byte client, streamed (download + digest + install) (s)\t%s\t%s\t%.3f\t<= 0.6 (curl, then md5sum)\n' \
  "$bytes" "$ours" "$ref" "$(awk -v a="$ours" -v b="$ref" 'BEGIN { print a / b }')"
