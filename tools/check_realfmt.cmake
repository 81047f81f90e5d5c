# Pipes INPUT through REALFMT (run by EMULATOR, when one is given: Wine for
# the Windows build) and matches each answer line against the regular
# expression on the same line of EXPECTED.
execute_process(COMMAND ${EMULATOR} "${REALFMT}" INPUT_FILE "${INPUT}" OUTPUT_VARIABLE output
                RESULT_VARIABLE result)
# A Windows C library ends each line with 13 10.
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "realfmt exited with ${result}")
endif()
string(REGEX REPLACE "\n$" "" output "${output}")
string(REPLACE "\n" ";" answers "${output}")
file(STRINGS "${EXPECTED}" patterns)
list(LENGTH answers answer_count)
list(LENGTH patterns pattern_count)
if(NOT answer_count EQUAL pattern_count)
  message(FATAL_ERROR "${answer_count} answers for ${pattern_count} lines:\n${output}")
endif()
math(EXPR last "${pattern_count} - 1")
foreach(k RANGE ${last})
  list(GET answers ${k} answer)
  list(GET patterns ${k} pattern)
  if(NOT answer MATCHES "${pattern}")
    message(SEND_ERROR "line ${k}: \"${answer}\" does not match ${pattern}")
  endif()
endforeach()
