#!/usr/bin/env bash
# Two builds of the benchmarks side by side, for a change of flags or of the
# toolchain: every run of the one is followed by the same run of the other, so
# the state of the shared machine falls on both alike. Each figure is the
# median; the last column is the second build's over the first's.
# Usage: bench/compare_builds.sh OLD_BUILD_DIR NEW_BUILD_DIR [RUNS]
set -euo pipefail
old=${1:?old build directory}
new=${2:?new build directory}
runs=${3:-7}
first_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
light=$(mktemp)
heavy=$(mktemp)
trap 'rm -f "$light" "$heavy"' EXIT
printf '0\n1\n32767\n1\n1\n\n' >"$light"
printf '0\n10\n3000\n1\n-1\n\n' >"$heavy"

echo "== $old against $new: medians of $runs alternating runs (start-up: of $((40 * runs))) =="
python3 - "$old" "$new" "$first_cpu" "$light" "$heavy" "$runs" <<'PY'
import json, statistics, subprocess, sys, time
old, new, cpu, light, heavy, runs = sys.argv[1:7]
runs = int(runs)
one = ["taskset", "-c", cpu]

def once(command, input_path):
    with open(input_path) as stdin:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start

def figures(build):
    program = f"{build}/integral_method_pryamoug"
    table = f"{build}/integral_method_pryamoug-table"
    return {
        # Input at its end at the first prompt: the start-up and the exit alone.
        "start-up, input ended": ([program], "/dev/null", 40),
        "light, all CPUs": ([program], light, 1),
        "light, one CPU": (one + [program], light, 1),
        "heavy, all CPUs": ([program], heavy, 1),
        "heavy, one CPU": (one + [program], heavy, 1),
        "table --reference, 3000 heavy rows": ([table, "0", "10", "3000", "1", "-1", "--reference"], "/dev/null", 1),
    }

builds = {"old": figures(old), "new": figures(new)}
times = {b: {name: [] for name in builds[b]} for b in builds}
for b in builds:  # warm-up
    for command, input_path, _ in builds[b].values():
        once(command, input_path)
for _ in range(runs):
    for name in builds["old"]:
        for _ in range(builds["old"][name][2]):
            for b in ("old", "new"):
                command, input_path, _ = builds[b][name]
                times[b][name].append(once(command, input_path))
print(f"  {'':36} {'old':>10} {'new':>10} {'new / old':>10}")
for name in builds["old"]:
    o = statistics.median(times["old"][name]) * 1e3
    n = statistics.median(times["new"][name]) * 1e3
    print(f"  {name:<36} {o:8.2f}ms {n:8.2f}ms {n / o:9.3f}x")
speedup = {b: statistics.median(times[b]["heavy, one CPU"]) / statistics.median(times[b]["heavy, all CPUs"])
           for b in builds}
light = {b: statistics.median(times[b]["light, all CPUs"]) / statistics.median(times[b]["light, one CPU"])
         for b in builds}
print(f"  {'heavy table speed-up, one / all CPUs':<36} {speedup['old']:9.2f}x {speedup['new']:9.2f}x")
print(f"  {'light table, all CPUs / one CPU':<36} {light['old']:9.2f}x {light['new']:9.2f}x")

# The inner loop against its floor, each build's benchmark run in turn.
ratios = {"old": [], "new": []}
rows = {"old": [], "new": []}
for _ in range(runs):
    for b, build in (("old", old), ("new", new)):
        out = subprocess.run(one + [f"{build}/bench/bench_integrand", "--benchmark_format=json",
                              "--benchmark_filter=HeavyRow|DivisionFloor", "--benchmark_min_time=0.2"],
                             capture_output=True, text=True, check=True).stdout
        ns = {r["run_name"]: r["ns_per_evaluation"] * 1e9 for r in json.loads(out)["benchmarks"]
              if "ns_per_evaluation" in r}
        rows[b].append(ns["HeavyRow"])
        ratios[b].append(ns["HeavyRow"] / ns["DivisionFloor"])
o, n = statistics.median(rows["old"]), statistics.median(rows["new"])
print(f"  {'heavy row, ns per evaluation':<36} {o:10.2f} {n:10.2f} {n / o:9.3f}x")
o, n = statistics.median(ratios["old"]), statistics.median(ratios["new"])
print(f"  {'heavy row / division floor':<36} {o:9.2f}x {n:9.2f}x")
PY
