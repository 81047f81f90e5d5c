#!/bin/sh
# run_all.sh BUILD_DIR SECONDS: runs every libFuzzer target in BUILD_DIR (an
# executable whose name ends in _fuzzer) for SECONDS each, from a fresh corpus
# seeded with seeds/<target>/ when there is one. Fails when any target finds a
# crash, a leak or a hang; the reproducer is kept under BUILD_DIR/fuzz-artifacts.
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

fuzzers=$(find "$build" -type f -name '*_fuzzer' -perm -u+x | sort)
if [ -z "$fuzzers" ]; then
  echo "no fuzz targets found in $build" >&2
  exit 1
fi

passed=0
failed=0
for fuzzer in $fuzzers; do
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  log="$artifacts/$name.log"
  set -- "$corpus"
  [ -d "$here/seeds/$name" ] && set -- "$@" "$here/seeds/$name"
  echo "== $name: ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$@" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
    echo
    passed=$((passed + 1))
  else
    tail -n 40 "$log"
    echo "$name FAILED (log: $log)"
    failed=$((failed + 1))
  fi
  rm -rf "$corpus"
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
