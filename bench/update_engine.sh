#!/usr/bin/env bash
# The download engine path (quorvix-tool update fetch --engine aria2: the engine
# started and driven over JSON-RPC, polled every 500 ms, the finished file handed
# back on disk; download_file's own time as the tool reports it)
# against standalone aria2c with the same options, on a 1 GiB file from the
# testbed on loopback, in the same session. Runs alternate; medians compared.
# Each pair of runs and the load average are printed: on a busy machine a single
# run swings by seconds, so read the ratio with the load beside it.
# Target: within 1.05x of standalone aria2c.
# Usage: bench/update_engine.sh [BIN_DIR]   (RUNS=3, SIZE=1G to override)
set -euo pipefail
bin="${1:-build/release/bin}"
runs="${RUNS:-3}"
size="${SIZE:-1G}"
testbed="${TESTBED:-$bin/quorvix-testbed}"
tool="${TOOL:-$bin/quorvix-tool}"
source "$(dirname "$0")/testbed_web.sh"
bench_require "$testbed" "$tool" aria2c
bench_workdir
mkdir -p "$work/out"
head -c "$size" /dev/urandom > "$work/www/big.bin"
bytes=$(stat -c %s "$work/www/big.bin")
bench_start_web
url="http://127.0.0.1:$port/big.bin"

now() { date +%s.%N; }
check() {
  local got
  got=$(stat -c %s "$1" 2> /dev/null || echo 0)
  [[ "$got" == "$bytes" ]] || { echo "short result: $got of $bytes bytes" >&2; exit 1; }
  rm -f "$1"
}
aria_times="" engine_times=""
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for i in $(seq "$runs"); do
  t0=$(now)
  aria2c --quiet=true --disable-ipv6=true --dir="$work/out" --out=plain.bin --continue=true --max-tries=0 \
    --max-connection-per-server=15 --min-split-size=5M --split=10 --max-concurrent-downloads=5 \
    --file-allocation=falloc "$url"
  t1=$(now); check "$work/out/plain.bin"
  aria_times+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') "
  # download_file's own time: the tool's flushed write of FILE afterwards is not part of it.
  ms=$(QUORVIX_SETTINGS="$work/settings.json" "$tool" update fetch "$url" --out "$work/out/engine.bin" --engine aria2 |
    sed -n 's/.*"download_ms":\([0-9]*\).*/\1/p')
  check "$work/out/engine.bin"
  engine_times+="$(awk -v m="$ms" 'BEGIN { print m / 1000 }') "
  echo "run $i: aria2c $(echo "$aria_times" | awk '{print $NF}') s, engine path $(awk -v m="$ms" 'BEGIN { print m / 1000 }') s"
done
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
a=$(echo "$aria_times" | median)
e=$(echo "$engine_times" | median)
ratio=$(awk -v a="$a" -v e="$e" 'BEGIN { printf "%.3f", e / a }')
printf '%-26s %10s\n' "run ($bytes bytes)" "median s" "aria2c" "$a" "engine path" "$e"
printf 'BENCH\tengine path vs aria2c, %s bytes (s)\t%s\t%s\t%s\t<= 1.05 (aria2c)\n' "$bytes" "$e" "$a" "$ratio"
echo "engine path vs aria2c: ${ratio}x (target <= 1.05) -> $(awk -v r="$ratio" 'BEGIN { print (r <= 1.05) ? "met" : "MISSED" }')"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }'
