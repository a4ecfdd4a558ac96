# Runs scripts/demo.sh twice, as the README tells a user to, and checks what it prints:
# the first run makes its Wine prefix and the default endpoint, the second reuses them,
# and both switch noise reduction on and off through rynctl and the VBScript example, and
# (WITH_X86) through the VBScript example under the 32-bit cscript, read back by rynctl.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DPREFIX=... -DWITH_X86=... -P demo_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
set(ENV{RYNAPI_DEMO_BUILD_DIR} ${BUILD_DIR})
set(ENV{RYNAPI_DEMO_PREFIX} ${PREFIX})
unset(ENV{RYNAPI_DEMO_ENDPOINT})

set(id "\\{0\\.0\\.1\\.00000000\\}\\.\\{rynapi-demo\\}")
set(common_steps
  "==> Register the endpoint store: regsvr32 rynstore.dll[^\n]*\n    regsvr32: Successfully registered DLL '[^']*rynstore.dll'\n"
  "==> Register rynapi.dll: regsvr32 rynapi.dll[^\n]*\n    regsvr32: Successfully registered DLL '[^']*rynapi.dll'\n"
  "==> rynctl enable ${id}\n    on\n"
  "==> rynctl status ${id}\n    on\n"
  "==> rynctl disable ${id}\n    off\n"
  "==> rynctl status ${id}\n    off\n"
  "==> cscript inbound_nr.vbs ${id} on\n    on\n"
  "==> cscript inbound_nr.vbs ${id}\n    on\n"
  "==> cscript inbound_nr.vbs ${id} off\n    off\n"
  "==> cscript inbound_nr.vbs ${id}\n    off\n")
if(WITH_X86)
  list(APPEND common_steps
    "==> Register the x86 builds for 32-bit clients: SysWOW64[^\n]*\n    regsvr32: Successfully registered DLL '[^']*x86[^']*rynstore.dll'\n    regsvr32: Successfully registered DLL '[^']*x86[^']*rynapi.dll'\n"
    "==> 32-bit cscript inbound_nr.vbs ${id} on\n    on\n\n==> rynctl status ${id} [^\n]*\n    on\n"
    "==> 32-bit cscript inbound_nr.vbs ${id} off\n    off\n\n==> rynctl status ${id} [^\n]*\n    off\n")
endif()
list(APPEND common_steps
  "==> Done: inbound noise reduction of ${id} switched on and off through rynctl and VBScript\n$")

foreach(run first second)
  execute_process(COMMAND ${SOURCE_DIR}/scripts/demo.sh
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  message("--- ${run} run of scripts/demo.sh:\n${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${run} run of scripts/demo.sh failed (${rc})")
  endif()
  if(run STREQUAL first)
    set(expected "==> Wine prefix [^\n]*\n    made it\n"
                 "==> Default endpoint ${id} in the store\n    added endpoint ${id}\n")
  else()
    set(expected "==> Wine prefix [^\n]*\n    reusing it\n"
                 "==> Default endpoint ${id} in the store\n    already there\n")
  endif()
  foreach(pattern IN LISTS expected common_steps)
    if(NOT out MATCHES "${pattern}")
      message(SEND_ERROR "the ${run} run did not print the lines matching:\n${pattern}")
    endif()
  endforeach()
endforeach()
