# The Windows build's own test programs, included by tests/CMakeLists.txt
# after the tests that hold on every platform. The typed sessions on the
# console and the report's addresses are judged on the Linux side, against
# the Linux build (tests/windows/test_windows_console.cpp, make windows-test).

# Threads that start at 53-bit precision, as on Windows without the reset of
# mingw's default start-up object.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=CRT_fp8.o
  OUTPUT_VARIABLE IMP_CRT_FP8 OUTPUT_STRIP_TRAILING_WHITESPACE)
target_link_libraries(test_worker_thread PRIVATE ${IMP_CRT_FP8})

# The run-time error report of a real process, for its addresses.
add_executable(runtime_error_program console/runtime_error_program.cpp)
target_link_libraries(runtime_error_program PRIVATE run)

# Plays a session on the console it shares with the program: types its keys
# as console input records, reads the window back, changes the console's size.
add_executable(console_driver windows/console_driver.cpp)
target_link_options(console_driver PRIVATE -municode)
target_include_directories(console_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests)

# The table command's files on Windows: every spelling of a path, what a
# replacement keeps, the names others take meanwhile, a killed command.
imp_add_test(test_replaced_file_windows table/test_replaced_file_windows.cpp LIBS table
  LABELS unit plot)
add_dependencies(test_replaced_file_windows integral_method_pryamoug-table)
