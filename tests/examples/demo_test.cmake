# Runs scripts/demo.sh twice, as the README tells a user to, and checks what it prints:
# the first run makes its Wine prefix, the second reuses it; both list the prefix's two
# endpoints (ALSA's null device), print the default capture endpoint's identifier, and
# switch its noise reduction on and off through "rynctl ... default" and through the
# VBScript example given that identifier, the same one in both runs, and (WITH_X86)
# through the VBScript example under the 32-bit cscript, read back by rynctl; neither run
# shows a diagnostic of ALSA or Wine.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DPREFIX=... -DWITH_X86=... -P demo_test.cmake
cmake_minimum_required(VERSION 3.25)

# The filter that keeps ALSA's and Wine's own diagnostics off the demo's output, on a
# fixture of the lines they write, between lines of the programs' own.
execute_process(COMMAND ${SOURCE_DIR}/scripts/drop-platform-diagnostics.sh
  INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/platform_diagnostics.txt
  OUTPUT_VARIABLE kept RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT kept STREQUAL "rynctl: cannot list the audio endpoints: 0x80004005 Call failed.\nwine64: not an ALSA line\non\n")
  message(SEND_ERROR "scripts/drop-platform-diagnostics.sh kept:\n${kept}")
endif()
set(diagnostic "(^|\n)    (ALSA lib |[0-9a-f][0-9a-f][0-9a-f][0-9a-f]:(fixme|err|warn|trace):|wine: |wineserver: )")

file(REMOVE_RECURSE ${PREFIX})
set(ENV{RYNAPI_DEMO_BUILD_DIR} ${BUILD_DIR})
set(ENV{RYNAPI_DEMO_PREFIX} ${PREFIX})

set(guid "\\{[0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+\\}")  # CMake's expressions have no counts
set(all_roles "  \\[default: console, multimedia, communications\\]")

foreach(run first second)
  execute_process(COMMAND ${SOURCE_DIR}/scripts/demo.sh
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  message("--- ${run} run of scripts/demo.sh:\n${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${run} run of scripts/demo.sh failed (${rc})")
  endif()

  if(NOT out MATCHES "==> rynctl id default\n    (\\{0\\.0\\.1\\.00000000\\}\\.${guid})\n")
    message(FATAL_ERROR "the ${run} run printed no identifier of a capture endpoint after rynctl id default")
  endif()
  set(found ${CMAKE_MATCH_1})
  if(run STREQUAL first)
    set(first_id ${found})
  elseif(NOT found STREQUAL first_id)
    message(SEND_ERROR "the second run's default capture endpoint ${found} is not the first run's ${first_id}")
  endif()
  string(REGEX REPLACE "([][.{}()+*?^$|\\\\])" "\\\\\\1" id "${found}")

  if(run STREQUAL first)
    set(expected "==> Wine prefix [^\n]*\n    made it\n")
  else()
    set(expected "==> Wine prefix [^\n]*\n    reusing it\n")
  endif()
  list(APPEND expected
    "==> Register the endpoint store: regsvr32 rynstore.dll[^\n]*\n    regsvr32: Successfully registered DLL '[^']*rynstore.dll'\n"
    "==> Register rynapi.dll: regsvr32 rynapi.dll[^\n]*\n    regsvr32: Successfully registered DLL '[^']*rynapi.dll'\n"
    "==> rynctl list\n(    [^\n]*\n)*    capture  active      ${id}  In: default${all_roles}\n"
    "==> rynctl list\n(    [^\n]*\n)*    render   active      \\{0\\.0\\.0\\.00000000\\}\\.${guid}  Out: default${all_roles}\n"
    "==> rynctl enable default\n    on\n"
    "==> rynctl status default\n    on\n"
    "==> rynctl disable default\n    off\n"
    "==> rynctl status default\n    off\n"
    "==> cscript inbound_nr.vbs ${id} on\n    on\n"
    "==> cscript inbound_nr.vbs ${id}\n    on\n"
    "==> cscript inbound_nr.vbs ${id} off\n    off\n"
    "==> cscript inbound_nr.vbs ${id}\n    off\n")
  if(WITH_X86)
    list(APPEND expected
      "==> Register the x86 builds for 32-bit clients: SysWOW64[^\n]*\n    regsvr32: Successfully registered DLL '[^']*x86[^']*rynstore.dll'\n    regsvr32: Successfully registered DLL '[^']*x86[^']*rynapi.dll'\n"
      "==> 32-bit cscript inbound_nr.vbs ${id} on\n    on\n\n==> rynctl status default [^\n]*\n    on\n"
      "==> 32-bit cscript inbound_nr.vbs ${id} off\n    off\n\n==> rynctl status default [^\n]*\n    off\n")
  endif()
  list(APPEND expected
    "==> Done: inbound noise reduction of the default capture endpoint ${id} switched on and off through rynctl and VBScript\n$")
  if(out MATCHES "${diagnostic}")
    message(SEND_ERROR "the ${run} run printed a diagnostic of ALSA or Wine")
  endif()
  foreach(pattern IN LISTS expected)
    if(NOT out MATCHES "${pattern}")
      message(SEND_ERROR "the ${run} run did not print the lines matching:\n${pattern}")
    endif()
  endforeach()
endforeach()
