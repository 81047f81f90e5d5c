#!/bin/sh
# test_package.sh CPACK BUILD_DIR VERSION: the .deb as a user gets it. CPack
# packs this build; dpkg-deb unpacks it and its debug package into a temporary
# root, and both commands run from there. Checks the fields, the files, that
# the binaries are position-independent, hardened and stripped, that the
# dependencies name the package of every library the binaries need (and for
# the program nothing beyond libc and the C++ library), that the report's
# addresses resolve against the debug file of the installed program, and,
# where lintian is installed, that it finds nothing but the placeholders.
set -u
cpack=$1
build=$2
version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  fail "cpack"
  exit 1
fi
deb=$(ls "$tmp"/out/*.deb)
dbgsym=$(ls "$tmp"/out/*-dbgsym_*.ddeb)
echo "package: $(basename "$deb") $(basename "$dbgsym")"
[ "$(dpkg-deb -f "$deb" Package)" = integral-method-pryamoug ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

[ "$(dpkg-deb -f "$dbgsym" Package)" = integral-method-pryamoug-dbgsym ] || fail "debug Package field"
[ "$(dpkg-deb -f "$dbgsym" Depends)" = "integral-method-pryamoug (= $version)" ] || fail "debug Depends field"
dpkg-deb -f "$deb" Description | grep -q '^ ;' && fail "a ; in the Description"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
files=$(cd "$root" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
expected="./usr/bin/integral_method_pryamoug ./usr/bin/integral_method_pryamoug-table \
./usr/share/doc/integral-method-pryamoug/changelog.gz ./usr/share/doc/integral-method-pryamoug/copyright \
./usr/share/man/man1/integral_method_pryamoug-table.1.gz ./usr/share/man/man1/integral_method_pryamoug.1.gz "
[ "$files" = "$expected" ] || fail "files: $files"
gzip -dc "$root/usr/share/doc/integral-method-pryamoug/changelog.gz" | head -n 1 |
  grep -q "^integral-method-pryamoug ($version) " || fail "changelog.gz: no entry for $version first"
dpkg-deb -x "$dbgsym" "$root"
program="$root/usr/bin/integral_method_pryamoug"
table="$root/usr/bin/integral_method_pryamoug-table"

# The debug file of BINARY, by the build ID both carry.
debug_file() {
  id=$(readelf -n "$1" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  rest=${id#??}
  echo "$root/usr/lib/debug/.build-id/${id%"$rest"}/$rest.debug"
}
for binary in "$program" "$table"; do
  name=$(basename "$binary")
  readelf -h "$binary" | grep -q 'Type: *DYN' || fail "$name is not position-independent"
  readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$name: no BIND_NOW"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$name: no RELRO"
  readelf --dyn-syms -W "$binary" | grep -q '__stack_chk_fail' || fail "$name: no stack protector"
  readelf -SW "$binary" | grep -qE '\.debug_|\.symtab' && fail "$name is not stripped"
  [ -f "$(debug_file "$binary")" ] || fail "$name: no debug file $(debug_file "$binary")"
done
readelf --dyn-syms -W "$table" | grep -q '_chk@' || fail "table command: no fortified functions"

# The Debian package that holds a shared library the dynamic linker finds.
# ldconfig lives in /sbin, which a user's PATH leaves out.
ldconfig=$(PATH="$PATH:/usr/sbin:/sbin" command -v ldconfig) || {
  fail "no ldconfig"
  exit 1
}
library_package() {
  path=$("$ldconfig" -p | awk -v lib="$1" '$1 == lib && /x86-64|x86_64/ { print $NF; exit }')
  [ -n "$path" ] || path=$("$ldconfig" -p | awk -v lib="$1" '$1 == lib { print $NF; exit }')
  [ -n "$path" ] || return 0
  for candidate in "$path" "$(readlink -f "$path")" "/usr$path"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
    if [ -n "$owner" ]; then
      echo "$owner"
      return
    fi
  done
}
for binary in "$program" "$table"; do
  for library in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owner=$(library_package "$library")
    if [ -z "$owner" ]; then
      fail "$library of $(basename "$binary"): no package holds it"
      continue
    fi
    echo "$(basename "$binary") needs $library ($owner)"
    case ", $depends" in
      *", $owner "* | *", $owner,"* | *", $owner") ;;
      *) fail "$library of $(basename "$binary"): $owner is not in Depends" ;;
    esac
    case "$binary:$owner" in
      "$program:libc6" | "$program:libstdc++6" | "$program:libgcc-s1" | "$table:"*) ;;
      *) fail "the program needs $library beyond libc and the C++ library" ;;
    esac
  done
done

# The table command from the unpacked root: its version and the build's rows,
# with the reference too.
[ "$("$table" --version)" = "integral_method_pryamoug-table $version" ] || fail "--version"
"$table" 0 1 5 1 0.001 >"$tmp/rows.csv" || fail "table exit code $?"
"$build/integral_method_pryamoug-table" 0 1 5 1 0.001 >"$tmp/built.csv"
cmp -s "$tmp/rows.csv" "$tmp/built.csv" || fail "rows differ from the build's"
grep -q '^5,1.00000000000000E+000,4.67050186337443E+000,12,$' "$tmp/rows.csv" || fail "rows"
# The exact integral, from the MPFR the package depends on.
"$table" 0 1 5 1 0.001 --reference >"$tmp/reference.csv" || fail "--reference exit code $?"
"$build/integral_method_pryamoug-table" 0 1 5 1 0.001 --reference >"$tmp/built-reference.csv"
cmp -s "$tmp/reference.csv" "$tmp/built-reference.csv" || fail "--reference rows differ"
head -n 1 "$tmp/reference.csv" | grep -q ',S_exact,' || fail "--reference: no S_exact"

# The program from the unpacked root: a whole dialogue from a pipe, then a
# value that is no number, whose report's first address resolves to a
# function with the installed program's debug file.
printf '0\n1\n5\n1\n0.001\n\n' | "$program" >"$tmp/session.out"
code=$?
[ $code -eq 0 ] || fail "program exit code $code"
printf 'x\n' | "$program" >"$tmp/report.out"
code=$?
[ $code -eq 106 ] || fail "program exit code $code for a bad value"
address=$(sed -n 's/^Runtime error 106 at \$\([0-9A-F]*\).*/\1/p' "$tmp/report.out")
if [ -z "$address" ]; then
  fail "no report: $(cat "$tmp/report.out")"
else
  where=$(addr2line -f -C -e "$(debug_file "$program")" "0x$address" | head -n 1)
  echo "report address \$$address: $where"
  case "$where" in
    "" | "??"*) fail "address \$$address does not resolve with the debug file" ;;
  esac
fi

# Both man pages name the version in their footer.
for page in integral_method_pryamoug integral_method_pryamoug-table; do
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | head -n 1 |
    grep -q "\"integral_method_pryamoug $version\"" || fail "man page $page: no version"
done

# lintian, where it is installed: nothing but the placeholder Maintainer (in
# the control file and the changelog). Its temporary files (mldbm-elf-*, left
# behind by it) go into a folder of the test's own, removed with the rest.
if command -v lintian >/dev/null; then
  mkdir "$tmp/lintian-tmp"
  TMPDIR="$tmp/lintian-tmp" lintian --tag-display-limit 0 "$deb" "$dbgsym" >"$tmp/lintian.out" 2>&1
  grep -E '^[EW]: ' "$tmp/lintian.out" |
    grep -vE ': (bogus-mail-host|bogus-mail-host-in-debian-changelog) ' \
      >"$tmp/lintian.left"
  if [ -s "$tmp/lintian.left" ]; then
    cat "$tmp/lintian.left"
    fail "lintian"
  else
    echo "lintian: nothing but the placeholders"
  fi
else
  echo "lintian is not installed: the package's form is not checked"
fi

[ $failed -eq 0 ] && echo "package: all checks passed"
exit $failed
