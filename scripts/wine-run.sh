#!/usr/bin/env bash
# Runs a Windows program under wine64 with the project's own wine prefix, quietly.
# CTest uses it as the emulator of the windows preset.
#   WINEPREFIX   default: ${XDG_CACHE_HOME:-$HOME/.cache}/quorvix-wine
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvix-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop integration or dialogs while a prefix is created on first use.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=$(command -v wine64)
mkdir -p "$WINEPREFIX"

# The first program of a wine session starts wine's own background processes, and
# they inherit its standard output: a caller reading that output to its end (CTest)
# would wait for them. So the session is started first, with its output elsewhere.
# A running wine server of this prefix works in a folder named after the prefix's
# device and inode.
server_running() {
  local want
  want="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
  for p in $(pgrep wineserver 2>/dev/null); do
    [[ "$(readlink "/proc/$p/cwd" 2>/dev/null)" == */"$want" ]] && return 0
  done
  return 1
}
if ! server_running; then
  "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
