# The packages of the next version, made as a release makes them: a tree of its own,
# configured from the same sources with the version knob (-DRYNAPI_VERSION), only the
# packages built there (the x64 and x86 builds, no tests, no ARM64 tree). Both packages
# are copied into OUTPUT_DIR and the tree goes; installer_test.sh installs them over this
# tree's.
#   cmake -DSOURCE_DIR=... -DTREE=... -DOUTPUT_DIR=... -DTOOLCHAIN_FILE=... -DBUILD_TYPE=...
#         -DVERSION=<next version> -P next_version_packages.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${TREE} ${OUTPUT_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${TREE}
          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          -DRYNAPI_VERSION=${VERSION}
          -DRYNAPI_BUILD_TESTS=OFF -DRYNAPI_WITH_X86=ON -DRYNAPI_WITH_ARM64=OFF
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the tree of version ${VERSION} failed:\n${log}")
endif()
# As many jobs as the test run was given (scripts/test.sh exports JOBS), else the cores.
if(DEFINED ENV{JOBS})
  set(jobs $ENV{JOBS})
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} -j ${jobs} --target rynapi_installer
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the packages of version ${VERSION} failed:\n${log}")
endif()
foreach(name rynapi-${VERSION}-x64.msi rynapi-${VERSION}-x64-user.msi)
  if(NOT EXISTS ${TREE}/installer/${name})
    message(FATAL_ERROR "the tree of version ${VERSION} made no ${name}")
  endif()
  file(COPY ${TREE}/installer/${name} DESTINATION ${OUTPUT_DIR})
endforeach()
file(REMOVE_RECURSE ${TREE})
