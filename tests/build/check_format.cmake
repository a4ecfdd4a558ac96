cmake_minimum_required(VERSION 3.25)
# Every C and C++ source of the project as the repository's .clang-format writes it: runs
# clang-format over the files below the project's source folders without changing them
# and fails naming every file that differs, with its first difference.
#
#   cmake -DSOURCE_DIR=<project> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
#
# To mend: clang-format -i <file>...
if(NOT EXISTS "${SOURCE_DIR}/.clang-format")
  message(FATAL_ERROR "no .clang-format in SOURCE_DIR '${SOURCE_DIR}'")
endif()

set(sources "")
foreach(folder platform tests benchmarks examples)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C or C++ sources below '${SOURCE_DIR}'")
endif()

# One run over all of them; clang-format names each difference "<file>:<line>:<column>:
# error: code should be clang-formatted", the first of each file (--ferror-limit=1).
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror --ferror-limit=1 ${sources}
                WORKING_DIRECTORY "${SOURCE_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(unformatted "")
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: [^\n]*" differences "${out}")
foreach(difference IN LISTS differences)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${difference}")
  if(NOT file IN_LIST unformatted)
    list(APPEND unformatted "${file}")
    message(SEND_ERROR "${difference}")
  endif()
endforeach()
if(NOT rc EQUAL 0 AND NOT unformatted)
  message(FATAL_ERROR "clang-format failed (${rc}):\n${out}")
endif()

if(unformatted)
  list(LENGTH unformatted bad)
  list(JOIN unformatted " " files)
  message(FATAL_ERROR "${bad} of ${count} sources differ from .clang-format; mend them with:\n"
                      "  clang-format -i ${files}")
endif()
message(STATUS "${count} sources as .clang-format writes them")
