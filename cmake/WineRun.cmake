# How this tree runs its Windows programs: the Wine loaders and server found, and
# <tree>/wine-run.sh (cmake/wine-run.sh.in), which runs a program in a prefix of the
# tree's own. Included by WineTesting.cmake for the tests and by Installer.cmake, whose
# build runs the registration under Wine (cmake/harvest_registration.sh).
include_guard(GLOBAL)

# An ARM64 tree runs its programs under Debian 13's arm64 Wine through qemu-user
# instead (Arm64WineTesting.cmake, which sets the loaders and RYNAPI_ARM64_WINE_ROOT).
set(RYNAPI_ARM64_WINE_ROOT "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|ARM64EC)$")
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
endif()

set(RYNAPI_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix of this build tree")
set(RYNAPI_WINE_TEMPLATE "${CMAKE_BINARY_DIR}/wine-prefix-template" CACHE PATH
    "The prefix of this build tree that its other prefixes are copied from")

# The ALSA configuration of this tree's Wine processes (wine-run.sh): ALSA's null device
# as the default, so that Wine's endpoint enumerator lists one render and one capture
# endpoint whatever sound hardware the machine has.
set(RYNAPI_ALSA_CONFIG ${CMAKE_BINARY_DIR}/wine-alsa.conf)
file(WRITE ${RYNAPI_ALSA_CONFIG} "pcm.!default { type null }\n")

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(RYNAPI_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RYNAPI_WINE_RUN})
