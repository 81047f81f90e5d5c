#!/usr/bin/env bash
# installed_package.sh ROOT DEBS: the packages in DEBS installed into ROOT
# with apt-get as a user installs them, both commands run from PATH there (the
# table with its reference and a plot, the program's session and a report
# resolved against its debug file, the man pages and their index), then
# purged: no file of them may be left.
set -u
root=$1
debs=$2
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
run() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH="$path" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# Every path of the root but the ones apt, dpkg and the system keep changing.
snapshot() {
  run find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune \
    -o -print | sort
}

mkdir -p "$root/tmp/debs"
for file in "$debs"/*; do
  # apt takes a package file by its .deb name; a debug package comes as .ddeb.
  name=$(basename "$file")
  case "$name" in *.ddeb) name=${name%.ddeb}.deb ;; esac
  cp "$file" "$root/tmp/debs/$name"
done
ls "$root/tmp/debs"
snapshot >"$root/tmp/before"

packages=$(cd "$root/tmp/debs" && for file in *.deb; do dpkg-deb -f "$file" Package; done)
# apt's own lines go to a log, shown when it fails.
apt_log=$root/tmp/apt.log
apt_run() {
  run sh -c "$1" </dev/null >>"$apt_log" 2>&1 || {
    cat "$apt_log"
    fail "$1"
  }
}
apt_run 'apt-get install -y -q /tmp/debs/*.deb'

for package in $packages; do
  [ "$(run dpkg-query -W -f '${Status}' "$package")" = "install ok installed" ] || fail "$package not installed"
done

program=$(run sh -c 'command -v integral_method_pryamoug')
table=$(run sh -c 'command -v integral_method_pryamoug-table')
[ "$program" = /usr/bin/integral_method_pryamoug ] || fail "the program is not on PATH: '$program'"
[ "$table" = /usr/bin/integral_method_pryamoug-table ] || fail "the table command is not on PATH: '$table'"

run sh -c 'cd /tmp && integral_method_pryamoug-table 0 1 5 1 0.001 --reference' >"$root/tmp/reference.csv" ||
  fail "--reference exit code $?"
head -n 1 "$root/tmp/reference.csv" | grep -q ',S_exact,' || fail "--reference: no S_exact column"
grep -q '^5,1.00000000000000E+000,4.67050186337443E+000,12,,' "$root/tmp/reference.csv" || fail "--reference rows"
run sh -c 'cd /tmp && integral_method_pryamoug-table -3 3 121 -1 1e-6 --plot plot.svg' >/dev/null ||
  fail "--plot exit code $?"
grep -q '<svg' "$root/tmp/plot.svg" 2>/dev/null || fail "no plot in /tmp/plot.svg"

printf '0\n1\n5\n1\n0.001\n\n' | run integral_method_pryamoug >/dev/null || fail "program exit code $?"
printf 'x\n' | run integral_method_pryamoug >"$root/tmp/report"
code=$?
[ $code -eq 106 ] || fail "exit code $code for a value that is no number"
address=$(sed -n 's/^Runtime error 106 at \$\([0-9A-F]*\).*/\1/p' "$root/tmp/report")
where=$(run addr2line -f -C -e /usr/bin/integral_method_pryamoug "0x$address" | head -n 1)
echo "report address \$$address: $where"
case "$where" in
  "" | "??"*) fail "the report's address does not resolve with the debug package" ;;
esac

# The man pages in the POSIX locale that a minimal Debian has (man formats for
# ASCII there) and in UTF-8: no warning, and the same whatis line in both.
for page in integral_method_pryamoug integral_method_pryamoug-table; do
  for locale in C C.UTF-8; do
    run env LC_ALL=$locale man --warnings -P cat "$page" 2>"$root/tmp/man.err" >"$root/tmp/man.out"
    grep -q '^SEE ALSO' "$root/tmp/man.out" || fail "man $page in $locale"
    [ -s "$root/tmp/man.err" ] && fail "man $page in $locale warns: $(head -n 3 "$root/tmp/man.err")"
  done
  whatis=$(run env LC_ALL=C whatis "$page" 2>&1)
  echo "whatis: $whatis"
  case "$whatis" in
    "$page (1)"*" - "*) ;;
    *) fail "whatis $page" ;;
  esac
  [ "$(run env LC_ALL=C.UTF-8 whatis "$page" 2>&1)" = "$whatis" ] || fail "whatis $page differs in UTF-8"
done
run env LC_ALL=C whatis integral_method_pryamoug | grep -qF 'tabulate x*S(x) + e^x + a' ||
  fail "whatis integral_method_pryamoug: not the NAME line whole"
rm -f "$root/tmp/man.err" "$root/tmp/man.out"

apt_run "apt-get purge -y -q $(echo $packages) && apt-get autoremove --purge -y -q"
rm -rf "$root/tmp/debs"
for package in $packages; do
  [ -z "$(run dpkg-query -W -f '${Status}' "$package" 2>/dev/null)" ] || fail "$package still known to dpkg"
done
snapshot >"$root/tmp/after"
left=$(comm -13 "$root/tmp/before" "$root/tmp/after")
[ -z "$left" ] || fail "left after the purge: $left"
gone=$(comm -23 "$root/tmp/before" "$root/tmp/after")
[ -z "$gone" ] || fail "gone after the purge: $gone"
[ $failed -eq 0 ] && echo "installed package: all checks passed"
exit $failed
