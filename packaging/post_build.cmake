# Run by CPack once the packages are made: the debug package put right.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(file MATCHES "-dbgsym_.*\\.ddeb$")
    execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/fix_dbgsym.sh ${file} ${CPACK_PACKAGE_NAME}
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "fix_dbgsym.sh ${file}: ${result}")
    endif()
  endif()
endforeach()
