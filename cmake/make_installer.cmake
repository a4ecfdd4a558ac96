# Builds the Windows Installer packages from staged files: signs the staged binaries when
# a certificate and key are given, runs wixl for each scope (with the ARM64 build where
# the staged files have arm64/), and signs the packages.
#   cmake -DSTAGE=<staged files> -DSOURCE=<installer/rynapi.wxs>
#         -DHARVEST_DIR=<registry64.wxi and registry32.wxi> -DOUTPUT_DIR=<folder>
#         -DVERSION=<x.y.z[.w]> -DWIXL=<wixl> [-DOSSLSIGNCODE=<osslsigncode>]
#         [-DSIGN_CERT=<file>] [-DSIGN_KEY=<file>] [-DSIGN_TIMESTAMP_URL=<url>]
#         [-DSCOPES=perMachine;perUser] -P make_installer.cmake
# Writes <OUTPUT_DIR>/rynapi-<VERSION>-x64.msi (per machine) and -x64-user.msi (per user).
# SIGN_CERT, SIGN_KEY and SIGN_TIMESTAMP_URL fall back on the environment variables
# RYNAPI_SIGN_CERT, RYNAPI_SIGN_KEY and RYNAPI_SIGN_TIMESTAMP_URL; the key's password is
# read from RYNAPI_SIGN_PASSWORD alone and reaches osslsigncode through a file that only
# this user may read, removed as soon as the signing is done.
cmake_minimum_required(VERSION 3.25)
foreach(file registry64.wxi registry32.wxi)
  if(NOT EXISTS "${HARVEST_DIR}/${file}")
    message(FATAL_ERROR "no harvested registry rows: '${HARVEST_DIR}/${file}' (cmake/harvest_registration.sh)")
  endif()
endforeach()

foreach(setting SIGN_CERT SIGN_KEY SIGN_TIMESTAMP_URL)
  if("${${setting}}" STREQUAL "" AND DEFINED ENV{RYNAPI_${setting}})
    set(${setting} "$ENV{RYNAPI_${setting}}")
  endif()
endforeach()
if(NOT SCOPES)
  set(SCOPES perMachine perUser)
endif()

set(signing OFF)
if(NOT "${SIGN_CERT}" STREQUAL "" OR NOT "${SIGN_KEY}" STREQUAL "")
  if("${SIGN_CERT}" STREQUAL "" OR "${SIGN_KEY}" STREQUAL "")
    message(FATAL_ERROR "signing needs both a certificate (RYNAPI_SIGN_CERT) and its key (RYNAPI_SIGN_KEY)")
  endif()
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "signing needs osslsigncode (Debian package osslsigncode)")
  endif()
  set(signing ON)
endif()

set(password_dir ${OUTPUT_DIR}/signing)
set(password_file ${password_dir}/password)
function(forget_password)
  file(REMOVE_RECURSE ${password_dir})
endfunction()

