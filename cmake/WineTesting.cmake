# Runs the Windows test programs under Wine, each build tree in Wine prefixes of its own.
#
# Every prefix of a tree is a copy of the tree's template (<tree>/wine-prefix-template,
# made by wineboot once per test run by the fixture "WineTemplate" and removed after the
# run unless RYNAPI_KEEP_WINE_TEMPLATE is set): registry files copied, the rest
# hard-linked (wine-run.sh). The tree's own prefix, <tree>/wine-prefix, is made afresh
# by the fixture "WinePrefix", which every Wine test requires, so a test never touches
# a user's own prefix; tests that need a prefix of their own get one the same way
# (rynapi_add_wine_prefix). A prefix is removed once its tests are done, unless one of
# them failed: that one says where the prefix stays, until the test command's next
# passing run of the tree removes what earlier runs left (wine-run.sh --sweep). Programs run through wine-run.sh,
# which sets the prefix; tests that look at windows need the display that
# scripts/test.sh gives the whole run.
#
# The prefix is always a 64-bit one, made by the wine64 loader, in which 32-bit programs
# run under WoW64 beside the 64-bit ones. An x86 tree runs its programs through the
# `wine` loader (Wine's 32-bit side), an x86-64 tree through wine64.

include(WineRun)

add_test(NAME wine_prefix_template COMMAND ${RYNAPI_WINE_RUN} --make-template)
set_tests_properties(wine_prefix_template PROPERTIES FIXTURES_SETUP WineTemplate TIMEOUT 300)
add_test(NAME wine_prefix_template_removal COMMAND ${RYNAPI_WINE_RUN} --remove-template)
set_tests_properties(wine_prefix_template_removal PROPERTIES FIXTURES_CLEANUP WineTemplate)

# rynapi_add_wine_prefix(<fixture> <prefix> [NAME <test name>] [NOT_FROM_TEMPLATE])
# The fixture of a Wine prefix: the test <name> (default: the fixture's name in lower case)
# makes <prefix> afresh from the template before the tests that require <fixture>, and
# <name>_removal removes it after them unless one of them failed (wine-run.sh --test
# notes that). NOT_FROM_TEMPLATE: a test makes the prefix itself; only the removal is
# added.
function(rynapi_add_wine_prefix fixture prefix)
  cmake_parse_arguments(P "NOT_FROM_TEMPLATE" "NAME" "" ${ARGN})
  if(NOT P_NAME)
    string(TOLOWER ${fixture} P_NAME)
  endif()
  if(NOT P_NOT_FROM_TEMPLATE)
    add_test(NAME ${P_NAME} COMMAND ${RYNAPI_WINE_RUN} --make-prefix)
    set_tests_properties(${P_NAME} PROPERTIES
      FIXTURES_SETUP ${fixture} FIXTURES_REQUIRED WineTemplate TIMEOUT 300
      ENVIRONMENT RYNAPI_WINEPREFIX=${prefix})
  endif()
  add_test(NAME ${P_NAME}_removal COMMAND ${RYNAPI_WINE_RUN} --remove-prefix)
  set_tests_properties(${P_NAME}_removal PROPERTIES
    FIXTURES_CLEANUP ${fixture} ENVIRONMENT RYNAPI_WINEPREFIX=${prefix})
endfunction()

rynapi_add_wine_prefix(WinePrefix ${RYNAPI_WINEPREFIX} NAME wine_prefix)

# rynapi_add_wine_test(NAME <name> COMMAND <target-or-program> [args...]
#                      [XVFB | NO_DISPLAY] [TIMEOUT <s>] [ENVIRONMENT <VAR=value>...]
#                      [OWN_PREFIX | RUN_SERIAL])
# Adds a test that runs a Windows program in the build tree's prefix (or the one that
# RYNAPI_WINEPREFIX in ENVIRONMENT names). XVFB gives it a virtual display, for tests
# that show and read real windows; NO_DISPLAY runs it without one. OWN_PREFIX gives it
# a prefix of its own, <name>-wine-prefix beside its program: for a test that writes
# what others of the tree's prefix read (machine-wide classes) or that watches every box
# of its prefix's desktop, so that it need not run alone.
function(rynapi_add_wine_test)
  cmake_parse_arguments(T "XVFB;NO_DISPLAY;OWN_PREFIX;RUN_SERIAL" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  list(POP_FRONT T_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(display "")
  if(T_XVFB)
    set(display --xvfb)
  elseif(T_NO_DISPLAY)
    set(display --no-display)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${RYNAPI_WINE_RUN} --test ${display} ${program} ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(fixture WinePrefix)
  if(T_OWN_PREFIX)
    set(fixture ${T_NAME}_prefix)
    set(prefix ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-wine-prefix)
    rynapi_add_wine_prefix(${fixture} ${prefix} NAME ${T_NAME}_prefix)
    list(APPEND T_ENVIRONMENT RYNAPI_WINEPREFIX=${prefix})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED ${fixture}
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
