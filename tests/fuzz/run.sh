#!/usr/bin/env bash
# Builds the fuzzers and runs each for a while: tests/fuzz/run.sh [seconds] (default 15).
# Each fuzzer starts from its seeds (tests/fuzz/corpus/<name>) plus what earlier runs found
# (build/fuzz/corpus/<name>) and stops at its first crash; the input that crashed is kept in
# build/fuzz/crashes/<name>/. The compiler: $PLINX_FUZZ_CXX, else clang++ with its libFuzzer
# runtime (Debian 12: clang libclang-rt-14-dev, which scripts/setup installs).
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-15}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [seconds]" >&2; exit 2; }

cxx=${PLINX_FUZZ_CXX:-}
if [ -z "$cxx" ]; then
  for candidate in clang++ clang++-16; do
    command -v "$candidate" > /dev/null && { cxx=$candidate; break; }
  done
fi
[ -n "$cxx" ] || { echo "fuzz: no clang++ (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
echo "fuzz: building with $cxx"
mkdir -p build
if ! { cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER="$cxx" &&
       cmake --build build/fuzz -j "$(nproc)"; } > build/fuzz.log 2>&1; then
  tail -40 build/fuzz.log
  echo "fuzz: build failed (build/fuzz.log)" >&2
  exit 1
fi

# Leaks count as failures; UBSan findings stop the run like ASan's.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

passed=0
failed=0
for bin in build/fuzz/bin/*_fuzz; do
  fuzzer=$(basename "$bin")
  name=${fuzzer%_fuzz}
  work=build/fuzz/corpus/$name crashes=build/fuzz/crashes/$name log=build/fuzz/$name.log
  mkdir -p "$work" "$crashes"
  max_len=4096
  [ "$name" = catalog ] && max_len=16384  # real catalogues as seeds
  [ "$name" = npc ] && max_len=404  # an edit script over the built-in block: up to 80 edits
  "$bin" "$work" "tests/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
    -max_len=$max_len -print_final_stats=1 -artifact_prefix="$crashes/" > "$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" = 0 ]; then
    passed=$((passed + 1))
    echo "fuzz: $name passed (${runs:-?} runs in ${seconds}s)"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED (exit $rc), log $log:"
    grep -E -m 12 -A 3 'property failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|Test unit written' "$log"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
