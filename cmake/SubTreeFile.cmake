# rynapi_sub_tree_file(<variable> <tree> <target>): where the build tree <tree>, which an
# x86-64 tree makes for another machine type (X86Build.cmake, Arm64Build.cmake), puts the
# file of <target>, which both trees define in the same folder under the same name.
function(rynapi_sub_tree_file variable tree target)
  get_target_property(dir ${target} BINARY_DIR)
  file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${dir})
  set(${variable} "${tree}/${relative}/$<TARGET_FILE_NAME:${target}>" PARENT_SCOPE)
endfunction()
