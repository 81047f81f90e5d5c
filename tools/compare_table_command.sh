#!/usr/bin/env bash
# Two builds of the table command held against each other, byte for byte, on
# the cases below: standard output, standard error, the exit code and every
# file a case writes (the plots). For a change that means to keep the output:
# build the commit before it once into a folder of its own (a `git worktree
# add` under /tmp, then cmake and ninja there) and compare its binary with
# this one. A case that differs is named with the first lines of its diff;
# the exit status is the number of cases that differ (0: all the same).
#
# The sample plot of the README is a case too: the new build's is held
# against docs/sample-plot.svg as well.
#
# Usage: tools/compare_table_command.sh OLD_TABLE_COMMAND NEW_TABLE_COMMAND
set -uo pipefail
old=$(realpath "${1:?the old table command}")
new=$(realpath "${2:?the new table command}")
sample=$(dirname "$(realpath "$0")")/../docs/sample-plot.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One case a line: the arguments, split at blanks; files are named relative
# to the case's own folder.
cases=$(
  cat <<'CASES'
0 1 5 1 0.001
0 1 5 1 0.001 --tsv
-7 3 401 1 1e-6 --digits exact --plot curve.svg
-3 3 121 -1 1e-6
-3 3 121 -1 1e-6 --digits exact --plot sample-plot.svg
-3 3 121 -1 1e-6 --reference --plot y.svg --plot-error error.svg
-3 3 121 -1 1e-6 --reference --digits exact --tsv
0 700 701 1 1e-9 --tsv --plot growth.svg --log-y
0 700 701 1 1e-9 --reference --plot growth.svg --log-y --plot-error error.svg
-10 10 201 1 1e-4 --reference --plot poles.svg --plot-error error.svg
-10 10 201 1 1e-4 --reference --plot poles.svg --log-y
0 10 300 1 -1 --reference --plot heavy.svg --plot-error error.svg
-5 -5 1 1 1e-6 --reference --plot p.svg --plot-error e.svg
0 0 1 0 1e-6 --reference --plot p.svg --plot-error e.svg
0 0 1 -0.9000000000000001 1e-6 --reference
-1e300 -1e299 50 1 1e-6 --reference --plot y.svg --plot-error err.svg
1 1.0000000000001 5 1 1e-6 --plot p.svg
3 3 4 1 1e-6 --plot p.svg --reference --plot-error e.svg
-3.8578132429672696 -3.8578132429672696 1 1 1e-9 --reference
1e-320 1e-319 3 1 1e-3 --reference
709 711 3 0 1
709 711 3 0 1 --plot p.svg
-1e308 1e308 3 1 1
-1.7e308 1.7e308 2 1 1
1 2 3 1 0 --reference --plot-error e.svg
1 2 3 1 1e-3 --plot -
1 2 3 1 1e-3 --reference --plot-error -
x 1 5 1 0.001
1 0 5 1 0.001
0 1 0 1 0.001
0 1 40000 1 0.001
0 1 5 1e400 0.001
0 1 5 1 0.001 --bogus
0 1 5 1
0 1 5 1 0.001 --plot-error e.svg
0 1 5 1 0.001 --log-y
0 1 5 1 0.001 --digits octal
0 1 5 1 0.001 --plot a.svg --plot-error a.svg
0 1 5 1 0.001 --reference --plot a.svg --plot-error ./a.svg
0 1 5 1 0.001 --reference --plot - --plot-error /dev/stdout
0 1 5 1 0.001 --plot no/such/folder/p.svg
--help
--version
--convergence 0.5 1 1e-3
--convergence 0.5 1 1e-3 --tsv --digits exact
--convergence -3 -1 1e-6
--convergence -2 1 1e-9
--convergence 0.1 1 1e-9
--convergence 0.1 1 1e-9 --digits exact
--convergence 0 0 1e-6
--convergence -5 1 1e-6
--convergence 800 1 1e-6
--convergence x 1 1e-6
--convergence 1 2
--convergence 1 2 3 4
--convergence 1 2 3 --plot p.svg
CASES
)

run_case() {  # BINARY FOLDER ARGUMENTS...
  local binary=$1 folder=$2
  shift 2
  mkdir -p "$folder" "$folder/files"
  (cd "$folder/files" && LC_ALL=C.UTF-8 "$binary" "$@" >../stdout 2>../stderr </dev/null
   echo $? >../code)
}

differing=0
number=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  number=$((number + 1))
  read -ra arguments <<<"$line"
  run_case "$old" "$work/$number/old" "${arguments[@]}"
  run_case "$new" "$work/$number/new" "${arguments[@]}"
  if diff -r "$work/$number/old" "$work/$number/new" >"$work/$number.diff"; then
    echo "same     $line"
  else
    echo "DIFFERS  $line"
    head -n 12 "$work/$number.diff" | sed 's/^/           /'
    differing=$((differing + 1))
  fi
  if [ -f "$work/$number/new/files/sample-plot.svg" ] &&
     ! cmp -s "$work/$number/new/files/sample-plot.svg" "$sample"; then
    echo "DIFFERS  $line: the plot from docs/sample-plot.svg"
    differing=$((differing + 1))
  fi
done <<<"$cases"
echo "$((number - differing < 0 ? 0 : number - differing)) of $number cases the same; $differing differ"
exit "$differing"
