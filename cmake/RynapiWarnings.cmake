# Warning set for the project's own code (not for third-party sources such as GoogleTest).
function(rynapi_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)
endfunction()

# Flags every Windows module of the project gets: no runtime DLLs of MinGW, unused sections dropped.
function(rynapi_windows_module target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections -fdata-sections>)
  target_link_options(${target} PRIVATE -static -Wl,--gc-sections)
endfunction()
