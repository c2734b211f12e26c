#!/usr/bin/env bash
# Runs a Windows test program under Debian's 64-bit Wine loader, headless, in the build's
# own prefix.   tests/wine/run.sh build/windows/bin/sim_tests.exe [args...]
set -euo pipefail
cd "$(dirname "$0")/../.."
WINE64=$(dpkg -L wine64 | grep -E '/wine64$' | head -1)
export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
# No debugger on a crash: the program then ends with the exception's code (after winedbg's
# backtrace a crashed run can exit 0); Wine still prints the faulting address.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i > "$WINEPREFIX/../wineboot.log" 2>&1 || true
fi
exec "$WINE64" "$@"
