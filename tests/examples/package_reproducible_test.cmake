# Two builds of one commit give the same package, byte for byte: this tree's ZIP against
# the ZIP of a second tree made afresh from the same sources with the same toolchain,
# build type and options (only the targets the package holds are built there), and the
# files that `cmake --install` gives against the ZIP's.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DTOOLCHAIN_FILE=... -DBUILD_TYPE=...
#         -DWITH_X86=... -DWITH_ARM64=... -DWARNINGS_AS_ERRORS=... -DVERSION=...
#         -P package_reproducible_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/ScratchTree.cmake)

find_program(UNZIP unzip REQUIRED)
file(REMOVE_RECURSE ${SCRATCH})

# cpack of a tree into a folder of the test's own (several tests make packages at once).
function(make_package tree out)
  execute_process(
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${tree}/CPackConfig.cmake -B ${out}/staging
            -D CPACK_OUTPUT_FILE_PREFIX=${out}
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack of ${tree} failed:\n${log}")
  endif()
endfunction()

function(unpack zip folder)
  execute_process(COMMAND ${UNZIP} -q ${zip} -d ${folder} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${zip}")
  endif()
endfunction()

# The files of two folders that differ, or that only one of them has.
function(compare_folders a b out)
  file(GLOB_RECURSE files_a RELATIVE ${a} ${a}/*)
  file(GLOB_RECURSE files_b RELATIVE ${b} ${b}/*)
  set(files ${files_a} ${files_b})
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(differ "")
  foreach(file IN LISTS files)
    if(NOT EXISTS ${a}/${file} OR NOT EXISTS ${b}/${file})
      list(APPEND differ "${file} (in one only)")
    else()
      file(SHA256 ${a}/${file} sum_a)
      file(SHA256 ${b}/${file} sum_b)
      if(NOT sum_a STREQUAL sum_b)
        list(APPEND differ ${file})
      endif()
    endif()
  endforeach()
  set(${out} "${differ}" PARENT_SCOPE)
endfunction()

make_package(${BUILD_DIR} ${SCRATCH}/first)
file(GLOB first_zip ${SCRATCH}/first/*.zip)

set(second_tree ${SCRATCH}/second-tree)
set(targets rynapi rynctl)
if(WITH_X86)
  list(APPEND targets rynapi_x86)
endif()
if(WITH_ARM64)
  list(APPEND targets rynapi_arm64)
endif()
rynapi_scratch_tree(${second_tree} "the second tree"
  TARGETS ${targets}
  OPTIONS -DRYNAPI_BUILD_TESTS=OFF -DRYNAPI_WITH_X86=${WITH_X86} -DRYNAPI_WITH_ARM64=${WITH_ARM64}
          -DRYNAPI_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS} -DRYNAPI_VERSION=${VERSION})
make_package(${second_tree} ${SCRATCH}/second)
file(GLOB second_zip ${SCRATCH}/second/*.zip)

get_filename_component(first_name ${first_zip} NAME)
get_filename_component(second_name ${second_zip} NAME)
if(NOT first_name STREQUAL second_name)
  message(SEND_ERROR "the packages are named ${first_name} and ${second_name}")
endif()
file(SHA256 ${first_zip} first_sum)
file(SHA256 ${second_zip} second_sum)
if(NOT first_sum STREQUAL second_sum)
  unpack(${first_zip} ${SCRATCH}/first/unpacked)
  unpack(${second_zip} ${SCRATCH}/second/unpacked)
  compare_folders(${SCRATCH}/first/unpacked ${SCRATCH}/second/unpacked differ)
  message(SEND_ERROR "the two builds' ZIPs differ; the files that differ: [${differ}]")
endif()

# What cmake --install gives is what the ZIP holds.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/installed
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
unpack(${first_zip} ${SCRATCH}/zip-contents)
compare_folders(${SCRATCH}/installed ${SCRATCH}/zip-contents differ)
if(differ)
  message(SEND_ERROR "cmake --install and the ZIP give different files: [${differ}]")
endif()

# The second tree is a build of its own only for this comparison.
file(REMOVE_RECURSE ${second_tree})
