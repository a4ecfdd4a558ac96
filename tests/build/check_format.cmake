cmake_minimum_required(VERSION 3.25)
# Every C and C++ file of the repository as the repository's .clang-format writes it:
# runs clang-format over them without changing them and fails naming every file that
# differs, with its first difference. The files are those git tracks (every folder, build
# trees left out); without git, those below the source folder outside its build trees.
# .clang-format is written for clang-format 14, whose output other versions do not
# match: any other version fails the check, saying so.
#
#   cmake -DSOURCE_DIR=<project> -DCLANG_FORMAT=<clang-format-14> -P check_format.cmake
#
# To mend: clang-format-14 -i <file>...
set(required_major 14)
if(NOT EXISTS "${SOURCE_DIR}/.clang-format")
  message(FATAL_ERROR "no .clang-format in SOURCE_DIR '${SOURCE_DIR}'")
endif()

execute_process(COMMAND "${CLANG_FORMAT}" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE version ERROR_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version MATCHES "clang-format version ${required_major}\\.")
  string(STRIP "${version}" version)
  message(FATAL_ERROR "clang-format ${required_major} is required (.clang-format is written for it); "
                      "'${CLANG_FORMAT}' is: ${version}")
endif()

set(patterns *.c *.cc *.cpp *.cxx *.h *.hpp *.inl)
set(sources "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" ls-files -- ${patterns}
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listed ERROR_VARIABLE listed)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ls-files failed (${rc}):\n${listed}")
  endif()
  string(REGEX MATCHALL "[^\n]+" sources "${listed}")
else()
  # A build tree is a folder with a CMakeCache.txt: its files are not the project's.
  list(TRANSFORM patterns PREPEND "${SOURCE_DIR}/" OUTPUT_VARIABLE globs)
  file(GLOB sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" ${globs})
  file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${SOURCE_DIR}/${folder}" AND NOT folder STREQUAL ".git"
       AND NOT EXISTS "${SOURCE_DIR}/${folder}/CMakeCache.txt")
      list(TRANSFORM patterns PREPEND "${SOURCE_DIR}/${folder}/" OUTPUT_VARIABLE globs)
      file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" ${globs})
      list(APPEND sources ${found})
    endif()
  endforeach()
endif()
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
