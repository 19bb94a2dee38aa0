# cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch dir> -P check_includes_test.cmake
#
# The include check on small trees of its own: a tree in order passes, and
# each way of reaching upward or out fails, naming the file and the include.
cmake_minimum_required(VERSION 3.25)

set(layers "low;mid;high")
set(failures "")

# case(<name> <expected: pass|fail> <message that must appear> <file> <text>...):
# a tree of three layers whose files include only their own and lower layers,
# plus the given files.
function(case name expected message)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/low/low.h" "#pragma once\n#include <cstdint>\n#include \"low/other.h\"\n")
  file(WRITE "${tree}/low/other.h" "#pragma once\n")
  file(WRITE "${tree}/mid/mid.cpp" "#include \"mid/mid.h\"\n#include \"low/low.h\"\n#include <wrl/client.h>\n")
  file(WRITE "${tree}/mid/mid.h" "#pragma once\n#include \"low/low.h\"\n")
  file(WRITE "${tree}/high/high.rc" "#include \"version.h\"\n")
  file(WRITE "${tree}/high/high.cpp" "#include \"high/high.h\"\n#include \"mid/mid.h\"\n  #  include \"low/low.h\"\n")
  file(WRITE "${tree}/high/high.h" "#pragma once\n#include \"Generated.h\"\n")
  file(MAKE_DIRECTORY "${tree}/tests/model")
  set(extra ${ARGN})
  while(extra)
    list(POP_FRONT extra file text)
    file(WRITE "${tree}/${file}" "${text}")
  endwhile()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${tree}" "-DLAYERS=${layers}" -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "pass" AND NOT result EQUAL 0)
    set(failures "${failures}\n${name}: rejected a tree in order:\n${out}" PARENT_SCOPE)
  elseif(expected STREQUAL "fail" AND result EQUAL 0)
    set(failures "${failures}\n${name}: passed:\n${out}" PARENT_SCOPE)
  else()
    string(FIND "${out}" "${message}" at)
    if(at EQUAL -1)
      set(failures "${failures}\n${name}: no \"${message}\" in:\n${out}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

case(in_order pass "7 files of low;mid;high")
case(upward_quoted fail "mid/mid.h includes high/high.h: high/ is above mid/"
     mid/mid.h "#pragma once\n#include \"high/high.h\"\n")
case(upward_two fail "low/low.h includes high/high.h: high/ is above low/"
     low/low.h "#pragma once\n#include \"high/high.h\"\n")
case(upward_angle fail "low/other.h includes mid/mid.h: mid/ is above low/"
     low/other.h "#pragma once\n#include <mid/mid.h>\n")
case(upward_spaced fail "mid/mid.cpp includes high/high.h: high/ is above mid/"
     mid/mid.cpp "#include \"mid/mid.h\"\n  #  include  \"high/high.h\"  // why\n")
case(upward_conditional fail "low/low.h includes mid/mid.h: mid/ is above low/"
     low/low.h "#pragma once\n#if defined(X)\n#include \"mid/mid.h\"\n#endif\n")
case(climbing fail "mid/mid.cpp includes ../high/high.h: out of its folder"
     mid/mid.cpp "#include \"../high/high.h\"\n")
case(no_layer fail "high/high.h includes tests/model/model.h: tests/ is no layer"
     high/high.h "#pragma once\n#include \"tests/model/model.h\"\n")
case(nested fail "mid/deep/d.h includes high/high.h: high/ is above mid/"
     mid/deep/d.h "#include \"high/high.h\"\n")

# A list naming a folder that is gone would check nothing there.
set(layers "low;gone;mid;high")
case(missing_layer fail "gone/: no such layer folder")

if(failures)
  message(FATAL_ERROR "The include check:${failures}")
endif()
message(STATUS "The include check passes the tree in order and rejects each upward include")