# sign_files(<file>...): an Authenticode signature on each file, in place.
function(sign_files)
  set(options -certs ${SIGN_CERT} -key ${SIGN_KEY} -h sha256 -n rynapi)
  if(DEFINED ENV{RYNAPI_SIGN_PASSWORD})
    list(APPEND options -readpass ${password_file})
  endif()
  if(NOT "${SIGN_TIMESTAMP_URL}" STREQUAL "")
    list(APPEND options -ts ${SIGN_TIMESTAMP_URL})
  endif()
  foreach(file IN LISTS ARGN)
    file(REMOVE ${file}.signed)
    execute_process(COMMAND ${OSSLSIGNCODE} sign ${options} -in ${file} -out ${file}.signed
      OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      forget_password()
      message(FATAL_ERROR "osslsigncode could not sign ${file} (${rc}):\n${out}")
    endif()
    file(RENAME ${file}.signed ${file})
  endforeach()
endfunction()

if(signing AND DEFINED ENV{RYNAPI_SIGN_PASSWORD})
  # The folder and the file are the user's alone before the password is written.
  forget_password()
  file(MAKE_DIRECTORY ${password_dir})
  file(CHMOD ${password_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(TOUCH ${password_file})
  file(CHMOD ${password_file} PERMISSIONS OWNER_READ OWNER_WRITE)
  file(WRITE ${password_file} "$ENV{RYNAPI_SIGN_PASSWORD}")
endif()

# The ARM64 build goes in where the staged files hold it (an x86-64 tree with its ARM64
# tree).
set(arm64_files "")
set(with_arm64 no)
if(EXISTS ${STAGE}/arm64/rynapi.dll)
  set(arm64_files ${STAGE}/arm64/rynapi.dll ${STAGE}/arm64/rynctl.exe)
  set(with_arm64 yes)
  find_program(MSIBUILD NAMES msibuild REQUIRED)
endif()

if(signing)
  sign_files(${STAGE}/x64/rynapi.dll ${STAGE}/x64/rynctl.exe ${STAGE}/x86/rynapi.dll ${arm64_files})
endif()

# Each machine gets the 64-bit build of its own architecture: conditions, which wixl
# cannot write, set in the package by msitools' msibuild.
#   condition(<msi> <table> <key column> <row> <condition>)
function(condition msi table column row condition)
  execute_process(
    COMMAND ${MSIBUILD} ${msi} -q "UPDATE `${table}` SET `Condition` = '${condition}' WHERE `${column}` = '${row}'"
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    forget_password()
    message(FATAL_ERROR "msibuild could not set the condition of ${row} in ${table} (${rc}):\n${out}")
  endif()
endfunction()

# What a machine gets installed, in KiB, for Add/Remove Programs: every staged file but the
# 64-bit build of the other machine type (an x86-64 machine gets x64/, an ARM64 one
# arm64/) and the x86 rynctl, which is the ZIP's, for 32-bit Windows.
function(staged_size_kib out_x64 out_arm64)
  file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
  set(common 0)
  set(x64 0)
  set(arm64 0)
  foreach(file IN LISTS files)
    file(SIZE ${STAGE}/${file} size)
    if(file STREQUAL "x86/rynctl.exe")
      continue()
    elseif(file MATCHES "^x64/")
      math(EXPR x64 "${x64} + ${size}")
    elseif(file MATCHES "^arm64/")
      math(EXPR arm64 "${arm64} + ${size}")
    else()
      math(EXPR common "${common} + ${size}")
    endif()
  endforeach()
  math(EXPR kib "(${common} + ${x64} + 1023) / 1024")
  set(${out_x64} ${kib} PARENT_SCOPE)
  math(EXPR kib "(${common} + ${arm64} + 1023) / 1024")
  set(${out_arm64} ${kib} PARENT_SCOPE)
endfunction()
staged_size_kib(size_kib size_kib_arm64)

# The first version that the upgrade row leaves alone: the first three fields of this
# one with the third raised (installer/rynapi.wxs, "Versions").
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "the version ${VERSION} has no three fields")
endif()
math(EXPR next_build "${CMAKE_MATCH_3} + 1")
set(upgrade_below ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_build})

file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(scope IN LISTS SCOPES)
  if(scope STREQUAL perUser)
    set(msi ${OUTPUT_DIR}/rynapi-${VERSION}-x64-user.msi)
  else()
    set(msi ${OUTPUT_DIR}/rynapi-${VERSION}-x64.msi)
  endif()
  # wixl takes the files' Source paths relative to its working folder.
  get_filename_component(source_dir ${SOURCE} DIRECTORY)
  execute_process(COMMAND ${WIXL} -a x64 -D Version=${VERSION} -D Scope=${scope} -D WithArm64=${with_arm64}
                          -D SizeKiB=${size_kib} -D SizeKiBArm64=${size_kib_arm64} -D UpgradeBelow=${upgrade_below}
                          -I ${source_dir} -I ${HARVEST_DIR} -o ${msi} ${SOURCE}
    WORKING_DIRECTORY ${STAGE}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    forget_password()
    message(FATAL_ERROR "wixl failed on ${scope} (${rc}):\n${out}")
  endif()
  if(with_arm64)
    foreach(component Server64 Tools64)
      condition(${msi} Component Component ${component} "MACHINEARCHITECTURE <> \"ARM64\"")
    endforeach()
    foreach(component ServerArm64 ToolsArm64)
      condition(${msi} Component Component ${component} "MACHINEARCHITECTURE = \"ARM64\"")
    endforeach()
    # An ARM64 machine's size counts its own 64-bit build.
    condition(${msi} InstallExecuteSequence Action SetArm64Size "MACHINEARCHITECTURE = \"ARM64\"")
  endif()
  if(signing)
    sign_files(${msi})
  endif()
endforeach()
forget_password()
