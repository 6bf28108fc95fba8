#!/usr/bin/env bash
# The server tree paints, selects and toggles a group in time independent of the
# list's length: runs tree_view_bench (1k and 1M items) under Xvfb and checks
# that each operation at 1M items costs at most 3x what it costs at 1k.
set -euo pipefail
bin="${1:-build/release/bin}"
csv=$(xvfb-run -a -s "-screen 0 1280x800x24" "$bin/tree_view_bench" --benchmark_format=csv 2>/dev/null)
echo "$csv" | awk -F, '
  /^"BM_/ {
    split($1, name, "/"); op = name[1]; gsub(/"/, "", op); n = name[2]; gsub(/"/, "", n)
    t[op, n] = $3; ops[op] = 1
  }
  END {
    fail = 0
    for (op in ops) {
      r = t[op, "1000000"] / t[op, "1000"]
      printf "%-14s 1k items %8.1f us   1M items %8.1f us   ratio %.2f (target <= 3)\n", op, t[op, "1000"], t[op, "1000000"], r
      what = op; sub(/^BM_Tree/, "", what)
      printf "BENCH\ttree %s, 1M vs 1k items (us)\t%.1f\t%.1f\t%.2f\t<= 3 (1k items)\n", tolower(what), t[op, "1000000"], t[op, "1000"], r
      if (r > 3) fail = 1
    }
    exit fail
  }'
