# Gives the type library that widl wrote a fixed creation time, so that two builds of one
# commit write the same bytes. widl records the time of its run in the library's custom
# data, twice: as text ("Created by WIDL version 7.0 at Thu Dec 24 21:23:34 2026\n", a
# string of the custom data) and as a number (the VT_UI4 entry that follows the string).
# Both are overwritten in place, the text with the same 24-character form, so nothing else
# of the file moves. The time is SOURCE_DATE_EPOCH when set, else 1980-01-01 00:00:00 UTC.
#   cmake -DTYPE_LIBRARY=<file.tlb> -P type_library_time.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(epoch 315532800)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})  # string(TIMESTAMP) formats this time
endif()

file(READ ${TYPE_LIBRARY} hex HEX)
function(fail what)
  message(FATAL_ERROR "${TYPE_LIBRARY}: ${what}; widl's way of recording its time has changed")
endfunction()

# The text, and before it its length as a 32-bit little-endian number.
string(HEX "Created by WIDL version " prefix)
string(FIND "${hex}" "${prefix}" text_at)
math(EXPR odd "${text_at} % 2")
if(text_at LESS 8 OR odd)
  fail("no creation text")
endif()
math(EXPR length_at "${text_at} - 8")
string(SUBSTRING "${hex}" ${length_at} 8 length_hex)
string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" length_hex "${length_hex}")
math(EXPR length "${length_hex}")
math(EXPR text_end "${text_at} + 2 * ${length}")
# The time is the text's last 24 characters before its line feed.
math(EXPR time_at "${text_end} - 50")
math(EXPR newline_at "${text_end} - 2")
string(SUBSTRING "${hex}" ${newline_at} 2 newline)
if(NOT newline STREQUAL "0a")
  fail("the creation text does not end in a line feed")
endif()

# Then padding bytes 0x57 up to VT_UI4 (13 00) and the time as a number.
set(number_at ${text_end})
string(SUBSTRING "${hex}" ${number_at} 2 byte)
while(byte STREQUAL "57")
  math(EXPR number_at "${number_at} + 2")
  string(SUBSTRING "${hex}" ${number_at} 2 byte)
endwhile()
string(SUBSTRING "${hex}" ${number_at} 4 vt)
if(NOT vt STREQUAL "1300")
  fail("no time number after the creation text")
endif()
math(EXPR number_at "${number_at} + 4")

# The new bytes, written as printf's octal escapes.
string(TIMESTAMP day "%d" UTC)
string(REGEX REPLACE "^0" " " day "${day}")
string(TIMESTAMP time_text "%a %b ${day} %H:%M:%S %Y" UTC)
string(LENGTH "${time_text}" time_length)
if(NOT time_length EQUAL 24)
  message(FATAL_ERROR "the time '${time_text}' is not 24 characters long")
endif()
function(octal_escapes out)
  set(text "")
  foreach(value IN LISTS ARGN)
    math(EXPR a "${value} / 64")
    math(EXPR b "(${value} / 8) % 8")
    math(EXPR c "${value} % 8")
    string(APPEND text "\\${a}${b}${c}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
string(HEX "${time_text}" time_hex)
string(REGEX MATCHALL ".." time_bytes "${time_hex}")
set(time_values "")
foreach(byte IN LISTS time_bytes)
  math(EXPR value "0x${byte}")
  list(APPEND time_values ${value})
endforeach()
octal_escapes(time_escapes ${time_values})
set(number_values "")
foreach(shift 0 8 16 24)
  math(EXPR value "(${epoch} >> ${shift}) & 255")
  list(APPEND number_values ${value})
endforeach()
octal_escapes(number_escapes ${number_values})

math(EXPR time_offset "${time_at} / 2")
math(EXPR number_offset "${number_at} / 2")
foreach(patch "${time_escapes}:${time_offset}" "${number_escapes}:${number_offset}")
  string(REGEX MATCH "^(.*):([0-9]+)$" _ "${patch}")
  execute_process(
    COMMAND sh -c "printf '${CMAKE_MATCH_1}' | dd of=\"$1\" bs=1 seek=${CMAKE_MATCH_2} conv=notrunc status=none"
            sh ${TYPE_LIBRARY}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot write the fixed time into ${TYPE_LIBRARY}")
  endif()
endforeach()
