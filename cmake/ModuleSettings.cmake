# What every target of the project's own code gets (not third-party sources such as
# GoogleTest), in one call:
#   rynapi_module(<target> [WIN32_THREADS])
# - the warning set, -Wall -Wextra; with RYNAPI_WARNINGS_AS_ERRORS every warning of it
#   fails the build (the clang build of scripts/test.sh and the clang presets turn it on);
# - unused sections dropped, no runtime DLLs of MinGW (the C++ runtime linked in), and a
#   PE timestamp of 0 instead of the time of the link, so that two builds of one commit
#   give the same bytes;
# - the oldest Windows it runs on, RYNAPI_MINIMUM_WINDOWS, as its subsystem and OS
#   version, and the subsystem of its kind: a DLL the GUI one (it has no console of its
#   own), a program the console one (rynctl, the tests);
# - WIN32_THREADS: for what ships, the endpoint store's DLL and the static libraries they
#   link, GCC's win32 thread-model runtime (cmake/ThreadModel.cmake);
# - NO_EXCEPTIONS: C++ without exceptions (-fno-exceptions), for the DLLs that hosts load
#   and unload (rynapi.dll, the endpoint store's) and the libraries they link. Nothing
#   in them throws, so the C++ runtime's unwinder stays out of the image, and with it
#   what it takes at every load and never gives back: a TLS slot and memory once an
#   exception is raised, and on x86 the lock of the unwinder's frame registration (a
#   semaphore), which the start-up code sets up only when the image holds an unwinder.
# A static library only gets the compile settings; the module it ends up in is linked
# with the rest.
option(RYNAPI_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

# Windows 7 (6.1): every platform service that the modules call exists there.
set(RYNAPI_MINIMUM_WINDOWS 6.1)

function(rynapi_module target)
  cmake_parse_arguments(M "WIN32_THREADS;NO_EXCEPTIONS" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -ffunction-sections -fdata-sections>)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${RYNAPI_WARNINGS_AS_ERRORS})
  if(M_WIN32_THREADS)
    set_target_properties(${target} PROPERTIES RYNAPI_THREAD_MODEL win32)
  endif()
  if(M_NO_EXCEPTIONS)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    return()
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(subsystem console)
  else()
    set(subsystem windows)
  endif()
  string(REPLACE "." ";" version "${RYNAPI_MINIMUM_WINDOWS}")
  list(GET version 0 major)
  list(GET version 1 minor)
  target_link_options(${target} PRIVATE -static -Wl,--gc-sections -Wl,--no-insert-timestamp
    "-Wl,--subsystem,${subsystem},--major-subsystem-version,${major},--minor-subsystem-version,${minor}"
    "-Wl,--major-os-version,${major},--minor-os-version,${minor}")
endfunction()

# Gives a DLL its .def file: <base>.def, or on x86 <base>_x86.def, which maps each
# undecorated export to its stdcall name (DllInstall@8). The file chosen is kept in the
# target's property RYNAPI_DEF_FILE, for the checks of the built module.
function(rynapi_module_exports target base)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(def ${CMAKE_CURRENT_SOURCE_DIR}/${base}_x86.def)
  else()
    set(def ${CMAKE_CURRENT_SOURCE_DIR}/${base}.def)
  endif()
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES RYNAPI_DEF_FILE ${def})
endfunction()
