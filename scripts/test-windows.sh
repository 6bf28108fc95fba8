#!/usr/bin/env bash
# Cross-builds the core, quorvix-tool and the headless launcher for 64-bit Windows
# and runs their tests under wine64:
#   1. scripts/setup-windows.sh (mingw-w64, wine, the cross-built libraries);
#   2. a wine prefix of the project's own (created once);
#   3. the Linux quorvix-tool (dev preset), which the Windows tool's output is
#      compared with, and the Linux testbed, which Windows tests talk to on loopback;
#   4. configure, build and `ctest --preset windows`.
# Prints how long each step took.
#   QUORVIX_WINEPREFIX   wine prefix (default ${XDG_CACHE_HOME:-$HOME/.cache}/quorvix-wine)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export DEBIAN_FRONTEND=noninteractive
export WINEPREFIX="${QUORVIX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvix-wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

started=$(date +%s)
step_start=$started
step() {
  local now
  now=$(date +%s)
  echo "test-windows: $1 took $((now - step_start)) s"
  step_start=$now
}

bash scripts/setup-windows.sh
step "setup (packages and libraries)"

bash scripts/wine-prefix.sh
step "wine prefix"

linux_tool="$PWD/build/dev/bin/quorvix-tool"
linux_testbed="$PWD/build/dev/bin/quorvix-testbed"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target quorvix-tool quorvix-testbed
step "Linux quorvix-tool and testbed"

# CI sets QUORVIX_WERROR=ON: a warning fails the Windows build as it does the Linux one.
cmake --preset windows -DQUORVIX_WERROR="${QUORVIX_WERROR:-OFF}" \
  -DQUORVIX_LINUX_TOOL="$linux_tool" -DQUORVIX_LINUX_TESTBED="$linux_testbed" >/dev/null
cmake --build --preset windows -j "$jobs"
step "Windows build"

# One wine session for the whole run, set up before the first test: CTest starts
# two programs at once, and each would otherwise find no session and set one up
# (scripts/wine-run.sh), or find the last one ending between two programs. The
# persistent server is ended below.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
timeout 120 /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true

status=0
ctest --preset windows -j "$jobs" || status=$?
# A Windows test program that ended early leaves the Linux peers it started (they
# live in folders of the build tree): stop them.
for pid_file in build/windows/testbed-*/pid; do
  if [ -f "$pid_file" ]; then bash scripts/testbed-daemon.sh stop "$(dirname "$pid_file")" || true; fi
done
for pid_file in build/windows/mariadb-*/server.pid; do
  if [ -f "$pid_file" ]; then bash scripts/mariadb-test-server.sh stop "$(dirname "$pid_file")" || true; fi
done
step "Windows tests"

# The windowed launcher: the Linux e2e program starts it under wine on X
# servers of its own (each test begins a wine session on its display) and
# compares it with the Linux launcher.
cmake --build --preset dev -j "$jobs" --target e2e_tests
step "Linux e2e program"
shots="$PWD/build/windows/e2e-shots"
mkdir -p "$shots"
QUORVIX_E2E_WINDOWS_LAUNCHER="$PWD/build/windows/bin/quorvix.exe" QUORVIX_E2E_SHOTS="$shots" \
  timeout 1200 build/dev/bin/e2e_tests --gtest_filter='WindowsLauncherE2E.*' || status=1
/usr/lib/wine/wineserver -k 2>/dev/null || true
step "Windows launcher e2e (screenshots in $shots)"
echo "test-windows: $(( $(date +%s) - started )) s in all"
exit $status
