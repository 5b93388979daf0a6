# Runs "dptool dump PACKET" and compares its output with EXPECTED.
execute_process(COMMAND ${TOOL} dump ${PACKET} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dptool dump ${PACKET} exited with ${rc}:\n${out}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "dptool dump ${PACKET} differs from ${EXPECTED}:\n${out}")
endif()
