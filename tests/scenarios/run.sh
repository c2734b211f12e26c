#!/usr/bin/env bash
# The scenario files played natively (dist/dev/plinx-sim against the Linux libraries) and under
# Wine (dist/dev/plinx-sim.exe against the DLLs), then the runner's own checks
# (tests/scenarios/runner_test.py) both ways:
#   tests/scenarios/*.scn           with the product
#   tests/scenarios/lock/*.scn      with the product (Outfit Lock as the player sees it)
#   tests/scenarios/test_mod/*.scn  with the framework's test mod (--lib)
#   tests/scenarios/run.sh [native|wine]...     (default: both)
set -uo pipefail
cd "$(dirname "$0")/../.."
ways=("${@:-native wine}")
ways=(${ways[@]})
passed=0
failed=0

# One run of the files; a file passed when its summary line is there and the run ended well.
play() {
  local label=$1 files=$2; shift 2
  local log="build/scenarios-$label.log"
  mkdir -p build
  "$@" scenario -q $files > "$log" 2>&1
  local rc=$?
  cat "$log"
  for f in $files; do
    if [ $rc -eq 0 ] && grep -qF "scenario $f: " "$log"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED ($label): $f"
    fi
  done
}

for way in "${ways[@]}"; do
  case "$way" in
    native) sim=(dist/dev/plinx-sim) test_mod=dist/dev/libplinx_test_mod.so ;;
    wine) sim=(tests/wine/run.sh dist/dev/plinx-sim.exe) test_mod=dist/dev/plinx_test_mod.dll ;;
    *) echo "usage: $0 [native|wine]..." >&2; exit 2 ;;
  esac
  missing=""
  for f in "${sim[-1]}" "$test_mod"; do [ -e "$f" ] || missing="$missing $f"; done
  if [ -n "$missing" ]; then
    echo "FAILED ($way): missing$missing (scripts/build)"
    failed=$((failed + 1))
    continue
  fi
  echo "=== scenarios ($way)"
  play "$way" "$(ls tests/scenarios/*.scn tests/scenarios/lock/*.scn)" "${sim[@]}"
  play "$way-test-mod" "$(ls tests/scenarios/test_mod/*.scn)" "${sim[@]}" --lib "$test_mod"
  if python3 tests/scenarios/runner_test.py "${sim[@]}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED ($way): the runner's checks"
  fi
done
echo "scenarios: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
