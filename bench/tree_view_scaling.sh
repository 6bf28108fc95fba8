#!/usr/bin/env bash
# The server tree at 1k and 1M items of a parsed list: runs tree_view_bench under
# Xvfb (medians of RUNS repetitions, default 5) and checks that
#  - loading the items (tree source and set_items) is linear: the 1M-item load
#    within 1.1x of 1,000 times the 1k-item load;
#  - a paint, a selection and a group toggle at 1M items cost at most 3x what
#    they cost at 1k.
set -euo pipefail
bin="${1:-build/release/bin}"
csv=$(xvfb-run -a -s "-screen 0 1280x800x24" "$bin/tree_view_bench" --benchmark_format=csv \
  --benchmark_repetitions="${RUNS:-5}" --benchmark_report_aggregates_only=true 2> /dev/null)
echo "$csv" | awk -F, '
  /^"BM_.*_median"/ {
    split($1, name, "/"); op = name[1]; gsub(/"/, "", op); n = name[2]; gsub(/"|_median/, "", n)
    t[op, n] = $3; ops[op] = 1
  }
  END {
    fail = 0
    for (op in ops) {
      what = op; sub(/^BM_Tree/, "", what); what = tolower(what)
      small = t[op, "1000"]; big = t[op, "1000000"]
      if (what == "load") {
        r = big / (1000 * small)
        printf "%-14s 1k items %8.1f us   1M items %8.1f us   ratio to 1,000 x 1k %.2f (target <= 1.1)\n", op, small, big, r
        printf "BENCH\ttree load, 1M items vs 1,000 x the 1k-item load (us)\t%.1f\t%.1f\t%.2f\t<= 1.1 (1,000 x 1k items)\n", big, 1000 * small, r
        if (r > 1.1) fail = 1
      } else {
        r = big / small
        printf "%-14s 1k items %8.1f us   1M items %8.1f us   ratio %.2f (target <= 3)\n", op, small, big, r
        printf "BENCH\ttree %s, 1M vs 1k items (us)\t%.1f\t%.1f\t%.2f\t<= 3 (1k items)\n", what, big, small, r
        if (r > 3) fail = 1
      }
    }
    exit fail
  }'
