# The packages of the next version, made as a release makes them: a tree of its own,
# configured from the same sources with the version knob (-DRYNAPI_VERSION), only the
# packages built there (the x64 and x86 builds, no tests, no ARM64 tree). Both packages
# are copied into OUTPUT_DIR and the tree goes; installer_test.sh installs them over this
# tree's.
#   cmake -DSOURCE_DIR=... -DTREE=... -DOUTPUT_DIR=... -DTOOLCHAIN_FILE=... -DBUILD_TYPE=...
#         -DVERSION=<next version> -P next_version_packages.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/ScratchTree.cmake)

file(REMOVE_RECURSE ${TREE} ${OUTPUT_DIR})
rynapi_scratch_tree(${TREE} "the tree of version ${VERSION}"
  TARGETS rynapi_installer
  OPTIONS -DRYNAPI_VERSION=${VERSION}
          -DRYNAPI_BUILD_TESTS=OFF -DRYNAPI_WITH_X86=ON -DRYNAPI_WITH_ARM64=OFF)
foreach(name rynapi-${VERSION}-x64.msi rynapi-${VERSION}-x64-user.msi)
  if(NOT EXISTS ${TREE}/installer/${name})
    message(FATAL_ERROR "the tree of version ${VERSION} made no ${name}")
  endif()
  file(COPY ${TREE}/installer/${name} DESTINATION ${OUTPUT_DIR})
endforeach()
file(REMOVE_RECURSE ${TREE})
