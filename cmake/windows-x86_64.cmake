# Cross-building the program for x86-64 Windows on Debian, with mingw-w64's
# compiler in its POSIX threads flavour (std::thread over winpthreads). The
# built executables run on this machine under Wine (tests/windows/wine_run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IMP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IMP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IMP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${IMP_MINGW_TRIPLE}-windres)
set(CMAKE_ADDR2LINE ${IMP_MINGW_TRIPLE}-addr2line)
set(CMAKE_OBJDUMP ${IMP_MINGW_TRIPLE}-objdump)
set(CMAKE_STRIP ${IMP_MINGW_TRIPLE}-strip)

# Libraries and headers from the target's root only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${IMP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_run.sh)
