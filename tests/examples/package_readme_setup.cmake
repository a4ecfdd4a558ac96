# Sets up the test of the users' README (package_readme_test.cpp) as a user would start:
# in a Wine prefix made afresh (by the fixture before it), the ZIP that this tree's cpack writes unpacked into the
# folder that the README names, C:\Tools\rynapi (<prefix>/drive_c/Tools/rynapi), and
# the README's C++ command run with this build's compiler in C:\work, the folder the
# README's commands run in. On the way it checks the package against the README: the
# README's table lists exactly the package's files, and every file of the package that a
# command names is there.
#   cmake -DBUILD_DIR=... -DREADME=... -DSCRATCH=... -DPREFIX=... -DCXX=...
#         -P package_readme_setup.cmake
cmake_minimum_required(VERSION 3.25)

find_program(UNZIP unzip REQUIRED)
file(REMOVE_RECURSE ${SCRATCH})

execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/staging
          -D CPACK_OUTPUT_FILE_PREFIX=${SCRATCH}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
file(GLOB zip ${SCRATCH}/*.zip)
if(NOT rc EQUAL 0 OR NOT zip)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
set(package ${PREFIX}/drive_c/Tools/rynapi)
file(MAKE_DIRECTORY ${package})
execute_process(COMMAND ${UNZIP} -q ${zip} -d ${package} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
file(GLOB_RECURSE files RELATIVE ${package} ${package}/*)
list(SORT files)

# The table of the section "The package": its first column names each file, `x64\y`.
file(READ ${README} readme)
string(FIND "${readme}" "\n## The package\n" start)
string(FIND "${readme}" "\n## Installing\n" end)
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${readme}" ${start} ${length} section)
string(REGEX MATCHALL "\n\\| `[^|]*\\|" cells "${section}")
set(listed_files "")
foreach(cell IN LISTS cells)
  string(REGEX MATCHALL "`[^`]+`" names "${cell}")
  foreach(name IN LISTS names)
    string(REGEX REPLACE "^`(.*)`$" "\\1" name "${name}")
    string(REPLACE "\\" "/" name "${name}")
    list(APPEND listed_files ${name})
  endforeach()
endforeach()
list(SORT listed_files)
if(NOT listed_files STREQUAL files)
  message(SEND_ERROR "the README lists [${listed_files}], the package holds [${files}]")
endif()

# Every file of the package that the README names by its folder.
string(REGEX MATCHALL "C:\\\\Tools\\\\rynapi\\\\[A-Za-z0-9_.\\\\]+" named "${readme}")
list(REMOVE_DUPLICATES named)
foreach(path IN LISTS named)
  string(REGEX REPLACE "^C:\\\\Tools\\\\rynapi\\\\" "" relative "${path}")
  string(REPLACE "\\" "/" relative "${relative}")
  if(NOT EXISTS ${package}/${relative})
    message(SEND_ERROR "the README names ${path}, which the package does not hold")
  endif()
endforeach()

# The README's C++ command, with this build's compiler for g++ and the folders as Linux
# sees them; the program it writes is run by the test.
string(REGEX MATCH "\ng\\+\\+ [^\n]*" command "${readme}")
if(NOT command)
  message(FATAL_ERROR "the README has no g++ command")
endif()
string(STRIP "${command}" command)
string(REPLACE "C:\\Tools\\rynapi\\" "${package}/" command "${command}")
string(REPLACE "\\" "/" command "${command}")
separate_arguments(arguments UNIX_COMMAND "${command}")
list(POP_FRONT arguments)  # g++
file(MAKE_DIRECTORY ${PREFIX}/drive_c/work)
execute_process(COMMAND ${CXX} ${arguments}
  WORKING_DIRECTORY ${PREFIX}/drive_c/work RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "the README's C++ command fails:\n${command}\n${errors}")
endif()
