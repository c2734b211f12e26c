#!/usr/bin/env bash
# The scenario files tests/scenarios/*.scn, played natively (dist/dev/plinx-sim against the Linux
# library) and under Wine (dist/dev/plinx-sim.exe against dist/plinx_outfit_lock.dll), then the
# runner's own checks (tests/scenarios/runner_test.py) both ways.
#   tests/scenarios/run.sh [native|wine]...     (default: both)
set -uo pipefail
cd "$(dirname "$0")/../.."
ways=("${@:-native wine}")
ways=(${ways[@]})
passed=0
failed=0

# One run of every file; a file passed when its summary line is there and the run ended well.
play() {
  local way=$1; shift
  local log="build/scenarios-$way.log"
  mkdir -p build
  "$@" scenario -q tests/scenarios/*.scn > "$log" 2>&1
  local rc=$?
  cat "$log"
  for f in tests/scenarios/*.scn; do
    if [ $rc -eq 0 ] && grep -qF "scenario $f: " "$log"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED ($way): $f"
    fi
  done
  if python3 tests/scenarios/runner_test.py "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED ($way): the runner's checks"
  fi
}

for way in "${ways[@]}"; do
  case "$way" in
    native) sim=(dist/dev/plinx-sim) ;;
    wine) sim=(tests/wine/run.sh dist/dev/plinx-sim.exe) ;;
    *) echo "usage: $0 [native|wine]..." >&2; exit 2 ;;
  esac
  if [ ! -e "${sim[-1]}" ]; then
    echo "FAILED ($way): ${sim[-1]} is missing (scripts/build)"
    failed=$((failed + 1))
    continue
  fi
  echo "=== scenarios ($way)"
  play "$way" "${sim[@]}"
done
echo "scenarios: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
