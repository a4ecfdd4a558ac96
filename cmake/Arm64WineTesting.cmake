# How an ARM64 tree runs its Windows programs (included by WineTesting.cmake): under
# Debian 13's arm64 Wine, unpacked into <tree>/arm64-wine (scripts/unpack-arm64-wine.sh;
# never installed on the machine), through qemu-user, in the tree's own prefix. The
# machine runs arm64 Linux programs through a binfmt_misc handler for qemu-aarch64-static,
# which <tree>/arm64-tests.sh registers for its run and removes after it, however the run
# ends. That script is how this tree's tests are run:
#   <tree>/arm64-tests.sh [ctest options]
# It runs the checks of the built modules on the build machine and the tests chosen below
# under arm64 Wine; where the machine refuses the handler (no binfmt_misc, not root, no
# qemu) or another handler runs arm64 programs in its place, it runs the checks alone and
# the test arm64_wine_runs reports the skip and its reason.
#
# The Arm64EC test tree (RYNAPI_ARM64X_IMAGE, cmake/Arm64Build.cmake) runs the same way,
# under the Wine that scripts/build-arm64ec-wine.sh builds with both PE architectures
# (RYNAPI_ARM64EC_WINE, its folder: the arm64 root it is installed in, and Debian 13's
# qemu-aarch64 beside it), its own tests chosen below.
#
# Tests left out here: the reload benchmark's smoke run (its thousands of load/unload
# cycles take over 5 minutes emulated; server_reload_test runs the same cycles on
# rynapi.dll), the endpoint store's own (a development tool that ships nowhere),
# the end-to-end programs on the store's made-up endpoints (the platform-endpoint one
# covers the same path on arm64), and those that need the host's x86-64 Wine.
if(RYNAPI_ARM64X_IMAGE)
  set(RYNAPI_ARM64_WINE_ROOT ${RYNAPI_ARM64EC_WINE}/root)
  set(RYNAPI_QEMU_AARCH64 ${RYNAPI_ARM64EC_WINE}/qemu-aarch64)
  set(RYNAPI_WINE ${RYNAPI_ARM64_WINE_ROOT}/usr/bin/wine64)
  set(RYNAPI_ARM64_WINESERVER_BINARY ${RYNAPI_ARM64_WINE_ROOT}/usr/bin/wineserver)
  set(RYNAPI_UNPACK_ARM64_WINE "")
  set(RYNAPI_ARM64_HANDLER rynapi-arm64ec)
else()
  find_program(RYNAPI_QEMU_AARCH64 NAMES qemu-aarch64-static)
  if(NOT RYNAPI_QEMU_AARCH64)
    set(RYNAPI_QEMU_AARCH64 /usr/bin/qemu-aarch64-static)
  endif()
  set(RYNAPI_ARM64_WINE_ROOT ${CMAKE_BINARY_DIR}/arm64-wine)
  set(RYNAPI_WINE ${RYNAPI_ARM64_WINE_ROOT}/usr/lib/wine/wine64)
  set(RYNAPI_ARM64_WINESERVER_BINARY ${RYNAPI_ARM64_WINE_ROOT}/usr/lib/wine/wineserver)
  set(RYNAPI_UNPACK_ARM64_WINE ${PROJECT_SOURCE_DIR}/scripts/unpack-arm64-wine.sh)
  set(RYNAPI_ARM64_HANDLER rynapi-aarch64)
endif()

# wine-run.sh (cmake/wine-run.sh.in) runs arm64 Wine's loader and server through
# cmake/arm64-wine-setup.sh; started under the name `wineserver` it is that server, for
# the tests that end a prefix's server.
set(RYNAPI_WINE64 ${RYNAPI_WINE})
set(RYNAPI_WINE32 "")
set(RYNAPI_WINESERVER ${CMAKE_BINARY_DIR}/wineserver)
file(CREATE_LINK wine-run.sh ${RYNAPI_WINESERVER} SYMBOLIC)

# Run on the build machine whether or not arm64 programs can run.
set(RYNAPI_ARM64_BUILD_MACHINE_TESTS
  rynapi_dll_imports_and_exports rynapi_windows_version rynctl_windows_version
  rynapi_include_directions rynctl_exe_imports arm64_wine_runs)
# Run under arm64 Wine (with the fixtures they require).
set(RYNAPI_ARM64_WINE_TESTS
  control_type_library_test control_inbound_nr_test control_diagnostic_message_test
  control_tq_rynapi_test
  server_module_test server_exports_test server_probe_test server_activation_test
  server_object_identity_test server_concurrency_test server_dispatch_test
  server_type_info_holder_test server_leak_test server_instance_concurrency_test
  registry_key_test script_parser_test registrar_test type_library_registration_test
  registration_end_to_end_test registration_driver_test registry_fault_test
  registration_fault_test script_fuzz_test
  server_reload_test
  resources_test console_test common_registry_string_test rynctl_test rynctl_platform_endpoints
  rynapi_benchmark_smoke)
# The Arm64EC tree: the tests that load rynapi.dll, each an Arm64EC program against the
# ARM64X image's EC view, which its check (tests/support/arm64ec) proves was mapped. Not
# here: those that show message boxes (control_diagnostic_message_test, rynctl's end to
# end, which show them through rynctl): an Arm64EC process of this Wine that shows a box
# ends at once in its x64 emulator stub ("x64 emulation not implemented").
if(RYNAPI_ARM64X_IMAGE)
  set(RYNAPI_ARM64_BUILD_MACHINE_TESTS arm64_wine_runs)
  set(RYNAPI_ARM64_WINE_TESTS
    control_type_library_test
    server_exports_test server_activation_test server_object_identity_test
    server_concurrency_test server_dispatch_test server_type_info_holder_test
    server_leak_test server_instance_concurrency_test server_reload_test
    registration_fault_test resources_test)
endif()
list(JOIN RYNAPI_ARM64_BUILD_MACHINE_TESTS "|" RYNAPI_ARM64_BUILD_MACHINE_REGEX)
list(JOIN RYNAPI_ARM64_WINE_TESTS "|" RYNAPI_ARM64_WINE_REGEX)
configure_file(${CMAKE_CURRENT_LIST_DIR}/arm64-tests.sh.in ${CMAKE_BINARY_DIR}/arm64-tests.sh
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One test stands for the whole run under arm64 Wine when the machine refuses it: it is
# skipped, naming the reason, which arm64-tests.sh hands it.
add_test(NAME arm64_wine_runs
  COMMAND sh -c "if [ -n \"\${RYNAPI_ARM64_SKIP_REASON:-}\" ]; then echo \"skipped: the tests under arm64 Wine did not run: \$RYNAPI_ARM64_SKIP_REASON\"; exit 77; fi; \"$1\" --version"
          sh ${RYNAPI_WINESERVER})
set_tests_properties(arm64_wine_runs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
