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
trap 'rm -f "$json"' EXIT
taskset -c "$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')" "$build/bench/bench_integrand" --benchmark_format=json --benchmark_min_time=0.5 >"$json"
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

echo "== heavy table: $rows rows to the ceiling, standard input from a file, output not a terminal =="
timings=$(mktemp)
trap 'rm -f "$json" "$input" "$timings"' EXIT
hyperfine --style none --warmup 3 --runs 30 --export-json "$timings" \
  --command-name one "taskset -c $first_cpu $program < $input" \
  --command-name all "$program < $input" >/dev/null
python3 - "$timings" "$cpus" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
cpus = int(sys.argv[2])
one, all_ = results["one"]["median"] * 1e3, results["all"]["median"] * 1e3
print(f"  one CPU:  {one:8.1f} ms (median of 30)")
print(f"  {cpus} CPUs: {all_:8.1f} ms")
print(f"  speed-up: {one / all_:8.2f}x (target >= {0.8 * cpus:.1f}x)")
PY
