#!/usr/bin/env bash
# Idle wake-ups with the games page shown: the launcher against a bare wxWidgets +
# wxWebView program showing the same page (bench/cold_start.sh with MEASURE=idle,
# where the setup and the counting are described). Goal: <= 1.05x the bare
# program's wake-ups per second.
# Usage: bench/idle_wakeups.sh [BIN_DIR]   (RUNS=5, SETTLE=3, IDLE_SECONDS=5)
exec env MEASURE=idle bash "$(dirname "$0")/cold_start.sh" "$@"
