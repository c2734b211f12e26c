#!/usr/bin/env bash
# Runs a Windows test program under Debian's 64-bit Wine loader, headless, in the build's
# own prefix.   tests/wine/run.sh build/windows/bin/sim_tests.exe [args...]
set -euo pipefail
cd "$(dirname "$0")/../.."
WINE64=$(dpkg -L wine64 | grep -E '/wine64$' | head -1)
export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i > "$WINEPREFIX/../wineboot.log" 2>&1 || true
fi
exec "$WINE64" "$@"
