# Runs one command-line case and checks its exit status, its standard output
# byte for byte and whether it wrote to standard error.
#   TOOL      the program; EMULATOR its runner (| separates list items)
#   ARGS      its arguments, | separated
#   EXIT      the expected exit status
#   STDOUT    a file holding the exact expected output, or EMPTY, or
#             MATCH:<regex> for text such as --help
#   STDERR    EMPTY, MESSAGE (something written) or ANY
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
set(out "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.stdout")
# Wine decodes the arguments by the Unix locale's character set: without a
# UTF-8 one the non-ASCII names would not arrive. C.UTF-8 gives the prefix the
# same en-US user locale as the C locale does.
set(ctype "$ENV{LC_ALL}")
if(ctype STREQUAL "")
  set(ctype "$ENV{LC_CTYPE}")
endif()
if(ctype STREQUAL "")
  set(ctype "$ENV{LANG}")
endif()
if(NOT emulator STREQUAL "" AND NOT ctype MATCHES "[Uu][Tt][Ff]-?8")
  set(ENV{LC_ALL} C.UTF-8)
endif()
execute_process(COMMAND ${emulator} "${TOOL}" ${args}
                OUTPUT_FILE "${out}" ERROR_VARIABLE err RESULT_VARIABLE rc)
# Once in a loaded run, Wine has ended a program at start-up with status 1,
# silently, before it wrote anything: the program is run once more when its
# first run failed without a byte on either stream. A fault of the tool's
# own shows again in the second run, which alone is judged.
if(NOT emulator STREQUAL "" AND NOT rc STREQUAL "0" AND err STREQUAL "")
  file(SIZE "${out}" first_size)
  if(first_size EQUAL 0)
    message(STATUS "first run: status ${rc} with no output at all; running it again")
    execute_process(COMMAND ${emulator} "${TOOL}" ${args}
                    OUTPUT_FILE "${out}" ERROR_VARIABLE err RESULT_VARIABLE rc)
  endif()
endif()

set(failures "")
if(NOT rc STREQUAL EXIT)
  string(APPEND failures "exit status ${rc}, expected ${EXIT}\n")
endif()

file(READ "${out}" actual_hex HEX)
if(STDOUT STREQUAL "EMPTY")
  if(NOT actual_hex STREQUAL "")
    string(APPEND failures "standard output should be empty\n")
  endif()
elseif(STDOUT MATCHES "^MATCH:(.*)$")
  set(pattern "${CMAKE_MATCH_1}")
  file(READ "${out}" actual)
  if(NOT actual MATCHES "${pattern}")
    string(APPEND failures "standard output does not match '${pattern}'\n")
  endif()
else()
  file(READ "${STDOUT}" expected_hex HEX)
  if(NOT actual_hex STREQUAL expected_hex)
    string(APPEND failures "standard output differs from ${STDOUT}\n  expected: ${expected_hex}\n  actual:   ${actual_hex}\n")
  endif()
endif()

if(STDERR STREQUAL "EMPTY" AND NOT err STREQUAL "")
  string(APPEND failures "standard error should be empty\n")
elseif(STDERR STREQUAL "MESSAGE" AND err STREQUAL "")
  string(APPEND failures "no message on standard error\n")
endif()

if(NOT failures STREQUAL "")
  file(READ "${out}" actual)
  message(FATAL_ERROR "${TOOL} ${args}\n${failures}--- stdout ---\n${actual}\n--- stderr ---\n${err}")
endif()
