# Warning set for the project's own code (not for third-party sources such as GoogleTest).
# With RYNAPI_WARNINGS_AS_ERRORS every warning of it fails the build (the clang build of
# scripts/test.sh and the clang presets turn it on).
option(RYNAPI_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

function(rynapi_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${RYNAPI_WARNINGS_AS_ERRORS})
endfunction()

# Flags every Windows module of the project gets: unused sections dropped, no runtime
# DLLs of MinGW (the C++ runtime and winpthread linked in), and a PE timestamp of 0
# instead of the time of the link, so that two builds of one commit give the same bytes.
# A static library only gets the compile flags; the module it ends up in is linked with
# the rest.
function(rynapi_windows_module target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections -fdata-sections>)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} PRIVATE -static -Wl,--gc-sections -Wl,--no-insert-timestamp)
  endif()
endfunction()
