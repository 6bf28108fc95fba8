#!/usr/bin/env bash
# Builds the test programs whose code runs on several threads (workers, the
# dispatcher hand-over, in-process peers on loopback, the remote catalogue on a
# real MariaDB server) under ThreadSanitizer and runs each one. Any data race
# report fails the program (ThreadSanitizer's exit code) and so the script.
#   scripts/tsan.sh             the programs below
#   scripts/tsan.sh NAME...     only these (e.g. catalogue_db app)
# `scripts/test.sh tsan` builds and runs every test instead.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(base catalogue catalogue_db net serverlist update app startup account)
fi

bash scripts/setup.sh

targets=()
for p in "${programs[@]}"; do targets+=("${p}_tests"); done
cmake --preset tsan -DQUORVIX_WERROR="${QUORVIX_WERROR:-OFF}" -DQUORVIX_BENCH=OFF >/dev/null
cmake --build --preset tsan -j "$(nproc)" --target "${targets[@]}"

# One process per program: the cases share a process, as they do under wine.
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 history_size=4}"
status=0
root=$PWD
for p in "${programs[@]}"; do
  t="${p}_tests"
  log="$root/build/tsan/$t.log"
  start=$(date +%s)
  # From the program's own build folder, as CTest runs it.
  if (cd "build/tsan/tests/$p" && timeout 900 "$root/build/tsan/bin/$t") >"$log" 2>&1; then
    echo "== $t: passed ($(($(date +%s) - start)) s)"
  else
    echo "== $t: FAILED ($(($(date +%s) - start)) s), log $log"
    grep -A40 -m3 "WARNING: ThreadSanitizer" "$log" || tail -40 "$log"
    status=1
  fi
done
exit $status
