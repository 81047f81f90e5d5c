#!/usr/bin/env bash
# run_windows_tests.sh WINDOWS_BUILD LINUX_BUILD [JOBS]: the Windows build's
# tests under Wine (make windows-test). First the tests that hold on every
# platform and the table command's files, through CTest with Wine as the
# emulator; then the typed sessions on Wine's console and the report's
# addresses, and the table command's output, progress line and Ctrl-C, held
# against the Linux build (LINUX_BUILD/tests/test_windows_console and
# test_windows_table); then the zip, unpacked, in a new prefix.
#
# Wine's console opens a window of its own: a private X server (Xvfb, on a
# display it picks itself) stands in for a screen. The Wine prefix is the
# build's own, made here the first time. The X server and the prefix's Wine
# server end with the script, however it ends.
set -euo pipefail

say() { echo "windows-test: $*"; }
die() {
  say "FAILED: $*" >&2
  exit 1
}

windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
jobs=${3:-$(nproc)}
export WINEPREFIX=$windows_build/wine-prefix
export WINEDEBUG=-all
export IMP_WINDOWS_BUILD=$windows_build

for tool in wine wineserver Xvfb x86_64-w64-mingw32-addr2line x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || die "no $tool (make windows-test installs it)"
done

fresh_prefix=$windows_build/fresh-prefix
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  WINEPREFIX=$fresh_prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# No display yet: the set-up of a prefix asks for none, and shows none; and
# without .NET's and the HTML engine's stand-ins it offers to download none.
make_prefix() {
  DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$1 wineboot --init >/dev/null 2>&1 ||
    die "wineboot failed in $1"
  WINEPREFIX=$1 wineserver -w
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Wine prefix $WINEPREFIX"
  make_prefix "$WINEPREFIX"
fi

# Xvfb writes the number of the display it took once it listens.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start"
  sleep 0.1
done
display=$(head -n1 "$display_file")
rm -f "$display_file"
[ -n "$display" ] || die "Xvfb gave no display"
export DISPLAY=:$display
say "Xvfb on $DISPLAY"

say "the tests that hold on every platform, under Wine"
ctest --test-dir "$windows_build" -j "$jobs" --output-on-failure

say "the sessions on Wine's console against the Linux build, and the report"
"$linux_build/tests/test_windows_console"

say "the table command against the Linux build: its output, its console, its files"
"$linux_build/tests/test_windows_table"

# The zip as a user gets it: unpacked, its executable imports the system's
# own DLLs alone, and it runs a session in a Wine prefix made just now.
say "the zip in a new Wine prefix"
zip=$(ls "$windows_build"/integral_method_pryamoug-*-windows-x64.zip)
unpacked=$windows_build/zip-check
rm -rf "$unpacked" "$fresh_prefix"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
program=$(ls "$unpacked"/*/integral_method_pryamoug.exe)
table=$(ls "$unpacked"/*/integral_method_pryamoug-table.exe)
folder=$(dirname "$program")
# Windows' own DLLs, and GMP's and MPFR's beside the table command, which
# import Windows' own alone.
imports_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^.*DLL Name: //p' | tr 'a-z' 'A-Z'; }
for file in "$program" "$table" "$folder"/*.dll; do
  for dll in $(imports_of "$file"); do
    case $dll in
      KERNEL32.DLL | MSVCRT.DLL | ADVAPI32.DLL | BCRYPT.DLL) ;;
      LIBGMP-10.DLL | LIBMPFR-6.DLL) [ "$file" != "$program" ] || die "$file imports $dll" ;;
      *) die "$file imports $dll" ;;
    esac
  done
done
dlls=$(cd "$folder" && ls ./*.dll | tr '\n' ' ')
[ "$dlls" = "./libgmp-10.dll ./libmpfr-6.dll " ] || die "the zip's DLLs: $dlls"
for file in GMP-and-MPFR.txt LICENSE.txt README.txt licenses/gmp/COPYING.LESSERv3 \
  licenses/mpfr/COPYING.LESSER licenses/mingw-w64/debian-copyright; do
  [ -s "$folder/$file" ] || die "the zip has no $file"
done
ls "$folder"/sources/gmp_*.dsc "$folder"/sources/mpfr4_*.dsc >/dev/null || die "the zip has no sources"
make_prefix "$fresh_prefix"
WINEPREFIX=$fresh_prefix IMP_WINDOWS_PROGRAM=$program "$linux_build/tests/test_windows_console" \
  --gtest_filter='Windows/Session.*/dialogue_and_edits'
WINEPREFIX=$fresh_prefix IMP_WINDOWS_TABLE=$table "$linux_build/tests/test_windows_table" \
  --gtest_filter='Cases/WindowsTable.*/both_plots:Cases/WindowsTable.*/convergence_exact'
