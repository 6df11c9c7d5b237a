# The manual for the Windows folder, made from the manual page, run by the
# build as
#   cmake -DPAGE=man/moltar.1 -DOUTPUT_DIR=... -P cmake/windows_manual.cmake
#
# OUTPUT_DIR receives moltar-manual.html (mandoc -T html: one page with its
# own style, for a browser) and moltar-manual.txt (mandoc -T ascii without
# its overstrikes, in CR LF lines, for Notepad). Needs mandoc.
cmake_minimum_required(VERSION 3.25)
find_program(MANDOC mandoc REQUIRED)
execute_process(COMMAND ${MANDOC} -T html "${PAGE}" OUTPUT_FILE "${OUTPUT_DIR}/moltar-manual.html"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mandoc -T html ${PAGE}: exit ${result}")
endif()
execute_process(COMMAND ${MANDOC} -T ascii "${PAGE}" OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mandoc -T ascii ${PAGE}: exit ${result}")
endif()
# Bold is "c BS c" and underlining "_ BS c": the character alone stays.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT_DIR}/moltar-manual.txt" "${text}")
