# What `cmake --install` and the CPack ZIP hold: the library of both bitnesses and rynctl
# for users, the interface definition and the C++ header for client developers, the
# examples, the users' README (package/README.md, whose commands name the folder the
# package is unpacked into) and LICENSE. The endpoint store is a development stand-in and
# is not installed. Two builds of one commit install the same bytes and write the same
# ZIP, rynapi-<version>-windows.zip (cmake/package_zip.cmake).
#
#   x64/rynapi.dll, x64/rynctl.exe                 optimised (Release) and stripped
#   x86/rynapi.dll, x86/rynctl.exe                 the same, from the x86 tree (X86Build.cmake),
#                                                  for 32-bit programs and 32-bit Windows
#   arm64/rynapi.dll, arm64/rynctl.exe             the same, from the ARM64 tree (Arm64Build.cmake)
#   include/rynapi.h, include/rynapi_i.c           the C++ interface and its GUIDs
#   include/automation_base.h                      included by rynapi.h
#   include/rynapi.idl, include/automation_base.idl
#   examples/early_bound_client.cpp, examples/inbound_nr.vbs
#   README.md (from package/), LICENSE

if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  message(STATUS "Packaging: CMAKE_BUILD_TYPE is '${CMAKE_BUILD_TYPE}'; the package is meant to be built as Release (preset 'release')")
endif()

set(rynapi_idl_dir ${PROJECT_SOURCE_DIR}/platform/apo/tools/rynapi/control)

# cpack (the package preset, and the package tests while the installer tests run) installs
# what is built and does not build again: "all" includes the Windows Installer packages,
# whose rebuild would replace them under tests that are installing them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS rynapi rynctl RUNTIME DESTINATION x64 COMPONENT runtime)
set(rynapi_stripped_binaries x64/rynapi.dll x64/rynctl.exe)
if(RYNAPI_WITH_X86)
  install(FILES ${RYNAPI_X86_DLL} ${RYNAPI_X86_RYNCTL_EXE} DESTINATION x86 COMPONENT runtime)
  list(APPEND rynapi_stripped_binaries x86/rynapi.dll x86/rynctl.exe)
endif()
set(rynapi_arm64_binaries "")
if(RYNAPI_WITH_ARM64)
  install(FILES ${RYNAPI_ARM64_DLL} ${RYNAPI_ARM64_RYNCTL_EXE} DESTINATION arm64 COMPONENT runtime)
  set(rynapi_arm64_binaries arm64/rynapi.dll arm64/rynctl.exe)
endif()
# The binaries are stripped whether or not `cmake --install --strip` was asked for. This
# tree's strip reads the x86 DLL too; the ARM64 files take LLVM's. binutils' strip writes
# the time of its run as the PE timestamp unless SOURCE_DATE_EPOCH says another: 0, as
# the linker wrote it (--no-insert-timestamp).
install(CODE "
  foreach(file ${rynapi_stripped_binaries} ${rynapi_arm64_binaries})
    if(file MATCHES \"^arm64/\")
      set(strip \"${RYNAPI_ARM64_STRIP}\")
    else()
      set(strip \"${CMAKE_STRIP}\")
    endif()
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
                            \${strip} --strip-all \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"strip failed on \${file}\")
    endif()
  endforeach()" COMPONENT runtime)

# The generated header and GUID definitions are the sources of rynapi_idl.
get_target_property(rynapi_idl_sources rynapi_idl SOURCES)
set(rynapi_generated_client_files "")
foreach(source IN LISTS rynapi_idl_sources)
  if(source MATCHES "/rynapi(\\.h|_i\\.c)$")
    list(APPEND rynapi_generated_client_files ${source})
  endif()
endforeach()
install(FILES ${rynapi_generated_client_files}
              ${rynapi_idl_dir}/automation_base.h
              ${rynapi_idl_dir}/rynapi.idl
              ${rynapi_idl_dir}/automation_base.idl
        DESTINATION include COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/examples/cpp/early_bound_client.cpp
              ${PROJECT_SOURCE_DIR}/examples/vbscript/inbound_nr.vbs
        DESTINATION examples COMPONENT runtime)
# The users' README (package/README.md), not the repository's, which is for developers.
install(FILES ${PROJECT_SOURCE_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION . COMPONENT runtime)

# The ZIP is written by cmake/package_zip.cmake (CPack's External generator, on the files
# CPack stages), so that it is the same bytes in every build of one commit.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/package_zip.cmake)
set(CPACK_PACKAGE_NAME rynapi)
set(CPACK_PACKAGE_VENDOR Ostrand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rynapi.dll: switch the inbound noise reduction of an audio endpoint through COM")
set(CPACK_PACKAGE_FILE_NAME rynapi-${PROJECT_VERSION}-windows)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
