# The Windows Installer packages, built with every x86-64 tree that has its x86 tree
# (they carry both builds), by Debian's wixl (package wixl) from installer/rynapi.wxs:
#   <build>/installer/rynapi-<version>-x64.msi        per machine
#   <build>/installer/rynapi-<version>-x64-user.msi   per user
# Target rynapi_installer (part of the normal build) stages what `cmake --install` gives
# into <build>/installer/stage (optimised and stripped as in the ZIP), signs the staged
# binaries and the packages when a certificate and key are given, and runs wixl:
# cmake/make_installer.cmake. The packages' registry rows are harvested first from what
# the built DLLs' own registration writes under Wine (cmake/harvest_registration.sh, into
# <build>/installer/harvest), so the build of the packages needs Wine with its 32-bit side.
#
# Signing (off unless both are given): RYNAPI_SIGN_CERT and RYNAPI_SIGN_KEY, CMake options
# or environment variables of the same names, name a certificate file and its private key
# (PEM or DER, as osslsigncode reads them); RYNAPI_SIGN_TIMESTAMP_URL adds a timestamp. A
# key's password comes only from the environment variable RYNAPI_SIGN_PASSWORD, read at
# build time and handed to osslsigncode in a file that only the user can read, never on a
# command line. No key belongs in the repository.

if(NOT RYNAPI_WITH_X86)
  message(STATUS "Installer: no x86 tree (RYNAPI_WITH_X86 is off), so no Windows Installer package")
  return()
endif()
find_program(RYNAPI_WIXL NAMES wixl)
if(NOT RYNAPI_WIXL)
  message(STATUS "Installer: wixl not found (Debian package wixl), so no Windows Installer package")
  return()
endif()
find_program(RYNAPI_OSSLSIGNCODE NAMES osslsigncode)
find_program(RYNAPI_HARVEST_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
if(NOT RYNAPI_HARVEST_WINE)
  message(STATUS "Installer: Wine not found (Debian packages wine64 and wine32), so no Windows Installer package")
  return()
endif()
include(WineRun)

set(RYNAPI_SIGN_CERT "" CACHE FILEPATH "Certificate that signs the binaries and the installer packages (or the environment variable)")
set(RYNAPI_SIGN_KEY "" CACHE FILEPATH "The certificate's private key (or the environment variable); its password only in the environment variable RYNAPI_SIGN_PASSWORD")
set(RYNAPI_SIGN_TIMESTAMP_URL "" CACHE STRING "Timestamp server for the signatures (or the environment variable)")

set(RYNAPI_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer)
set(RYNAPI_INSTALLER_SOURCE ${PROJECT_SOURCE_DIR}/installer/rynapi.wxs)
set(RYNAPI_INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_installer.cmake)
set(RYNAPI_MACHINE_MSI ${RYNAPI_INSTALLER_DIR}/rynapi-${PROJECT_VERSION}-x64.msi)
set(RYNAPI_USER_MSI ${RYNAPI_INSTALLER_DIR}/rynapi-${PROJECT_VERSION}-x64-user.msi)
set(RYNAPI_HARVEST_DIR ${RYNAPI_INSTALLER_DIR}/harvest)

# The registry rows, harvested again whenever either build changes. A tree with tests
# keeps the template prefix that the harvest makes, for its tests.
if(RYNAPI_BUILD_TESTS)
  set(keep_template keep-template)
else()
  set(keep_template "")
endif()
add_custom_command(
  OUTPUT ${RYNAPI_HARVEST_DIR}/registry64.wxi ${RYNAPI_HARVEST_DIR}/registry32.wxi
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/harvest_registration.sh ${RYNAPI_WINE_RUN}
          ${RYNAPI_INSTALLER_DIR}/harvest-work $<TARGET_FILE:rynapi> ${RYNAPI_X86_DLL}
          ${RYNAPI_HARVEST_DIR} ${keep_template}
  DEPENDS rynapi rynapi_x86 ${RYNAPI_X86_DLL} ${PROJECT_SOURCE_DIR}/cmake/harvest_registration.sh
  COMMENT "Harvest of the installer's registry rows from regsvr32 (x64 and x86) under Wine"
  VERBATIM)
add_custom_target(rynapi_registry_harvest
  DEPENDS ${RYNAPI_HARVEST_DIR}/registry64.wxi ${RYNAPI_HARVEST_DIR}/registry32.wxi)

add_custom_target(rynapi_installer ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RYNAPI_INSTALLER_DIR}/stage
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${RYNAPI_INSTALLER_DIR}/stage --component runtime
  COMMAND ${CMAKE_COMMAND}
          -DSTAGE=${RYNAPI_INSTALLER_DIR}/stage
          -DSOURCE=${RYNAPI_INSTALLER_SOURCE}
          -DHARVEST_DIR=${RYNAPI_HARVEST_DIR}
          -DOUTPUT_DIR=${RYNAPI_INSTALLER_DIR}
          -DVERSION=${PROJECT_VERSION}
          -DWIXL=${RYNAPI_WIXL}
          -DOSSLSIGNCODE=${RYNAPI_OSSLSIGNCODE}
          -DSIGN_CERT=${RYNAPI_SIGN_CERT}
          -DSIGN_KEY=${RYNAPI_SIGN_KEY}
          -DSIGN_TIMESTAMP_URL=${RYNAPI_SIGN_TIMESTAMP_URL}
          -P ${RYNAPI_INSTALLER_SCRIPT}
  BYPRODUCTS ${RYNAPI_MACHINE_MSI} ${RYNAPI_USER_MSI}
  COMMENT "wixl: rynapi-${PROJECT_VERSION}-x64.msi and rynapi-${PROJECT_VERSION}-x64-user.msi"
  VERBATIM)
# Everything that `cmake --install` copies.
add_dependencies(rynapi_installer rynapi rynctl rynapi_idl rynapi_x86 rynapi_registry_harvest)
if(RYNAPI_WITH_ARM64)
  add_dependencies(rynapi_installer rynapi_arm64)
endif()
