#!/usr/bin/env bash
# The benchmarks. Every figure comes from this one run on this machine, and
# each is set against a floor measured beside it, since the machine is shared
# and its CPUs differ:
# - one heavy row (Eps = -1, partitions 1 ... 499) per integrand evaluation,
#   beside a bare loop of extended divisions over the same nodes, pinned to one CPU;
# - the light table (32767 rows, Eps = 1) and the heavy table (3000 rows,
#   Eps = -1) with every CPU of the affinity mask and with taskset on one;
# - a bare parallel loop of as many divisions as the heavy table holds, the
#   same two ways: the speed-up the machine itself gives;
# - the light table on a pseudo-terminal that answers as a terminal does,
#   beside cat writing the very bytes the program wrote to the same kind of
#   terminal;
# - one table row that scrolls the screen in a small window and in huge ones;
# - the table command's largest heavy table (32767 rows, Eps = -1) with and
#   without --reference: what the exact integral adds, in time and in CPU;
#   and the exact columns of one row, typical and where the principal value
#   passes through 0, against a heavy row.
# The runs of the programs alternate, and each figure is the median.
# Usage: bench/run_all.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
runs=${2:-7}
program=$build/integral_method_pryamoug
table=$build/integral_method_pryamoug-table
floor=$build/bench/parallel_floor
first_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')

echo "== one heavy row against the division floor, and the exact integral of a row, on CPU $first_cpu (median of 9) =="
json=$(mktemp)
light=$(mktemp)
heavy=$(mktemp)
trap 'rm -f "$json" "$light" "$heavy"' EXIT
taskset -c "$first_cpu" "$build/bench/bench_integrand" --benchmark_format=json \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true >"$json"
python3 - "$json" <<'PY'
import json, sys
results = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
medians = {b["run_name"]: b["ns_per_evaluation"] * 1e9 for b in results if "ns_per_evaluation" in b}
rows = {b["run_name"]: b["ns_per_row"] * 1e9 for b in results if "ns_per_row" in b}
for name, ns in medians.items():
    print(f"  {name:<27} {ns:7.2f} ns per evaluation")
ratio = medians["HeavyRow"] / medians["DivisionFloor"]
print(f"  heavy row / division floor: {ratio:.2f}x (goal <= 1.25x)")
for name, what in (("ExactIntegralOfARow", "a typical row"), ("ExactIntegralInTheZerosBand", "a row in the zero's band")):
    print(f"  the exact columns of {what}: {rows[name] / 1e3:.1f} us;"
          f" / a heavy row ({rows['HeavyRow'] / 1e3:.0f} us): {rows[name] / rows['HeavyRow']:.4f}")
PY

# The dialogue's answers: Xn, Xk, N, a, Eps, and the final Enter.
printf '0\n1\n32767\n1\n1\n\n' >"$light"
printf '0\n10\n3000\n1\n-1\n\n' >"$heavy"
echo "== whole runs, standard output not a terminal: all $(nproc) CPUs and CPU $first_cpu alone (median of $runs, light: of $((5 * runs))) =="
python3 - "$program" "$floor" "$first_cpu" "$light" "$heavy" "$runs" <<'PY'
import statistics, subprocess, sys, time
program, floor, cpu, light, heavy, runs = sys.argv[1:7]
runs = int(runs)
one = ["taskset", "-c", cpu]
commands = {
    "light, all CPUs": ([program], light),
    "light, one CPU": (one + [program], light),
    "heavy, all CPUs": ([program], heavy),
    "heavy, one CPU": (one + [program], heavy),
    "floor, all CPUs": ([floor, "3000"], None),
    "floor, one CPU": (one + [floor, "3000"], None),
}
times = {name: [] for name in commands}
def once(command, input_path):
    with open(input_path or "/dev/null") as stdin:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start
for name, (command, input_path) in commands.items():  # warm-up
    once(command, input_path)
# The light runs are short and vary most from run to run: five times as many.
for round in range(5 * runs):
    for name, (command, input_path) in commands.items():
        if name.startswith("light") or round % 5 == 0:
            times[name].append(once(command, input_path))
median = {name: statistics.median(values) * 1e3 for name, values in times.items()}
for name, ms in median.items():
    print(f"  {name:<16} {ms:9.1f} ms")
fastest = {name: min(values) * 1e3 for name, values in times.items()}
print(f"  light table, all CPUs / one CPU:      {median['light, all CPUs'] / median['light, one CPU']:.2f}x (goal <= 1.00x)"
      f"; fastest runs: {fastest['light, all CPUs'] / fastest['light, one CPU']:.2f}x")
