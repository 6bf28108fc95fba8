#!/usr/bin/env bash
# download_to_file and plain_get of a 1 GiB file from the testbed on loopback
# (through quorvix-tool fetch) against curl, in the same session:
#   curl -s -o FILE URL
#   quorvix-tool fetch --op download --out FILE URL
#   quorvix-tool fetch --op plain_get --out FILE URL
# Runs alternate and the median wall time of each is compared with curl's.
# Targets: each within 0.8x of curl; download_to_file's peak RSS does not grow
# with the file (reported from /usr/bin/time -v). The tool runs plain_get
# through plain_get_streamed, writing chunks as they arrive; the launcher's
# plain_get is the same transfer with a sink that appends to the body it
# returns, so its own peak is about the file size by nature.
# Usage: bench/http_download.sh [BIN_DIR]   (RUNS=5, SIZE=1G to override;
#        TESTBED=..., TOOL=... to point at other binaries)
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-5}"
size="${SIZE:-1G}"
testbed="${TESTBED:-$bin/quorvix-testbed}"
tool="${TOOL:-$bin/quorvix-tool}"
for p in "$testbed" "$tool" /usr/bin/time curl; do
  command -v "$p" > /dev/null || { echo "missing: $p" >&2; exit 2; }
done

work=$(mktemp -d)
tb_pid=""
cleanup() {
  [[ -n "$tb_pid" ]] && kill "$tb_pid" 2> /dev/null && wait "$tb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
head -c "$size" /dev/urandom > "$work/www/big.bin"
bytes=$(stat -c %s "$work/www/big.bin")
echo "{\"web\": {\"root\": \"$work/www\"}}" > "$work/scenario.json"
"$testbed" --scenario "$work/scenario.json" --ports-file "$work/ports.json" --work-dir "$work/tb" > /dev/null &
tb_pid=$!
for _ in $(seq 100); do [[ -s "$work/ports.json" ]] && break; sleep 0.05; done
port=$(sed -n 's/.*"http": *\([0-9]*\).*/\1/p' "$work/ports.json" | head -1)
[[ -n "$port" ]] || { echo "testbed did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/big.bin"

# One run: prints "seconds peak_rss_kib"; checks the size of what arrived.
measure() {
  local out="$work/out.bin" t="$work/time.txt"
  rm -f "$out"
  /usr/bin/time -v -o "$t" "$@" > /dev/null
  local got
  got=$(stat -c %s "$out" 2> /dev/null || echo 0)
  [[ "$got" == "$bytes" ]] || { echo "short result: $got of $bytes bytes from: $*" >&2; exit 1; }
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$t" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$t")
  echo "$wall $rss"
}

declare -A wall rss
for _ in $(seq "$runs"); do
  read -r w r < <(measure curl -s -o "$work/out.bin" "$url"); wall[curl]+="$w "; rss[curl]=$r
  read -r w r < <(measure "$tool" fetch --op download --out "$work/out.bin" "$url"); wall[download]+="$w "; rss[download]=$r
  read -r w r < <(measure "$tool" fetch --op plain_get --out "$work/out.bin" "$url"); wall[plain_get]+="$w "; rss[plain_get]=$r
done
rm -f "$work/out.bin" "$work/www/big.bin"

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
base=$(echo "${wall[curl]}" | median)
printf '%-22s %10s %8s %14s\n' "run ($bytes bytes)" "median s" "x curl" "peak RSS KiB"
status=0
for k in curl download plain_get; do
  m=$(echo "${wall[$k]}" | median)
  ratio=$(awk -v a="$m" -v b="$base" 'BEGIN { printf "%.3f", a / b }')
  printf '%-22s %10s %8s %14s\n' "$k" "$m" "$ratio" "${rss[$k]}"
  if [[ "$k" != curl ]] && awk -v r="$ratio" 'BEGIN { exit !(r > 0.8) }'; then status=1; fi
done
# Streaming: the download's peak must stay far below the file size.
if (( ${rss[download]} * 1024 > bytes / 8 )); then echo "download_to_file peak RSS grows with the file" >&2; status=1; fi
for k in download plain_get; do
  m=$(echo "${wall[$k]}" | median)
  printf 'BENCH\t%s vs curl, %s bytes (s)\t%s\t%s\t%.2f\t<= 0.8 (curl)\n' "$k" "$bytes" "$m" "$base" \
    "$(awk -v a="$m" -v b="$base" 'BEGIN { print a / b }')"
done
echo "targets: within 0.8x of curl; download_to_file peak RSS independent of size -> $([[ $status == 0 ]] && echo met || echo MISSED)"
exit $status
