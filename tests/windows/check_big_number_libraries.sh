#!/usr/bin/env bash
# The Windows builds of GMP and MPFR against the Linux ones: big_number_check
# built twice, natively with the system's MPFR and for Windows with the DLLs of
# PREFIX (what tools/windows/big_number_libraries.sh made), the .exe run under
# Wine with the DLLs beside it, and the two outputs compared line by line.
#
#   tests/windows/check_big_number_libraries.sh PREFIX
#
# Wine runs headless in a prefix of its own (WINEPREFIX if set, else a new one
# that is removed afterwards). Exit status 0 when the outputs are the same.
set -euo pipefail

prefix=${1:?usage: $0 PREFIX}
host=x86_64-w64-mingw32
cxx=${IMP_MINGW_CXX:-$host-g++-posix}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$here/big_number_check.cpp
flags=(-std=c++20 -O2 -Wall -Wextra -ffp-contract=off -fno-fast-math)

work=$(mktemp -d "${TMPDIR:-/tmp}/imp-big-number-check.XXXXXX")
own_wine_prefix=""
cleanup() {
  if [[ -n $own_wine_prefix ]]; then
    WINEPREFIX=$own_wine_prefix wineserver -k 2>/dev/null || true
    rm -rf "$own_wine_prefix"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

read -ra mpfr_flags < <(pkg-config --cflags --libs mpfr)
g++ "${flags[@]}" "$source" -o "$work/native" "${mpfr_flags[@]}" -lgmp -pthread
# The C++ runtime and winpthread inside the .exe, as the table command has
# them: the two DLLs are then all it needs beside Windows' own.
"$cxx" "${flags[@]}" -I"$prefix/include" "$source" -o "$work/big_number_check.exe" \
  "$prefix/lib/libmpfr.dll.a" "$prefix/lib/libgmp.dll.a" -static
cp "$prefix"/bin/*.dll "$work/"

status=0
while read -r name; do
  case ${name,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll | libgmp-*.dll | libmpfr-*.dll) ;;
    *) echo "big_number_check.exe needs $name, which Windows does not have" >&2 && status=1 ;;
  esac
done < <("$host-objdump" -p "$work/big_number_check.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')

"$work/native" >"$work/linux.txt"

if [[ -z ${WINEPREFIX:-} ]]; then
  own_wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/imp-wine-libs-XXXXXX")
  export WINEPREFIX=$own_wine_prefix
fi
wine=$(command -v wine64 || { [[ -x /usr/lib/wine/wine64 ]] && echo /usr/lib/wine/wine64; } || command -v wine)
# No display, no dialogs: a console program with its output in a file needs neither.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
  "$wine" big_number_check.exe >"$work/windows-crlf.txt" 2>"$work/wine.log") || {
  echo "big_number_check.exe failed under Wine:" >&2
  cat "$work/wine.log" >&2
  exit 1
}
tr -d '\r' <"$work/windows-crlf.txt" >"$work/windows.txt"

if ! diff -u --label Linux --label Windows "$work/linux.txt" "$work/windows.txt" >&2; then
  echo "GMP and MPFR give different results on Windows" >&2
  exit 1
fi
[[ $status == 0 ]] || exit 1
echo "GMP and MPFR: the same $(wc -l <"$work/linux.txt") lines on Windows (Wine) as on Linux"
