#!/usr/bin/env bash
# download_to_file and plain_get of a 1 GiB file from the testbed on loopback,
# and from nginx when it is installed (through quorvix-tool fetch), against curl
# from the same server, in the same session:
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
source "$(dirname "$0")/testbed_web.sh"
bench_require "$testbed" "$tool" /usr/bin/time curl

bench_workdir

head -c "$size" /dev/urandom > "$work/www/big.bin"
bytes=$(stat -c %s "$work/www/big.bin")
bench_start_web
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

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
status=0
# compare LABEL URL: the three transfers of URL, alternating; their rows.
compare() {
  local label=$1 url=$2 w r k m ratio base
  declare -A wall rss
  for _ in $(seq "$runs"); do
    read -r w r < <(measure curl -s -o "$work/out.bin" "$url"); wall[curl]+="$w "; rss[curl]=$r
    read -r w r < <(measure "$tool" fetch --op download --out "$work/out.bin" "$url"); wall[download]+="$w "; rss[download]=$r
    read -r w r < <(measure "$tool" fetch --op plain_get --out "$work/out.bin" "$url"); wall[plain_get]+="$w "; rss[plain_get]=$r
  done
  rm -f "$work/out.bin"
  base=$(echo "${wall[curl]}" | median)
  printf '%-22s %10s %8s %14s\n' "$label ($bytes bytes)" "median s" "x curl" "peak RSS KiB"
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
    printf 'BENCH\t%s vs curl from %s, %s bytes (s)\t%s\t%s\t%.2f\t<= 0.8 (curl)\n' "$k" "$label" "$bytes" "$m" "$base" \
      "$(awk -v a="$m" -v b="$base" 'BEGIN { print a / b }')"
  done
}

compare testbed "$url"

# The same file from nginx (a production server: sendfile, no delay on small
# segments), when it is installed; a private instance on a free loopback port.
if command -v nginx > /dev/null || [[ -x /usr/sbin/nginx ]]; then
  ngx=$(command -v nginx || echo /usr/sbin/nginx)
  ngx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx"
  chmod 755 "$work" "$work/www"
  cat > "$work/nginx/nginx.conf" << CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$ngx_port; root $work/www; }
}
CONF
  "$ngx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2> /dev/null &
  ngx_pid=$!
  bench_pids+=("$ngx_pid")
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$ngx_port/" && break; sleep 0.05; done
  compare nginx "http://127.0.0.1:$ngx_port/big.bin"
  kill "$ngx_pid" 2> /dev/null && wait "$ngx_pid" 2> /dev/null || true
fi
rm -f "$work/www/big.bin"
echo "targets: within 0.8x of curl; download_to_file peak RSS independent of size -> $([[ $status == 0 ]] && echo met || echo MISSED)"
exit $status
