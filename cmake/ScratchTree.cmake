# For scripts run with `cmake -P`: rynapi_scratch_tree(<tree> <what> TARGETS <target>...
# OPTIONS <cache option>...) configures a build tree of its own from SOURCE_DIR with
# TOOLCHAIN_FILE and BUILD_TYPE plus the given options, then builds the given targets
# there. A failing step stops the script with the step's output; <what> names the tree in
# that message.
function(rynapi_scratch_tree tree what)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "TARGETS;OPTIONS")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${tree}
            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            ${arg_OPTIONS}
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${what} failed:\n${log}")
  endif()
  # As many jobs as the test run was given (scripts/test.sh exports JOBS), else the cores.
  if(DEFINED ENV{JOBS})
    set(jobs $ENV{JOBS})
  else()
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} -j ${jobs} --target ${arg_TARGETS}
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building ${what} failed:\n${log}")
  endif()
endfunction()
