# Runs a program and passes only when it ends with status 0 and its standard
# output matches a pattern; the reason goes to the test's output otherwise.
#   cmake -DPROGRAM=... -DARGS="a|b" -DEXPECT=regex [-DEXPECT_FILE=path] -P run_and_match.cmake
string(REPLACE "|" ";" ARGS "${ARGS}")
if(DEFINED EXPECT_FILE)
  file(REMOVE "${EXPECT_FILE}")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with status ${status}\n${err}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match \"${EXPECT}\":\n${out}")
endif()
if(DEFINED EXPECT_FILE AND NOT EXISTS "${EXPECT_FILE}")
  message(FATAL_ERROR "${EXPECT_FILE} was not written")
endif()
