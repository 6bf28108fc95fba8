#!/usr/bin/env bash
# Every benchmark, each side by side with its reference in the same run, as one
# table: measure, ours, reference, ratio (ours / reference), goal.
#
# Builds the release preset (unless NO_BUILD=1), then runs the bench scripts and
# the Google Benchmark programs with sizes that keep the whole run to minutes.
# Each script prints its figures as "BENCH<TAB>measure<TAB>ours<TAB>reference
# <TAB>ratio<TAB>goal" lines; a script that fails to measure leaves a row saying
# so and the run goes on. A figure over its goal is marked with "!".
#
# Usage: bash bench/run.sh            (from the source folder)
#   NO_BUILD=1   use the binaries already in build/release/bin
#   ONLY=REGEX   run only the scripts whose name matches
#   CORES=LIST   run every script on these cores only (taskset -c LIST), so
#                both sides of each pair share the same reserved cores
#   Sizes: SIZE (downloads, default 1G), FILES (small-file update, default
#   1000), CLIENT_SIZE (client update, default 1G), FILE_MIB (MD5, default 256), RUNS.
set -uo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
only="${ONLY:-.}"
if [[ "${NO_BUILD:-0}" != 1 ]]; then
  cmake --preset release > /dev/null &&
    cmake --build --preset release -j "$(nproc)" \
      --target quorvix quorvix-tool quorvix-testbed overlay_picture catalogue_bench tree_view_bench > /dev/null ||
    { echo "bench: the release build failed" >&2; exit 1; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$work/results"
: > "$results"

# run NAME COMMAND...: the command's BENCH lines go to the table; its other
# output to bench-NAME.log in the work folder (shown when it measured nothing).
run() {
  local name=$1
  shift
  [[ "$name" =~ $only ]] || return 0
  echo "bench: $name (load $(cut -d' ' -f1-3 /proc/loadavg)) ..." >&2
  # A shell function pins its own programs (taskset cannot run a function).
  if declare -F "$1" > /dev/null; then "$@"; else "${pin[@]}" "$@"; fi > "$work/$name.log" 2>&1
  local status=$?
  if grep -q '^BENCH' "$work/$name.log"; then
    grep '^BENCH' "$work/$name.log" >> "$results"
  else
    printf 'BENCH\t%s: no figure (exit %d)\t-\t-\t-\t-\n' "$name" "$status" >> "$results"
    tail -5 "$work/$name.log" | sed 's/^/  /' >&2
  fi
}

# The games page for 500 and 5,000 games: rendered and written, Google Benchmark.
games_page() {
  "${pin[@]}" "$bin/catalogue_bench" --benchmark_filter='BM_RenderAndWriteGamesPage' --benchmark_format=json \
    --benchmark_repetitions="${RUNS:-5}" --benchmark_report_aggregates_only=true 2> /dev/null |
    python3 -c '
import json, sys
# The median of the repetitions; a single repetition (RUNS=1) has no aggregates.
rows = {b["run_name"]: b["real_time"] for b in json.load(sys.stdin)["benchmarks"]
        if b.get("aggregate_name", "median") == "median"}
ms = lambda n: rows[f"BM_RenderAndWriteGamesPage/{n}"]
big, small = ms(5000), ms(500)
print(f"BENCH\tgames page, 5,000 vs 500 games (ms)\t{big:.2f}\t{small:.2f}\t{big / small:.2f}\t<= 11 (500 games)")
'
}

pin=()
[[ -z "${CORES:-}" ]] || pin=(taskset -c "$CORES")
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
export RUNS="${RUNS:-3}"
run attached_config bash bench/attached_config.sh "$bin"
run http_download env SIZE="${SIZE:-1G}" bash bench/http_download.sh "$bin"
run update_engine env SIZE="${SIZE:-1G}" bash bench/update_engine.sh "$bin"
run update_small_files env FILES="${FILES:-1000}" bash bench/update_small_files.sh "$bin"
run update_client env SIZE="${CLIENT_SIZE:-1G}" bash bench/update_client.sh "$bin"
run update_md5 env FILE_MIB="${FILE_MIB:-256}" bash bench/update_md5.sh "$bin"
run list_memory_scaling bash bench/list_memory_scaling.sh "$bin"
run list_parse_scaling bash bench/list_parse_scaling.sh "$bin"
run tree_view_scaling bash bench/tree_view_scaling.sh "$bin"
run games_page games_page
run overlay env RUNS=9 bash bench/overlay_vs_imagemagick.sh "$bin"
run cold_start bash bench/cold_start.sh "$bin"
run idle_wakeups bash bench/idle_wakeups.sh "$bin"

# The table: "!" after a ratio over its goal (goals read "<= X" or "< X").
echo
echo "Benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores${CORES:+ (run on cores $CORES)}," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB, load $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
echo "| measure | ours | reference | ratio | goal |"
echo "|---|---|---|---|---|"
awk -F'\t' '{
  mark = ""
  if ($5 ~ /^[0-9.]+$/ && match($6, /^(<=|<) *[0-9.]+/)) {
    split(substr($6, 1, RLENGTH), g, " ")
    limit = g[2] + 0
    if ((g[1] == "<=" && $5 + 0 > limit) || (g[1] == "<" && $5 + 0 >= limit)) mark = " !"
  }
  printf "| %s | %s | %s | %s%s | %s |\n", $2, $3, $4, $5, mark, $6
}' "$results"
