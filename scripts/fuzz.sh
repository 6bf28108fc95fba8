#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVIX_TESTS=OFF -DQUORVIX_GUI=OFF -DQUORVIX_BENCH=OFF -DQUORVIX_TESTBED=OFF >/dev/null
targets=$(sed -n 's/^quorvix_fuzzer(\([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" --target $targets
# Decompression bombs as seeds: far larger than the fuzzer's default 4 KiB inputs;
# and the archives for the extraction fuzzer. Small text seeds are kept in fuzz/seeds/.
python3 fuzz/make_bomb_seeds.py "$dir/seeds"
python3 fuzz/make_zip_seeds.py "$dir/seeds"
status=0
for t in $targets; do
  corpus="$dir/corpus/$t"
  mkdir -p "$corpus"
  # Targets that unpack need inputs long enough to hold a bomb.
  case "$t" in
    packed_fuzz | list_reply_fuzz | client_block_fuzz) max_len=1048576 ;;
    zip_extract_fuzz) max_len=262144 ;;
    # Header blocks past page_fetch's 5000-byte limit.
    http_response_fuzz) max_len=16384 ;;
    # Arguments past the 4 KiB argument limit.
    webcmd_fuzz) max_len=16384 ;;
    *) max_len=4096 ;;
  esac
  seeds=()
  for s in "$dir/seeds/$t" "fuzz/seeds/$t"; do
    if [ -d "$s" ]; then seeds+=("$s"); fi
  done
  echo "== $t (${seconds}s)"
  # -timeout: an input that hangs (a peer the client never leaves) fails the run.
  if ! "$dir/bin/$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048 -print_final_stats=0 \
       "$corpus" "${seeds[@]}" > "$dir/$t.log" 2>&1; then
    tail -40 "$dir/$t.log"
    status=1
  else
    grep -E '^(#[0-9]+\s+DONE|Done)' "$dir/$t.log" | tail -1 || true
  fi
done
exit $status
