#!/usr/bin/env bash
# House style, as CI checks it:
#   clang-format  every C++ file of the repository must be formatted;
#   clang-tidy    the core, the tools, the testbed and the front end (.clang-tidy);
#                 a finding fails the run; files unchanged since a clean run are
#                 not checked again.
#   scripts/lint.sh [BUILD_DIR]   (default build/dev; needs its compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"

mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run --Werror "${files[@]}"
echo "lint: clang-format clean (${#files[@]} files)"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing; configure that build first" >&2
  exit 1
fi
# A file whose preprocessed text, flags and tidy configuration are unchanged since
# a clean run is not checked again (records outside the tree, see tidy_cached.py).
python3 scripts/tidy_cached.py "$build" "^$PWD/(src|apps|testbed|gui)/" "$build/clang-tidy.log" || {
  grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u >&2
  echo "lint: clang-tidy found the problems above" >&2
  exit 1
}
echo "lint: clang-tidy clean"