speedup = median["heavy, one CPU"] / median["heavy, all CPUs"]
capacity = median["floor, one CPU"] / median["floor, all CPUs"]
print(f"  heavy table speed-up, one / all CPUs: {speedup:.2f}x")
print(f"  bare parallel loop speed-up:          {capacity:.2f}x (the machine's capacity now)")
print(f"  heavy speed-up / capacity:            {speedup / capacity:.2f} (goal >= 0.90)")
PY

echo "== the light table on a pseudo-terminal, against cat of its bytes (median of $runs) =="
python3 - "$program" "$runs" <<'PY'
import os, pty, select, statistics, sys, tempfile, time
program, runs = sys.argv[1], int(sys.argv[2])
keys = b"0\r1\r32767\r1\r1\r\r"

def on_a_terminal(argv, typed, capture=None):
    """Runs argv on a pseudo-terminal read as fast as it writes, answering
    its cursor position requests; the seconds until it ends."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    start = time.perf_counter()
    tail, first = b"", True
    while select.select([fd], [], [], 5)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        if capture is not None:
            capture.write(data)
        window = tail + data
        os.write(fd, b"\x1b[1;1R" * window.count(b"\x1b[6n"))
        tail = window[-3:]
        if first:
            os.write(fd, typed)
            first = False
    os.waitpid(pid, 0)
    return time.perf_counter() - start

with tempfile.NamedTemporaryFile() as written:
    on_a_terminal([program], keys, written)
    written.flush()
    size = os.path.getsize(written.name)
    times = {"program": [], "cat": []}
    for _ in range(runs):
        times["program"].append(on_a_terminal([program], keys))
        times["cat"].append(on_a_terminal(["cat", written.name], b""))
median = {name: statistics.median(values) * 1e3 for name, values in times.items()}
print(f"  {size} bytes to the terminal")
print(f"  program {median['program']:.1f} ms, cat of the same bytes {median['cat']:.1f} ms: "
      f"{median['program'] / median['cat']:.2f}x")
PY

echo "== one table row that scrolls the screen (median of 9) =="
"$build/bench/bench_screen" --benchmark_format=json --benchmark_repetitions=9 \
  --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true >"$json"
python3 - "$json" <<'PY'
import json, sys
medians = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
small = medians["ScrollingRow/80/24"]
for name, ns in medians.items():
    print(f"  {name:<24} {ns:7.0f} ns ({ns / small:.2f}x the 80 x 24 window)")
PY

echo "== the table command's exact integral: 32767 rows, Eps = -1, all CPUs, output not a terminal (median of $runs) =="
python3 - "$table" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
table, runs = sys.argv[1], int(sys.argv[2])
plain = [table, "0", "10", "32767", "1", "-1", "--digits", "exact"]
commands = {"table": plain, "table --reference": plain + ["--reference"]}
wall = {name: [] for name in commands}
cpu = {name: [] for name in commands}
def once(name):
    before = os.times()
    start = time.perf_counter()
    subprocess.run(commands[name], stdout=subprocess.DEVNULL, check=True)
    elapsed = time.perf_counter() - start
    after = os.times()
    wall[name].append(elapsed)
    cpu[name].append(after.children_user - before.children_user +
                     after.children_system - before.children_system)
for name in commands:  # warm-up
    once(name)
    wall[name].clear()
    cpu[name].clear()
for round in range(runs):
    for name in commands:
        once(name)
w = {name: statistics.median(v) for name, v in wall.items()}
c = {name: statistics.median(v) for name, v in cpu.items()}
for name in commands:
    print(f"  {name:<18} {w[name] * 1e3:8.1f} ms, CPU {c[name] * 1e3:8.1f} ms")
extra_wall = w["table --reference"] - w["table"]
extra_cpu = c["table --reference"] - c["table"]
# Ratios of whole runs: the reference may add at most 5 % to the table.
print(f"  table --reference / table, in time: {w['table --reference'] / w['table']:.3f}x (goal <= 1.05)"
      f"; the extra cost: {extra_wall * 1e3:+.1f} ms")
print(f"  table --reference / table, in CPU:  {c['table --reference'] / c['table']:.3f}x (goal <= 1.05)"
      f"; the extra cost: {extra_cpu * 1e3:+.1f} ms")
PY
