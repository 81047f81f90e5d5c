#!/bin/sh
# Runs a Windows executable under Wine: CMake's emulator for the Windows build
# (its tests and their discovery). The prefix is the build's own, made by
# tests/windows/run_windows_tests.sh (ctest's preset names it), unless
# WINEPREFIX names another.
here=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:=$here/build/windows-test/wine-prefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
