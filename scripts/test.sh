#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Quorvix and runs every test.
#   scripts/test.sh          dev build, all tests (unit, integration, e2e)
#   scripts/test.sh asan     AddressSanitizer + UBSan build, unit and integration tests
#   scripts/test.sh tsan     ThreadSanitizer build, unit and integration tests
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"

bash scripts/setup.sh

jobs=$(nproc)
# CI sets QUORVIX_WERROR=ON: a warning fails the build there.
cmake --preset "$preset" -DQUORVIX_WERROR="${QUORVIX_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

# Tests that need a display get a private X server for the whole run.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset "$preset" -j "$jobs"
fi
exec ctest --preset "$preset" -j "$jobs"
