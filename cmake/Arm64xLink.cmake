# How the Windows-on-ARM trees link rynapi.dll as one ARM64X image (cmake/Arm64Build.cmake):
# - the Arm64EC tree links its Arm64EC rynapi.dll through cmake/arm64ec-link.sh.in, which
#   keeps the link's inputs in <arm64ec tree>/rynapi-link-inputs.txt;
# - the ARM64 tree, given that tree as RYNAPI_ARM64EC_TREE, links its rynapi.dll through
#   cmake/arm64x-link.sh.in, which joins its own native link to those inputs in one
#   ARM64X link, again whenever they change.
# The Arm64EC side carries the exit thunks that its imports' check thunks would otherwise
# lack (cmake/arm64ec_import_exit_thunks.c).
# Both are lld as clang calls it (--ld-path), so every other module links as usual.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64EC")
  set(RYNAPI_ARM64EC_LINK_RECORD ${CMAKE_BINARY_DIR}/rynapi-link-inputs.txt)
  set(link_script ${CMAKE_BINARY_DIR}/arm64ec-link.sh)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/arm64ec-link.sh.in ${link_script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(exit_thunks ${CMAKE_CURRENT_LIST_DIR}/arm64ec_import_exit_thunks.c)
  target_sources(rynapi PRIVATE ${exit_thunks})
  set_source_files_properties(${exit_thunks} TARGET_DIRECTORY rynapi PROPERTIES
    COMPILE_OPTIONS "-fno-builtin")
elseif(RYNAPI_ARM64EC_TREE)
  set(RYNAPI_ARM64EC_LINK_RECORD ${RYNAPI_ARM64EC_TREE}/rynapi-link-inputs.txt)
  set(link_script ${CMAKE_BINARY_DIR}/arm64x-link.sh)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/arm64x-link.sh.in ${link_script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_property(TARGET rynapi APPEND PROPERTY LINK_DEPENDS ${RYNAPI_ARM64EC_LINK_RECORD})
  target_sources(rynapi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/arm64x_native_image_base.c)
else()
  return()
endif()
target_link_options(rynapi PRIVATE --ld-path=${link_script})
