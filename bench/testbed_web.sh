# Shared by the download benchmarks (sourced): a scratch folder removed at exit,
# and the testbed's web service serving "$work/www" on loopback.
#   bench_require PROGRAM...   ends with 2 when one is missing
#   bench_workdir              sets $work (with www/ and a private tmp/)
#   bench_start_web            starts the testbed; sets $port (its http port)
# Other servers a script starts go into bench_pids, so they end with it too.

bench_require() {
  local p
  for p in "$@"; do
    command -v "$p" > /dev/null || { echo "missing: $p" >&2; exit 2; }
  done
}

bench_pids=()
bench_cleanup() {
  local pid
  for pid in "${bench_pids[@]}"; do kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}

bench_workdir() {
  work=$(mktemp -d)
  trap bench_cleanup EXIT
  mkdir -p "$work/www" "$work/tmp"
  chmod 700 "$work/tmp"
  echo "{\"temp_dir\": \"$work/tmp\"}" > "$work/settings.json"
}

bench_start_web() {
  echo "{\"web\": {\"root\": \"$work/www\"}}" > "$work/scenario.json"
  "$testbed" --scenario "$work/scenario.json" --ports-file "$work/ports.json" --work-dir "$work/tb" > /dev/null &
  bench_pids+=($!)
  for _ in $(seq 100); do [[ -s "$work/ports.json" ]] && break; sleep 0.05; done
  port=$(sed -n 's/.*"http": *\([0-9]*\).*/\1/p' "$work/ports.json" | head -1)
  [[ -n "$port" ]] || { echo "testbed did not start" >&2; exit 1; }
}
