# The build trees that an x86-64 tree makes for another machine type (X86Build.cmake,
# Arm64Build.cmake): each is this project configured afresh with its own toolchain.
include(ExternalProject)

# rynapi_sub_tree(<name> <tree> <toolchain file> [DEPENDS <target>...] [OPTIONS <option>...]):
# the target <name> configures and builds the tree <tree> from these sources with this
# tree's build type and version and the given cache options. The tree tracks its own
# sources, so it is built whenever this tree is; nothing is installed from it.
function(rynapi_sub_tree name tree toolchain)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPENDS;OPTIONS")
  set(depends "")
  if(arg_DEPENDS)
    set(depends DEPENDS ${arg_DEPENDS})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${tree}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DRYNAPI_VERSION=${PROJECT_VERSION}
      ${arg_OPTIONS}
    ${depends}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endfunction()

# rynapi_sub_tree_file(<variable> <tree> <target>): where the tree <tree> puts the file of
# <target>, which both trees define in the same folder under the same name.
function(rynapi_sub_tree_file variable tree target)
  get_target_property(dir ${target} BINARY_DIR)
  file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${dir})
  set(${variable} "${tree}/${relative}/$<TARGET_FILE_NAME:${target}>" PARENT_SCOPE)
endfunction()
