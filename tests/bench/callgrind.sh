#!/usr/bin/env bash
# Instruction counts per benchmark iteration, measured with callgrind (stable on noisy
# machines, unlike time).
#   tests/bench/callgrind.sh [--by-object|--by-namespace] [benchmark-name-regex]
# --by-object splits each count by the object file whose code ran: the library (every
# mapped copy of it counts as the library) against the simulator, the host and the system
# libraries, and gives what the library's calls cost in the other objects.
# --by-namespace is for benchmarks that link the library's code into the benchmark itself:
# it splits by the function's namespace: the simulator's (gamesim::), the system libraries'
# (the C and C++ run times behind the host's allocator and lock cells), and the library's
# (everything else: plinx::, vestory:: and the standard templates they instantiate).
set -euo pipefail
cd "$(dirname "$0")/../.."
by_object=0 by_namespace=0
if [ "${1:-}" = "--by-object" ]; then by_object=1; shift; fi
if [ "${1:-}" = "--by-namespace" ]; then by_namespace=1; shift; fi
bench=build/native/bin/plinx_bench
filter=${1:-.}
out=$(mktemp -d)
for name in $("$bench" --benchmark_list_tests | grep -E "$filter"); do
  # A fixed, small number of iterations; only the benchmark's own function is counted.
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="*${name%%/*}(*" \
    --compress-strings=no --compress-pos=no \
    "$bench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.05 --benchmark_format=json \
    > "$out/json" 2> "$out/log" || { cat "$out/log"; exit 1; }
  iters=$(python3 -c "import json,sys; print(json.load(open('$out/json'))['benchmarks'][0]['iterations'])")
  if [ "$by_namespace" = 1 ]; then
    callgrind_annotate --inclusive=no --threshold=100 --auto=no "$out/cg" 2>/dev/null |
      python3 -c '
import re, sys
name, iters = sys.argv[1], int(sys.argv[2])
split = {"library": 0, "simulator": 0, "system libraries": 0}
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+)\s+\([ \d.]+%\)\s+(.*)$", line)
    if not m or "PROGRAM TOTALS" in line:
        continue
    where = m.group(2)
    fn = where.split(":", 1)[-1]
    if re.search(r"\[/(usr/)?lib", where):
        part = "system libraries"
    elif fn.startswith("gamesim::"):
        part = "simulator"
    else:
        part = "library"
    split[part] += int(m.group(1).replace(",", ""))
print(f"{name}: {sum(split.values()) // iters} instructions per iteration ({iters} iterations):",
      ", ".join(f"{part} {ir // iters}" for part, ir in split.items()))
' "$name" "$iters"
    continue
  fi
  if [ "$by_object" = 0 ]; then
    ir=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}')
    printf '%-40s %12s instructions per iteration (%s iterations)\n' "$name" "$((ir / iters))" "$iters"
    continue
  fi
  python3 - "$out/cg" "$name" "$iters" <<'PY'
import collections, os, sys
path, name, iters = sys.argv[1], sys.argv[2], int(sys.argv[3])

def label(ob):
    base = os.path.basename(ob)
    if base.startswith('plinx-copy-') or 'plinx_outfit_lock' in base or 'plinx_test_mod' in base:
        return 'library'
    # Code outside every object file: the simulated game image's stubs.
    return 'game image' if base == '???' else base

own = collections.Counter()    # instructions of each object's own code
called = collections.Counter() # what the library's calls into each other object cost
ob = cob = None
fn_ob = None
pending_call = False
for line in open(path, errors='replace'):
    line = line.rstrip('\n')
    if not line:
        continue
    if line.startswith('ob='):
        ob = line[3:]
        continue
    if line.startswith('fn='):
        fn_ob = ob
        continue
    if line.startswith('cob='):
        cob = line[4:]
        continue
    if line.startswith('cfn='):
        continue
    if line.startswith('calls='):
        pending_call = True
        continue
    if line[0].isdigit() or line[0] in '+-*':
        parts = line.split()
        cost = int(parts[1]) if len(parts) > 1 else 0
        if pending_call:
            callee = cob if cob is not None else fn_ob
            if label(fn_ob) == 'library' and label(callee) != 'library':
                called[label(callee)] += cost
            pending_call = False
            cob = None
        else:
            own[label(fn_ob)] += cost
        continue
    if '=' in line:
        continue

total = sum(own.values())
print(f'{name}: {total // iters} instructions per iteration ({iters} iterations), by object:')
for obj, ir in sorted(own.items(), key=lambda kv: (kv[0] != 'library', -kv[1])):
    if ir // iters == 0:
        continue
    print(f'  {obj:<36} {ir // iters:>10}  own code')
calls = sum(called.values())
print(f'  {"called from the library":<36} {calls // iters:>10}  in the other objects, of which:')
for obj, ir in sorted(called.items(), key=lambda kv: -kv[1]):
    if ir // iters:
        print(f'    {obj:<34} {ir // iters:>10}')
PY
done
rm -rf "$out"
