# GMP and MPFR for a build for Windows (x86_64-w64-mingw32): include() this
# before the table command looks for MPFR. It runs big_number_libraries.sh at
# configure time (a cached build takes well under a second, a new one a minute
# or two) and then:
#   - points pkg-config at the build's .pc files, and CMake's searches at its
#     prefix, so that pkg_check_modules(MPFR ... mpfr) finds the Windows
#     libraries and not the system's;
#   - includes the prefix's big_number_libraries.cmake: the imported targets
#     BigNumber::gmp and BigNumber::mpfr, and BIG_NUMBER_LIBRARIES_DLLS,
#     _NOTICE, _LICENSES, _SOURCES, _VERSIONS for the zip;
#   - defines big_number_libraries_install(DESTINATION dir), which installs the
#     DLLs into dir (beside the .exe), the notice GMP-and-MPFR.txt, the licence
#     texts in dir/licenses and the source packages in dir/sources (the notice
#     names all three places).
# The C compiler is CMAKE_C_COMPILER where the toolchain names one.

set(_big_number_script "${CMAKE_CURRENT_LIST_DIR}/big_number_libraries.sh")
set(_big_number_environment "")
if(CMAKE_C_COMPILER)
  list(APPEND _big_number_environment "IMP_MINGW_CC=${CMAKE_C_COMPILER}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${_big_number_environment} bash "${_big_number_script}"
  OUTPUT_VARIABLE _big_number_prefix
  RESULT_VARIABLE _big_number_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _big_number_result EQUAL 0 OR NOT EXISTS "${_big_number_prefix}/big_number_libraries.cmake")
  message(FATAL_ERROR "GMP and MPFR for Windows could not be built (${_big_number_result})")
endif()
# A changed recipe makes a new build at the next configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_big_number_script}")

include("${_big_number_prefix}/big_number_libraries.cmake")
message(STATUS "GMP and MPFR for Windows: ${BIG_NUMBER_LIBRARIES_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${BIG_NUMBER_LIBRARIES_PKG_CONFIG_DIR}")
unset(ENV{PKG_CONFIG_PATH})
list(APPEND CMAKE_FIND_ROOT_PATH "${BIG_NUMBER_LIBRARIES_PREFIX}")

function(big_number_libraries_install)
  cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
  if(NOT DEFINED ARG_DESTINATION)
    message(FATAL_ERROR "big_number_libraries_install: no DESTINATION")
  endif()
  install(FILES ${BIG_NUMBER_LIBRARIES_DLLS} DESTINATION "${ARG_DESTINATION}")
  install(FILES "${BIG_NUMBER_LIBRARIES_NOTICE}" DESTINATION "${ARG_DESTINATION}")
  install(DIRECTORY "${BIG_NUMBER_LIBRARIES_LICENSES}/" DESTINATION "${ARG_DESTINATION}/licenses")
  install(DIRECTORY "${BIG_NUMBER_LIBRARIES_SOURCES}/" DESTINATION "${ARG_DESTINATION}/sources")
endfunction()
