# The program for Windows (make windows): the executable and a zip for
# Windows users with it, a short README and the licence. Included by the top
# CMakeLists.txt for a Windows build, after the layers. The companion command
# is built for Linux alone so far; another executable for Windows is one more
# entry in IMP_WINDOWS_PROGRAMS.
set(IMP_WINDOWS_PROGRAMS integral_method_pryamoug)

install(TARGETS ${IMP_WINDOWS_PROGRAMS} RUNTIME DESTINATION .)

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
