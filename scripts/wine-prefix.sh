#!/usr/bin/env bash
# Makes the wine prefix $WINEPREFIX ready for the Windows launcher: created on
# first use, with a CJK font standing in for SimSun (Chinese texts drawn in it
# would show as boxes) and crashes ending the program instead of opening
# winedbg's dialog, which under Xvfb waits for ever. Every wait on wine is
# bounded, so a stuck prefix fails the caller instead of holding it.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  timeout 300 /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1 || true
  timeout 120 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-prefix: cannot create the wine prefix $WINEPREFIX" >&2
    exit 1
  fi
fi
if ! grep -q '"SimSun"="WenQuanYi Micro Hei"' "$WINEPREFIX/user.reg" ||
  ! grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg"; then
  timeout 120 /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ \
    /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1 || true
  timeout 120 /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD \
    /d 0 /f </dev/null >/dev/null 2>&1 || true
  timeout 120 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k || true
fi
# Wine links the prefix user's Desktop, Documents and the like to the Linux home,
# so a launcher under test would put its shortcut (and a demo its files) into the
# home of whoever runs the tests. Each such link becomes a plain folder of the
# prefix; wine keeps an existing folder as it is.
for link in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
  if [ -L "$link" ]; then
    rm -f "$link"
    mkdir -p "$link"
  fi
done
