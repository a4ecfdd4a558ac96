cmake_minimum_required(VERSION 3.25)
# The builds of one commit carry the same resources: the same types, names, languages and
# bytes (the registration scripts, the type library, the strings, the version
# information, the manifest), whichever resource compiler laid out the directory.
#   cmake -DREADOBJ=<llvm-readobj> -DMODULES=<first.dll;other.dll...> -P check_same_resources.cmake
function(resources module out)
  execute_process(COMMAND ${READOBJ} --coff-resources ${module} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "llvm-readobj failed on ${module}")
  endif()
  # Where each part sits (the file's own header lines, the directory's layout and the
  # data's addresses) is the compiler's and the linker's; what the resources are is not.
  string(REGEX REPLACE "(File|Format|Arch|AddressSize|Base Table Address|Table Offset|Entry Offset|DataRVA): [^\n]*\n" "" dump "${dump}")
  # Indentation is the tool's (a hybrid view's is its own).
  string(REGEX REPLACE "\n[ \t]+" "\n" dump "${dump}")
  string(STRIP "${dump}" dump)
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

list(POP_FRONT MODULES first)
resources(${first} expected)
if(NOT expected MATCHES "Type: TYPELIB" OR NOT expected MATCHES "Type: REGISTRY")
  message(FATAL_ERROR "${first} has no type library or registration scripts:\n${expected}")
endif()
foreach(module IN LISTS MODULES)
  resources(${module} actual)
  # An ARM64X image shows its Arm64EC view after its native one (llvm-readobj's
  # "HybridObject"): each view carries the same resources.
  string(FIND "${actual}" "\nHybridObject {\n" hybrid)
  if(NOT hybrid EQUAL -1)
    math(EXPR rest "${hybrid} + 16")
    string(SUBSTRING "${actual}" ${rest} -1 ec_view)
    string(SUBSTRING "${actual}" 0 ${hybrid} actual)
    string(REGEX REPLACE "}$" "" ec_view "${ec_view}")
    string(STRIP "${ec_view}" ec_view)
    if(NOT ec_view STREQUAL expected)
      set(actual "${ec_view}")
    endif()
  endif()
  if(NOT actual STREQUAL expected)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/expected-resources.txt "${expected}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/actual-resources.txt "${actual}")
    message(SEND_ERROR "the resources of ${module} are not those of ${first} "
                       "(see ${CMAKE_CURRENT_BINARY_DIR}/expected-resources.txt and actual-resources.txt)")
  endif()
endforeach()
message(STATUS "the same resources in ${first} ${MODULES}")
