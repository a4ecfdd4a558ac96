#!/bin/sh
# The main job on a fresh Debian machine: switch the inbound noise reduction of the
# default microphone on and off through rynapi.dll, under Wine.
#
# It installs the packages that are missing (scripts/install-deps.sh), builds the release
# configuration's x64 and x86 trees (no ARM64 one) into build-demo/, makes a Wine prefix of its own (build-demo/wine-prefix)
# whose Wine processes see ALSA's null device as the only sound device (an ALSA
# configuration of the demo's own, build-demo/demo-alsa.conf; the user's is never read),
# so that Wine's endpoint enumerator lists one render and one capture endpoint. It
# registers the endpoint store and rynapi.dll in the prefix machine-wide with Wine's
# regsvr32, lists the endpoints, and then switches noise reduction of the default capture
# endpoint on, reads it back, switches it off and reads it back, first with
# "rynctl ... default" and then with the VBScript example under cscript, given the
# identifier that "rynctl id default" printed, printing each step and its result. Where
# the tree has the x86 builds (cmake/X86Build.cmake), it registers them too with the
# 32-bit regsvr32 and switches the same endpoint from the 32-bit cscript, with the 64-bit
# rynctl reading the change back. A second run reuses the build and the prefix that the
# first one made.
#
# Environment (all optional):
#   RYNAPI_DEMO_BUILD_DIR  build tree to use (default build-demo); an existing tree, such
#                          as the test build, is built again (a no-op when up to date)
#                          but not configured again
#   RYNAPI_DEMO_PREFIX     Wine prefix to use (default <build tree>/wine-prefix)
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

