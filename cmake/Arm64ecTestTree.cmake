# The Arm64EC test tree (cmake/Arm64Build.cmake): its rynapi.dll is the ARM64X image of the
# ARM64 tree, RYNAPI_ARM64X_IMAGE, so that every test that loads rynapi.dll loads the
# image that ships, from an Arm64EC process, which maps its Arm64EC view. The tree's link
# of rynapi.dll is a copy of the image (cmake/arm64ec-test-image-link.sh.in, lld as clang
# calls it), made again whenever the image changes; every test that names
# $<TARGET_FILE:rynapi> tests the image.
set(link_script ${CMAKE_BINARY_DIR}/arm64ec-test-image-link.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/arm64ec-test-image-link.sh.in ${link_script} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
target_link_options(rynapi PRIVATE --ld-path=${link_script})
set_property(TARGET rynapi APPEND PROPERTY LINK_DEPENDS ${RYNAPI_ARM64X_IMAGE})
