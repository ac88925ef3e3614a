# Runs the schema generator and checks that it reproduces the committed
# schema file byte for byte.
# -DGENERATOR=... -DCOMMITTED=<schema file> -DOUT=<scratch file>
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glyph_record_schema failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${COMMITTED} is not what the records' field table makes: see `diff ${OUT} ${COMMITTED}`; "
                      "after a deliberate change of the table run `ninja records_schema` and commit the result")
endif()
message(STATUS "${COMMITTED}: identical to the generator's output")
