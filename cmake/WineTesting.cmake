# Runs the Windows test programs under Wine, each build tree in a Wine prefix of its own.
#
# The prefix lives in the build tree and is made on first use by the test fixture
# "wine_prefix"; every Wine test requires that fixture, so a test never touches a
# user's own prefix. Programs run through wine-run.sh, which sets the prefix; tests
# that look at windows need the display that scripts/test.sh gives the whole run.
#
# The prefix is always a 64-bit one, made by the wine64 loader, in which 32-bit programs
# run under WoW64 beside the 64-bit ones. An x86 tree runs its programs through the
# `wine` loader (Wine's 32-bit side), an x86-64 tree through wine64.

set(RYNAPI_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix of this build tree")

# The ALSA configuration of this tree's Wine processes (wine-run.sh): ALSA's null device
# as the default, so that Wine's endpoint enumerator lists one render and one capture
# endpoint whatever sound hardware the machine has.
set(RYNAPI_ALSA_CONFIG ${CMAKE_BINARY_DIR}/wine-alsa.conf)
file(WRITE ${RYNAPI_ALSA_CONFIG} "pcm.!default { type null }\n")

# An ARM64 tree runs its programs under arm64 Wine through qemu-user instead: its runner
# and prefix come from Arm64WineTesting.cmake, the rest is shared.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  include(Arm64WineTesting)
else()
find_program(RYNAPI_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(RYNAPI_WINE64 NAMES wine64 wine REQUIRED)
# Wine's 32-bit loader (package wine32); an x86-64 tree runs 32-bit programs as children.
find_program(RYNAPI_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  find_program(RYNAPI_WINE32 NAMES wine REQUIRED)
  set(RYNAPI_WINE ${RYNAPI_WINE32})
else()
  set(RYNAPI_WINE ${RYNAPI_WINE64})
endif()
find_program(RYNAPI_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(RYNAPI_WINESERVER NAMES wineserver REQUIRED)

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(RYNAPI_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${RYNAPI_WINE_RUN})

add_test(NAME wine_prefix COMMAND ${RYNAPI_WINE_RUN} --make-prefix)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP WinePrefix TIMEOUT 300)

# rynapi_add_wine_test(NAME <name> COMMAND <target-or-program> [args...]
#                      [XVFB] [TIMEOUT <s>] [ENVIRONMENT <VAR=value>...] [RUN_SERIAL])
# Adds a test that runs a Windows program in the build tree's prefix. XVFB gives it a
# virtual display, for tests that show and read real windows.
function(rynapi_add_wine_test)
  cmake_parse_arguments(T "XVFB;RUN_SERIAL" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  list(POP_FRONT T_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(display "")
  if(T_XVFB)
    set(display --xvfb)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${RYNAPI_WINE_RUN} ${display} ${program} ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED WinePrefix
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${T_ENVIRONMENT}"
    LABELS "${T_LABELS}")
  if(T_XVFB)
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77 LABELS "${T_LABELS};display")
  endif()
  if(T_RUN_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