build_dir=${RYNAPI_DEMO_BUILD_DIR:-build-demo}
case $build_dir in /*) ;; *) build_dir=$top/$build_dir ;; esac
prefix=${RYNAPI_DEMO_PREFIX:-$build_dir/wine-prefix}
case $prefix in /*) ;; *) prefix=$top/$prefix ;; esac

step() { printf '\n==> %s\n' "$*"; }
say() { printf '    %s\n' "$*"; }
fail() {
  printf '    FAILED: %s\n' "$*"
  exit 1
}
# Runs a command, printing its output indented, then what it wrote to standard error
# without ALSA's and Wine's own diagnostics; stops the demo when it fails, showing then
# all that it wrote, Wine's own lines included. The whole of standard error, diagnostics
# included, is kept in a log for when something goes wrong.
# A Wine process that could not start exits with 1 and says why only in a line of Wine's
# own ("wine: ...", which the filter drops: once, under load, a step failed so with
# nothing shown); one that wrote nothing else is started once more.
output_file=$(mktemp)
errors_file=$(mktemp)
trap 'rm -f "$output_file" "$errors_file"' EXIT
show() {
  attempt=1
  while :; do
    status=0
    "$@" >"$output_file" 2>"$errors_file" || status=$?
    { printf '==> %s\n' "$*"; cat "$errors_file"; } >>"$errors_log"
    [ "$status" -ne 0 ] && [ "$attempt" -eq 1 ] && [ ! -s "$output_file" ] &&
      grep -q '^wine: ' "$errors_file" &&
      [ -z "$(tr -d '\r' <"$errors_file" | scripts/drop-platform-diagnostics.sh)" ] || break
    attempt=2
    sleep 1
  done
  tr -d '\r' <"$output_file" | sed 's/^/    /'
  if [ "$status" -eq 0 ]; then
    tr -d '\r' <"$errors_file" | scripts/drop-platform-diagnostics.sh | sed 's/^/    /'
    return 0
  fi
  tr -d '\r' <"$errors_file" | sed 's/^/    /'
  [ -s "$output_file" ] || [ -s "$errors_file" ] || say "(it printed nothing)"
  fail "exit code $status (standard error in full: ${errors_log#$top/})"
}

step "Packages (scripts/install-deps.sh)"
scripts/install-deps.sh
say "everything needed is installed"

step "Build (release) in ${build_dir#$top/}"
mkdir -p "$build_dir"
log=$build_dir/demo-build.log
errors_log=$build_dir/demo-errors.log
: >"$errors_log"
# The trees that the demo runs, x64 and x86: no Windows-on-ARM tree, whose toolchain
# alone takes minutes to make the first time and whose programs the demo never runs.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  say "configuring the x64 and x86 trees (see ${log#$top/})"
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DRYNAPI_BUILD_TESTS=OFF -DRYNAPI_WITH_ARM64=OFF \
    >"$log" 2>&1 || { tail -n 30 "$log"; fail "configuring (see $log)"; }
else
  : >"$log"
fi
targets="rynapi rynctl rynstore rynstore_tool"
grep -q '^RYNAPI_WITH_X86:BOOL=ON' "$build_dir/CMakeCache.txt" && targets="$targets rynapi_x86"
say "building $targets (see ${log#$top/})"
# shellcheck disable=SC2086
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" --target $targets >>"$log" 2>&1 ||
  { tail -n 30 "$log"; fail "building (see $log)"; }
# shellcheck source=/dev/null
. "$build_dir/demo-files.sh"
say "built rynapi.dll, rynctl.exe, rynstore.dll and rynstore.exe${RYNAPI_X86_DLL:+, and the x86 rynapi.dll and rynstore.dll}"

# Debian keeps Wine's 64-bit loader and server off PATH.
find_wine() {
  for candidate in "/usr/lib/wine/$1" "/usr/lib64/wine/$1" "$(command -v "$1" || true)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { printf '%s' "$candidate"; return 0; }
  done
  return 1
}
wine=$(find_wine wine64) || fail "wine64 not found"
wineserver=$(find_wine wineserver64 || find_wine wineserver) || fail "wineserver not found"
WINEPREFIX=$prefix
WINEDEBUG=-all
# The sound system that Wine's endpoint enumerator sees: ALSA configured by the demo's
# own file alone, whose default device is the null device.
ALSA_CONFIG_PATH=$build_dir/demo-alsa.conf
printf 'pcm.!default { type null }\n' >"$ALSA_CONFIG_PATH"
export WINEPREFIX WINEDEBUG ALSA_CONFIG_PATH

step "Wine prefix ${prefix#$top/}"
# A prefix made before Wine's 32-bit side was installed has no 32-bit programs.
if [ -f "$prefix/system.reg" ] && [ -n "$RYNAPI_X86_DLL" ] &&
  [ ! -f "$prefix/drive_c/windows/syswow64/cscript.exe" ]; then
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
  say "it has no 32-bit side: making it again"
fi
if [ -f "$prefix/system.reg" ]; then
  say "reusing it"
else
  mkdir -p "$prefix"
  # Without the overrides Wine offers to install its .NET and HTML runtimes in a dialog.
  env -u DISPLAY WINEDLLOVERRIDES="mscoree=d;mshtml=d" "$wine" wineboot -i >/dev/null 2>&1 ||
    fail "wineboot could not make the prefix"
  # The prefix goes on setting itself up in the background; wait for it.
  "$wineserver" -w
  say "made it"
fi
# Wine's audio driver: ALSA alone, so that a sound server running on the machine adds
# none of its devices to the prefix's endpoints.
env -u DISPLAY "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1 ||
  fail "cannot name ALSA as the prefix's audio driver"

# Wine shows the Linux file system as drive Z:. Wine's regsvr32 writes its report to
# standard output (it shows no message box), which the demo prints.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
run_windows() { "$wine" "$@"; }

step "Register the endpoint store: regsvr32 rynstore.dll (machine-wide in the prefix)"
show run_windows regsvr32 "$(windows_path "$RYNSTORE_DLL")"

step "Register rynapi.dll: regsvr32 rynapi.dll (machine-wide in the prefix)"
show run_windows regsvr32 "$(windows_path "$RYNAPI_DLL")"

step "rynctl list"
show run_windows "$RYNCTL_EXE" list

step "rynctl id default"
# The identifier, kept for the VBScript example, which takes one.
show run_windows "$RYNCTL_EXE" id default
endpoint=$(tr -d '\r' <"$output_file")

for command in enable status disable status; do
  step "rynctl $command default"
  show run_windows "$RYNCTL_EXE" "$command" default
done

script=$(windows_path "$INBOUND_NR_VBS")
for action in on "" off ""; do
  step "cscript inbound_nr.vbs $endpoint${action:+ $action}"
  if [ -n "$action" ]; then
    show run_windows cscript //nologo "$script" "$endpoint" "$action"
  else
    show run_windows cscript //nologo "$script" "$endpoint"
  fi
done

if [ -n "$RYNAPI_X86_DLL" ]; then
  # 32-bit clients load only the x86 build; the 32-bit regsvr32 registers it in the
  # 32-bit registry view, beside the x64 build.
  step "Register the x86 builds for 32-bit clients: SysWOW64\\regsvr32 rynstore.dll, rynapi.dll"
  show run_windows 'C:\windows\syswow64\regsvr32.exe' "$(windows_path "$RYNSTORE_X86_DLL")"
  show run_windows 'C:\windows\syswow64\regsvr32.exe' "$(windows_path "$RYNAPI_X86_DLL")"
  for action in on off; do
    step "32-bit cscript inbound_nr.vbs $endpoint $action"
    show run_windows 'C:\windows\syswow64\cscript.exe' //nologo "$script" "$endpoint" "$action"
    step "rynctl status default (64-bit, after the 32-bit script)"
    show run_windows "$RYNCTL_EXE" status default
  done
fi

step "Done: inbound noise reduction of the default capture endpoint $endpoint switched on and off through rynctl and VBScript"
