# Installs the build tree into a scratch folder, as `cmake --install` and the CPack ZIP
# do, and checks what a user and a client developer get: exactly the listed files (the
# x86 DLL and rynctl too where the tree builds them: WITH_X86; the ARM64 files: WITH_ARM64), the
# binaries stripped and of their machine type, and a header set from which the C++ example builds with nothing else. (What
# the binaries import is checked on the build trees' files.)
# It also checks that no file names a folder of the build machine, that the README is the
# users', and that rynapi.h finds automation_base.h beside itself.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DCXX=... -DOBJDUMP=... -DNM=... -DWITH_X86=...
#         [-DWITH_ARM64=ON -DLLVM_OBJDUMP=... -DLLVM_NM=...] -P package_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/root
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

file(GLOB_RECURSE installed RELATIVE ${SCRATCH}/root ${SCRATCH}/root/*)
list(SORT installed)
set(binaries x64/rynapi.dll x64/rynctl.exe)
if(WITH_X86)
  list(APPEND binaries x86/rynapi.dll x86/rynctl.exe)
endif()
if(WITH_ARM64)
  list(APPEND binaries arm64/rynapi.dll arm64/rynctl.exe)
endif()
set(expected LICENSE README.md ${binaries}
  examples/early_bound_client.cpp examples/inbound_nr.vbs
  include/automation_base.h include/automation_base.idl include/rynapi.h include/rynapi.idl include/rynapi_i.c)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(SEND_ERROR "installed [${installed}], expected [${expected}]")
endif()

foreach(binary IN LISTS binaries)
  # Each folder holds the machine type it is named for; binutils for x86-64 does not read
  # ARM64 modules, LLVM's tools do.
  set(objdump ${OBJDUMP})
  set(nm ${NM})
  if(binary MATCHES "^x86/")
    set(format pei-i386)
  elseif(binary STREQUAL "arm64/rynapi.dll")
    # One image for native ARM64, Arm64EC and emulated x64 programs.
    set(format coff-arm64x)
    set(objdump ${LLVM_OBJDUMP})
    set(nm ${LLVM_NM})
  elseif(binary MATCHES "^arm64/")
    set(format coff-arm64)
    set(objdump ${LLVM_OBJDUMP})
    set(nm ${LLVM_NM})
  else()
    set(format pei-x86-64)
  endif()
  execute_process(COMMAND ${objdump} -h ${SCRATCH}/root/${binary} OUTPUT_VARIABLE sections)
  execute_process(COMMAND ${nm} ${SCRATCH}/root/${binary} OUTPUT_VARIABLE symbols ERROR_VARIABLE symbols)
  if(sections MATCHES "\\.debug_" OR NOT symbols MATCHES "no symbols")
    message(SEND_ERROR "${binary} is not stripped")
  endif()
  if(NOT sections MATCHES "file format ${format}")
    message(SEND_ERROR "${binary} is not ${format}")
  endif()
endforeach()

# No file names a folder of the build machine (widl's comments once named the IDL's path).
foreach(file IN LISTS installed)
  file(STRINGS ${SCRATCH}/root/${file} lines REGEX "${SOURCE_DIR}|${BUILD_DIR}")
  if(lines)
    message(SEND_ERROR "${file} names a folder of the build machine: ${lines}")
  endif()
endforeach()

# The README is the users' one, whose commands name the folder the package is unpacked in.
file(READ ${SCRATCH}/root/README.md readme)
if(NOT readme MATCHES "C:\\\\Tools\\\\rynapi\\\\x64\\\\rynctl.exe list")
  message(SEND_ERROR "README.md is not the users' README (package/README.md)")
endif()

# rynapi.h finds what it includes beside itself: a client that includes it by its path
# compiles without any -I.
file(WRITE ${SCRATCH}/by_path.cpp "#include \"root/include/rynapi.h\"\nconst IID* piid = &IID_IRynAPI;\n")
execute_process(
  COMMAND ${CXX} -std=c++17 -c by_path.cpp -o by_path.o
  WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "a client that includes rynapi.h by its path does not compile:\n${errors}")
endif()

execute_process(
  COMMAND ${CXX} -std=c++17 -municode -static -DUNICODE -D_UNICODE -I${SCRATCH}/root/include
          ${SCRATCH}/root/examples/early_bound_client.cpp ${SCRATCH}/root/include/rynapi_i.c
          -lole32 -loleaut32 -luuid -o ${SCRATCH}/early_bound_client.exe
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "the C++ example does not build from the installed headers:\n${errors}")
endif()
