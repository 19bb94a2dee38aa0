# Checks the DLL's export directory as the loader and regsvr32 see it:
#   cmake -DOBJDUMP=<objdump> -DDLL=<dll> -P check_exports.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# The table of names, up to the blank line after it; binutils versions name
# its heading either way round.
string(REGEX MATCH "\n\\[(Ordinal/Name Pointer|Name Pointer/Ordinal)\\] Table\n([^\n]+\n)*" table "${dump}")
if(NOT table)
  message(FATAL_ERROR "no export name table in:\n${dump}")
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] +[A-Za-z_][A-Za-z0-9_@]*" rows "${table}")
set(exports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] +" "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
set(expected DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports are '${exports}', expected exactly '${expected}'")
endif()

if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ Zembrovast\\.dll\n")
  message(FATAL_ERROR "the export directory does not name the module Zembrovast.dll")
endif()

# Built -static: nothing of the compiler's run time may be needed beside it.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
  if(import MATCHES "(libstdc|libgcc|libwinpthread)")
    message(FATAL_ERROR "the DLL depends on the compiler's run time: ${import}")
  endif()
endforeach()
message(STATUS "exports: ${exports}")
