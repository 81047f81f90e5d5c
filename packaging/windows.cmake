# The two commands for Windows (make windows): the executables and a zip for
# Windows users with them, GMP's and MPFR's DLLs beside the table command
# with the libraries' notice, licences and source packages, a short README
# and the licence. Included by the top CMakeLists.txt for a Windows build,
# after the layers and the table command.
set(IMP_WINDOWS_PROGRAMS integral_method_pryamoug integral_method_pryamoug-table)

install(TARGETS ${IMP_WINDOWS_PROGRAMS} RUNTIME DESTINATION .)
# libgmp-10.dll and libmpfr-6.dll beside the .exe (where a user may put
# builds of their own), GMP-and-MPFR.txt, licenses/ and sources/.
big_number_libraries_install(DESTINATION .)
# winpthreads and the C runtime's start-up code are linked into both
# executables: their copyright and licence terms, as Debian ships them.
set(IMP_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright)
if(EXISTS ${IMP_MINGW_COPYRIGHT})
  install(FILES ${IMP_MINGW_COPYRIGHT} DESTINATION licenses/mingw-w64 RENAME debian-copyright)
endif()

# The DLLs beside the built executables too, so that they and the tests run
# from the build's folders under Wine.
foreach(folder ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/tests)
  foreach(dll ${BIG_NUMBER_LIBRARIES_DLLS})
    get_filename_component(name ${dll} NAME)
    list(APPEND IMP_BUILD_DLLS ${folder}/${name})
    add_custom_command(OUTPUT ${folder}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${folder}/${name}
      DEPENDS ${dll}
      COMMENT "${name} beside the executables in ${folder}")
  endforeach()
endforeach()
add_custom_target(big_number_dlls ALL DEPENDS ${IMP_BUILD_DLLS})

# Text files with the line ends a Windows editor expects.
configure_file(packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/zip/README.txt
  @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/zip/README.txt DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/zip/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/zip/LICENSE.txt DESTINATION .)
endif()

# integral_method_pryamoug-<version>-windows-x64.zip, its files in a folder
# of that name. The executables in it are stripped; the built ones keep
# their line tables for x86_64-w64-mingw32-addr2line (see README.txt).
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME integral_method_pryamoug)
set(CPACK_PACKAGE_FILE_NAME integral_method_pryamoug-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(IMP_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
  add_subdirectory(tools)
endif()
