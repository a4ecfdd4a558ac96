cmake_minimum_required(VERSION 3.25)
# A DLL for users' machines: it imports only system DLLs, and it exports exactly the
# entry points of its .def file, undecorated.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

# The machine type, where the caller names the format objdump must report for it.
if(FORMAT AND NOT dump MATCHES "file format ${FORMAT}\n")
  string(REGEX MATCH "file format [^\n]*" found "${dump}")
  message(SEND_ERROR "${MODULE} is not of the format ${FORMAT} (objdump: ${found})")
endif()

set(allowed KERNEL32.dll ADVAPI32.dll ole32.dll OLEAUT32.dll USER32.dll msvcrt.dll)
string(TOLOWER "${allowed}" allowed)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  # The Windows-on-ARM build's C runtime is the Universal C Runtime, which every Windows on
  # ARM has: its API sets.
  if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-crt-[a-z0-9-]+\\.dll$")
    message(SEND_ERROR "${MODULE} imports ${dll}, which a user's machine need not have")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

# Exports named in the .def file.
file(STRINGS ${DEF_FILE} def_lines)
set(expected "")
set(in_exports FALSE)
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND NOT line STREQUAL "" AND NOT line MATCHES "^;")
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
    list(APPEND expected ${name})
  endif()
endforeach()

# Exports of the module: the rows below the name table header of objdump -p
# (binutils calls it "[Ordinal/Name Pointer] Table" or "[Name Pointer/Ordinal] Table";
# LLVM's objdump writes "Ordinal RVA Name" rows, the unnamed ordinal 0 among them).
set(actual "")
string(REPLACE ";" "," dump_lines "${dump}")
string(REPLACE "\n" ";" dump_lines "${dump_lines}")
set(in_table FALSE)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "^\\[(Ordinal/Name Pointer|Name Pointer/Ordinal)\\] Table$")
    set(in_table TRUE)
  elseif(line MATCHES "^ +[0-9]+ +0x[0-9a-f]+ +([A-Za-z_][A-Za-z0-9_@]*)$")
    list(APPEND actual ${CMAKE_MATCH_1})
  elseif(in_table)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] +([A-Za-z_][A-Za-z0-9_@]*)")
      list(APPEND actual ${CMAKE_MATCH_1})
    elseif(NOT line STREQUAL "")
      set(in_table FALSE)
    endif()
  endif()
endforeach()
list(SORT expected)
list(SORT actual)
if(NOT "${expected}" STREQUAL "${actual}")
  message(SEND_ERROR "exports are [${actual}], the .def file names [${expected}]")
endif()
message(STATUS "exports: ${actual}")
