#!/usr/bin/env bash
# The hosted code and the tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
# freestanding library itself carries no sanitizer runtime), then the threaded scenarios
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINX_SANITIZE=address > build/asan.log 2>&1 || { cat build/asan.log; exit 1; }
cmake --build build/asan -j "$jobs" --target unit_tests sim_tests plinx_outfit_lock
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build/asan/bin/unit_tests
build/asan/bin/sim_tests

# The threaded paths (entry lock, outside queue, foreign threads) under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINX_SANITIZE=thread > build/tsan.log 2>&1 || { cat build/tsan.log; exit 1; }
cmake --build build/tsan -j "$jobs" --target unit_tests sim_tests plinx_outfit_lock
export TSAN_OPTIONS=halt_on_error=1
build/tsan/bin/unit_tests
build/tsan/bin/sim_tests
