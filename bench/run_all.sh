#!/usr/bin/env bash
# The benchmarks: the integrand beside the bare x87 logarithm, and the whole
# program on a heavy table with one CPU and with every CPU it may use.
# Usage: bench/run_all.sh BUILD_DIR [ROWS_PER_CPU]
set -euo pipefail
build=${1:?build directory}
rows_per_cpu=${2:-4}
program=$build/integral_method_pryamoug

echo "== integrand evaluation (ns per evaluation) =="
json=$(mktemp)
trap 'rm -f "$json" "$input"' EXIT
"$build/bench/bench_integrand" --benchmark_format=json --benchmark_min_time=0.5 >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ns = {name: b["ns_per_evaluation"] * 1e9 for name, b in runs.items()}
for name, value in ns.items():
    print(f"  {name:<20} {value:8.2f} ns")
floor = ns["BareLogarithm"]
print(f"  in the sum / bare logarithm: {ns['IntegrandInTheSum'] / floor:.3f}x (target <= 1.15x)")
PY

cpus=$(nproc)
first_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
rows=$((rows_per_cpu * cpus))
input=$(mktemp)
# Eps = -1: every row runs to the ceiling of 499 intervals.
printf '0\n10\n%d\n1\n-1\n\n' "$rows" >"$input"

# Best of five wall-clock runs, in milliseconds.
best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" <"$input" >/dev/null
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

echo "== heavy table: $rows rows to the ceiling, standard input from a file, output not a terminal =="
one=$(best_ms taskset -c "$first_cpu" "$program")
all=$(best_ms "$program")
python3 - "$one" "$all" "$cpus" <<'PY'
import sys
one, all_, cpus = int(sys.argv[1]) / 1000, int(sys.argv[2]) / 1000, int(sys.argv[3])
print(f"  one CPU:   {one:8.1f} ms")
print(f"  {cpus} CPUs: {all_:8.1f} ms")
print(f"  speed-up:  {one / all_:8.2f}x (target >= {0.8 * cpus:.1f}x)")
PY
