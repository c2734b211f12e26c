#!/usr/bin/env bash
# Instruction counts per benchmark iteration, measured with callgrind (stable on noisy
# machines, unlike time).   tests/bench/callgrind.sh [benchmark-name-regex]
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=build/native/bin/plinx_bench
filter=${1:-.}
out=$(mktemp -d)
for name in $("$bench" --benchmark_list_tests | grep -E "$filter"); do
  # A fixed, small number of iterations; only the benchmark's own function is counted.
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="*${name}(*" \
    "$bench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.05 --benchmark_format=json \
    > "$out/json" 2> "$out/log" || { cat "$out/log"; exit 1; }
  iters=$(python3 -c "import json,sys; print(json.load(open('$out/json'))['benchmarks'][0]['iterations'])")
  ir=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}')
  printf '%-40s %12s instructions per iteration (%s iterations)\n' "$name" "$((ir / iters))" "$iters"
done
rm -rf "$out"
