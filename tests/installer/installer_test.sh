#!/bin/sh
# The Windows Installer packages under Wine's msiexec, each case in Wine prefixes of its
# own, made afresh for the run:
#   installer_test.sh machine    install per machine, drive the installed build from the
#                                64-bit and the 32-bit script host and rynctl, remove
#   installer_test.sh removal    install and remove: the registry and the file system are
#                                the fresh prefix's again
#   installer_test.sh equality   the check of the harvest (cmake/harvest_registration.sh):
#                                the installed package's class, interface and type-library
#                                entries, both views, against those of regsvr32 (x64 and
#                                x86), paths aside
#   installer_test.sh upgrade    an earlier version packaged here and the next one built
#                                with the version knob (next_version_packages.cmake):
#                                major upgrades over the build's package, the next
#                                version's files installed, downgrade refused, removal
#   installer_test.sh user       the same check per user: the per-user package against
#                                regsvr32 /i:user /n
#   installer_test.sh refusal_<machine|user>_<x64|x86>
#                                the package of that scope over a regsvr32 registration
#                                of that build in its class root: refused, the
#                                registration as it was
#   installer_test.sh fourth_field  packages that differ in the fourth version field alone
#                                replace each other: one product listed, registered
#   installer_test.sh architecture_refusals
#                                the refusals with MACHINEARCHITECTURE given on the
#                                command line (AMD64; ARM64 where the package carries it)
#   installer_test.sh detection  each detection rule of the users' README (its table under
#                                "Detection rules") holds once its install is done and no
#                                longer after the removal, on x64 and (with the ARM64
#                                build) ARM64 machines
#   installer_test.sh scopes     the per-machine and the per-user package refuse each other
#   installer_test.sh next_steps the installed rynctl's next steps when the package's file,
#                                class key or scope is wrong: the package's repair, or the
#                                package that fits, never regsvr32
#   installer_test.sh repair     the README's repair command brings back a deleted file
#                                and a deleted key, for either package
#   installer_test.sh signing    signed with a throw-away certificate, verified (no Wine)
#   installer_test.sh platform   both packages on a 32-bit Windows (a 32-bit Wine prefix,
#                                made by wineboot): refused with 1633, nothing installed
#   installer_test.sh arm64      (with the ARM64 build) per machine on a machine whose
#                                system says it is an ARM64 one: the ARM64 build in place
#                                of the x64 one, its class in the 64-bit view; removal
# The CMake rule (tests/installer/CMakeLists.txt) sets the environment: WINE_RUN,
# WINESERVER, SCRATCH, MACHINE_MSI, USER_MSI, STAGE, INSTALLER_SOURCE, HARVEST_DIR,
# MAKE_INSTALLER, VERSION, NEXT_VERSION, NEXT_MACHINE_MSI, PACKAGE_README, WIXL, MSIINFO,
# OSSLSIGNCODE, CMAKE, WINE32, RYNAPI_DLL, RYNAPI_X86_DLL, RYNSTORE_DLL, RYNSTORE_X86_DLL.
set -eu

case_name=$1
work=$SCRATCH/$case_name
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  failures=$((failures + 1))
}
# expect_equal <what> <expected> <actual>
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# Prefixes: fresh <name> makes one for `win`, a copy of the tree's template prefix
# (wine-run.sh --make-prefix). The case's prefixes go when it passes; when it fails they
# stay, and the case says where.
prefixes=""
fresh() {
  RYNAPI_WINEPREFIX=$work/$1 "$WINE_RUN" --make-prefix
  prefixes="$prefixes $work/$1"
}
stop_servers() {
  status=$1
  for p in $prefixes; do
    WINEPREFIX=$p "$WINESERVER" -k 2>/dev/null || true
    WINEPREFIX=$p "$WINESERVER" -w 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
      rm -rf "$p"
    else
      echo "the Wine prefix $p stays for a look" >&2
    fi
  done
}
trap 'stop_servers $?' EXIT
# win <prefix> <program> [args...]: a Windows program in that prefix; output without CRs.
win() {
  prefix=$1
  shift
  RYNAPI_WINEPREFIX=$work/$prefix "$WINE_RUN" "$@" 2>&1 | tr -d '\r'
}
# win_status <prefix> <program> [args...]: its exit code alone.
win_status() {
  prefix=$1
  shift
  status=0
  RYNAPI_WINEPREFIX=$work/$prefix "$WINE_RUN" "$@" >"$work/last-output" 2>&1 || status=$?
  echo "$status"
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# file_version <file>: a.b.c.d, the file version of a module's version resource (its
# fixed part, which starts with the signature 0xFEEF04BD); empty without one.
file_version() {
  at=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || return 0
  od -An -tu2 -j $((at + 8)) -N 8 "$1" | awk '{ print $2 "." $1 "." $4 "." $3 }'
}

msiexec() { win_status "$@"; }

# dump <prefix> <key> <file>: the key and everything below it as reg export writes it, in
# UTF-8 without CRs; empty when the key is missing.
dump() {
  : >"$3"
  if [ "$(win_status "$1" reg export "$2" 'C:\windows\temp\dump.reg' /y)" -eq 0 ]; then
    iconv -f UTF-16 -t UTF-8 "$work/$1/drive_c/windows/temp/dump.reg" | tr -d '\r' >"$3"
  fi
}

# entries <dump>: one line per value, "key|name=data", sorted, the key relative to the
# root given as $2 (so that two roots compare), every path replaced by <path>.
entries() {
  ENTRIES_ROOT=$2 awk '
    BEGIN { root = ENVIRON["ENTRIES_ROOT"] }
    /^\[/ {
      key = substr($0, 2, length($0) - 2)
      if (index(key, root) == 1) key = substr(key, length(root) + 1)
      print key "|"; next
    }
    /^(@|")/ { print key "|" $0 }' "$1" |
    sed -E 's/="[A-Za-z]:\\\\[^"]*"$/="<path>"/' | sort
}

classes='HKEY_LOCAL_MACHINE\Software\Classes\'
class_key='CLSID\{C355DB71-8941-4581-8E09-E1C650325549}'
typelib_key='TypeLib\{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}'
interface_key='Interface\{15097A08-C31D-4040-AC86-DF2D373DD998}'
# The class, interface and type-library keys of both views, machine-wide.
machine_keys="HKLM\\Software\\Classes\\$class_key HKLM\\Software\\Classes\\Wow6432Node\\$class_key HKLM\\Software\\Classes\\$typelib_key HKLM\\Software\\Classes\\$interface_key HKLM\\Software\\Classes\\Wow6432Node\\$interface_key"

# registration <prefix> <out> <root> <keys...>: the entries of those keys.
registration() {
  prefix=$1 out=$2 root=$3
  shift 3
  : >"$out"
  for key in "$@"; do
    dump "$prefix" "$key" "$work/key.reg"
    entries "$work/key.reg" "$root" >>"$out"
  done
}

# expect_registered <what> <prefix> <folder>: the class of each view names the build the
# package installed for it, the 64-bit view the one in Program Files\rynapi\<folder>
# (x64, or arm64 on Windows on ARM), and the type library that 64-bit file (either
# bitness loads it from either).
expect_registered() {
  dump "$2" "HKLM\\Software\\Classes\\$class_key\\InprocServer32" "$work/server64.reg"
  dump "$2" "HKLM\\Software\\Classes\\Wow6432Node\\$class_key\\InprocServer32" "$work/server32.reg"
  dump "$2" "HKLM\\Software\\Classes\\$typelib_key\\1.0\\0\\win32" "$work/win32.reg"
  server64=$(printf '@="C:\\\\Program Files\\\\rynapi\\\\%s\\\\rynapi.dll"' "$3")
  expect_equal "$1: 64-bit server" "$server64" "$(grep '^@' "$work/server64.reg" || true)"
  expect_equal "$1: x86 server" '@="C:\\Program Files (x86)\\rynapi\\rynapi.dll"' "$(grep '^@' "$work/server32.reg" || true)"
  expect_equal "$1: type library file" "$server64" "$(grep '^@' "$work/win32.reg" || true)"
}

program_files='C:\Program Files\rynapi'
program_files_x86='C:\Program Files (x86)\rynapi'
installed_rynctl="$program_files\\x64\\rynctl.exe"
installed_script="$program_files\\examples\\inbound_nr.vbs"

# The products that Add/Remove Programs lists under that name, as "version publisher".
listed_products() {
  win "$1" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk -v name="$2" '
      /^HKEY_/ { if (found) print version " " publisher; found = 0; version = ""; publisher = "" }
      $1 == "DisplayName" && $3 == name && NF == 3 { found = 1 }
      $1 == "DisplayVersion" { version = $3 }
      $1 == "Publisher" { publisher = $3 }
      END { if (found) print version " " publisher }'
}

# arp_value <prefix> <name> <value>: that value of the product's Add/Remove Programs
# entry ("rynapi" or "rynapi (current user)"), as reg query prints its data.
arp_value() {
  win "$1" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk -v name="$2" -v value="$3" '
      /^HKEY_/ { if (found && data != "") print data; found = 0; data = "" }
      $1 == "DisplayName" { $1 = ""; $2 = ""; sub(/^ +/, ""); if ($0 == name) found = 1 }
      $1 == value { $1 = ""; $2 = ""; sub(/^ +/, ""); data = $0 }
      END { if (found && data != "") print data }'
}

# build_versions <version>...: per-machine packages of those versions in $work/packages.
build_versions() {
  for version in "$@"; do
    env -u RYNAPI_SIGN_CERT -u RYNAPI_SIGN_KEY "$CMAKE" -DSTAGE="$STAGE" -DSOURCE="$INSTALLER_SOURCE" -DHARVEST_DIR="$HARVEST_DIR" \
      -DOUTPUT_DIR="$work/packages" -DVERSION="$version" -DWIXL="$WIXL" -DSCOPES=perMachine -P "$MAKE_INSTALLER" \
      >"$work/build-$version.log" 2>&1 || fail "cannot build version $version: $(tail -n 5 "$work/build-$version.log")"
  done
}

# The prefix's registry without what Wine changes on its own while it runs.
#  - HKLM\System\CurrentControlSet\Control\Video\{...} and ...\Control\Class\{...}:
#    Wine's display driver sets up its adapter and monitor again for every session, under
#    a key of a new name, with a new DriverDateData and the class names rewritten.
#  - HKCU\Software\Wine\Drivers\winealsa.drv: Wine's sound driver records the devices
#    it has seen the first time a program enumerates the audio endpoints.
#  - empty keys of the installer's own book-keeping (Software\Classes\Installer\...,
#    CurrentVersion\Installer\...): Wine's msiexec creates them on the first install and
#    keeps them, empty, after the last product has gone. A value in them would remain.
registry_snapshot() {
  dump "$1" HKLM "$work/hklm.reg"
  dump "$1" HKCU "$work/hkcu.reg"
  cat "$work/hklm.reg" "$work/hkcu.reg" | awk '
    function flush() {
      if (key != "" && !(key ~ /\\Control\\(Video|Class)\\/) && !(key ~ /\\Drivers\\winealsa\.drv(\\|$)/) &&
          !(empty && key ~ /\\Installer(\\|$)/)) {
        print "[" key "]"; printf "%s", values
      }
    }
    /^\[/ { flush(); key = substr($0, 2, length($0) - 2); values = ""; empty = 1; next }
    /^(@|")/ { if ($0 ~ /^"DriverDateData"=/) next; values = values $0 "\n"; empty = 0; next }
    /^ / { values = values $0 "\n"; next }
    END { flush() }'
}

# Files of ours below drive C: (Program Files, the user's profile, Windows' folders).
our_files() {
  (cd "$work/$1/drive_c" && find . -iname '*rynapi*' -o -iname 'rynctl*') | sort
}

case $case_name in
machine)
  fresh machine
  # The script hosts register their own type library when they first run a script: each
  # runs one before the first snapshot, so that it holds that.
  echo 'WScript.Echo "warm"' >"$work/machine/drive_c/windows/temp/warm.vbs"
  win machine 'C:\windows\system32\cscript.exe' //nologo 'C:\windows\temp\warm.vbs' >/dev/null
  win machine 'C:\windows\syswow64\cscript.exe' //nologo 'C:\windows\temp\warm.vbs' >/dev/null
  our_files machine >"$work/files-before.txt"
  # The endpoint store, which the tests use where Windows has its policy-configuration
  # object, registered in both bitnesses; its entries are not the package's.
  expect_equal "x64 store" 0 "$(win_status machine 'C:\windows\system32\regsvr32.exe' /s "$(windows_path "$RYNSTORE_DLL")")"
  expect_equal "x86 store" 0 "$(win_status machine 'C:\windows\syswow64\regsvr32.exe' /s "$(windows_path "$RYNSTORE_X86_DLL")")"

  expect_equal "msiexec /i" 0 "$(msiexec machine msiexec /i "$(windows_path "$MACHINE_MSI")" /qn /l*v 'C:\windows\temp\install.log')"
  # The package read the machine's architecture where Windows keeps it.
  tr -d '\r\000' <"$work/machine/drive_c/windows/temp/install.log" | grep -q "MACHINEARCHITECTURE = AMD64" ||
    fail "the package did not read the machine's architecture (AMD64) from the registry"
  for file in "x64/rynapi.dll" "x64/rynctl.exe" "include/rynapi.h" "include/rynapi_i.c" "include/automation_base.h" \
    "include/rynapi.idl" "include/automation_base.idl" "examples/inbound_nr.vbs" "examples/early_bound_client.cpp" \
    README.md LICENSE; do
    [ -f "$work/machine/drive_c/Program Files/rynapi/$file" ] || fail "not installed: Program Files/rynapi/$file"
  done
  [ -f "$work/machine/drive_c/Program Files (x86)/rynapi/rynapi.dll" ] || fail "not installed: Program Files (x86)/rynapi/rynapi.dll"
  # An x86-64 machine does not get the ARM64 build the package may carry.
  [ -e "$work/machine/drive_c/Program Files/rynapi/arm64" ] && fail "the ARM64 build is installed on an x86-64 machine"
  expect_equal "Add/Remove Programs" "$VERSION Ostrand" "$(listed_products machine rynapi)"
  expect_equal "Add/Remove Programs: InstallLocation" "$program_files\\" "$(arp_value machine rynapi InstallLocation)"
  # The size: Windows Installer writes EstimatedSize from the package's ARPSIZE, in KiB;
  # Wine's writes 0 whatever ARPSIZE says, so the package's own figure is checked against
  # what it installed here.
  installed_kib=$(find "$work/machine/drive_c/Program Files/rynapi" "$work/machine/drive_c/Program Files (x86)/rynapi" \
    -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int((bytes + 1023) / 1024) }')
  arp_size=$("$MSIINFO" export "$MACHINE_MSI" Property | awk -F '\t' '$1 == "ARPSIZE" { print $2 }')
  [ -n "$arp_size" ] && [ "$arp_size" -eq "$installed_kib" ] ||
    fail "ARPSIZE is [$arp_size] KiB, the installed files $installed_kib KiB"

  # Nothing else: the installed rynctl, the installed script under both script hosts.
  endpoint=$(win machine "$installed_rynctl" id default)
  case $endpoint in "{0.0.1.00000000}."*) ;; *) fail "rynctl id default printed [$endpoint]" ;; esac
  for step in 'system32 on on' 'syswow64 off off' 'system32 - off' 'syswow64 - off'; do
    set -- $step
    action=$2
    [ "$action" = - ] && action=
    expect_equal "$1 cscript $action" "$3" "$(win machine "C:\\windows\\$1\\cscript.exe" //nologo "$installed_script" "$endpoint" $action)"
    expect_equal "rynctl status after $1 cscript $action" "$3" "$(win machine "$installed_rynctl" status "$endpoint")"
  done

  expect_equal "msiexec /x" 0 "$(msiexec machine msiexec /x "$(windows_path "$MACHINE_MSI")" /qn)"
  expect_equal "Add/Remove Programs after removal" "" "$(listed_products machine rynapi)"
  expect_equal "our files after removal" "$(cat "$work/files-before.txt")" "$(our_files machine)"
  [ -e "$work/machine/drive_c/Program Files/rynapi" ] && fail "Program Files/rynapi is left"
  [ -e "$work/machine/drive_c/Program Files (x86)/rynapi" ] && fail "Program Files (x86)/rynapi is left"
  # shellcheck disable=SC2086
  registration machine "$work/left.txt" "$classes" $machine_keys
  expect_equal "entries after removal" "" "$(cat "$work/left.txt")"
  ;;

removal)
  # Install and remove, nothing between: the registry and the files are the fresh
  # prefix's again, apart from what Wine changes by itself (registry_snapshot).
  fresh removal
  registry_snapshot removal >"$work/before.txt"
  our_files removal >"$work/files-before.txt"
  expect_equal "msiexec /i" 0 "$(msiexec removal msiexec /i "$(windows_path "$MACHINE_MSI")" /qn)"
  expect_equal "msiexec /x" 0 "$(msiexec removal msiexec /x "$(windows_path "$MACHINE_MSI")" /qn)"
  expect_equal "our files after removal" "$(cat "$work/files-before.txt")" "$(our_files removal)"
  registry_snapshot removal >"$work/after.txt"
  diff -u "$work/before.txt" "$work/after.txt" >"$work/registry.diff" ||
    { cat "$work/registry.diff" >&2; fail "the registry after install and removal is not the fresh prefix's"; }
  ;;

equality)
  fresh by_regsvr32
  fresh by_package
  expect_equal "regsvr32 x64" 0 "$(win_status by_regsvr32 'C:\windows\system32\regsvr32.exe' /s "$(windows_path "$RYNAPI_DLL")")"
  expect_equal "regsvr32 x86" 0 "$(win_status by_regsvr32 'C:\windows\syswow64\regsvr32.exe' /s "$(windows_path "$RYNAPI_X86_DLL")")"
  expect_equal "msiexec /i" 0 "$(msiexec by_package msiexec /i "$(windows_path "$MACHINE_MSI")" /qn)"
  # shellcheck disable=SC2086
  registration by_regsvr32 "$work/regsvr32.txt" "$classes" $machine_keys
  # shellcheck disable=SC2086
  registration by_package "$work/package.txt" "$classes" $machine_keys
  # Wine's type-library registration writes FLAGS 8: its loader adds
  # LIBFLAG_FHASDISKIMAGE to the library's own flags, 0, which the harvest keeps.
  sed -i -E 's/^(TypeLib\\[^|]*\\1\.0\\FLAGS\|@=)"8"$/\1"0"/' "$work/regsvr32.txt"
  [ -s "$work/regsvr32.txt" ] || fail "regsvr32 wrote none of the entries"
  diff -u "$work/regsvr32.txt" "$work/package.txt" >"$work/entries.diff" ||
    { cat "$work/entries.diff" >&2; fail "the package's entries are not regsvr32's"; }
  # The paths name the installed files.
  expect_registered "installed" by_package x64
  ;;

upgrade)
  fresh upgrade
  # An earlier version, this build's files packaged as 0.9.0, and the next version, built
  # as a release builds it, with the version knob.
  build_versions 0.9.0
  earlier=$(windows_path "$work/packages/rynapi-0.9.0-x64.msi")
  later=$(windows_path "$NEXT_MACHINE_MSI")
  # registered <what>: the class of both views names the installed files.
  registered() {
    dump upgrade "HKLM\\Software\\Classes\\$class_key\\InprocServer32" "$work/x64.reg"
    dump upgrade "HKLM\\Software\\Classes\\Wow6432Node\\$class_key\\InprocServer32" "$work/x86.reg"
    expect_equal "$1: x64 server" '@="C:\\Program Files\\rynapi\\x64\\rynapi.dll"' "$(grep '^@' "$work/x64.reg" || true)"
    expect_equal "$1: x86 server" '@="C:\\Program Files (x86)\\rynapi\\rynapi.dll"' "$(grep '^@' "$work/x86.reg" || true)"
    [ -f "$work/upgrade/drive_c/Program Files/rynapi/x64/rynapi.dll" ] || fail "$1: the x64 DLL is missing"
    [ -f "$work/upgrade/drive_c/Program Files (x86)/rynapi/rynapi.dll" ] || fail "$1: the x86 DLL is missing"
  }
  expect_equal "install 0.9.0" 0 "$(msiexec upgrade msiexec /i "$earlier" /qn)"
  expect_equal "listed after 0.9.0" "0.9.0 Ostrand" "$(listed_products upgrade rynapi)"
  expect_equal "install $VERSION over 0.9.0" 0 "$(msiexec upgrade msiexec /i "$(windows_path "$MACHINE_MSI")" /qn)"
  expect_equal "listed after $VERSION" "$VERSION Ostrand" "$(listed_products upgrade rynapi)"
  registered "$VERSION over 0.9.0"

  # ERROR_INSTALL_FAILURE (1603), with the package's message in the log; Wine's msiexec
  # hands its exit code to Linux, which keeps the low byte: 67.
  expect_equal "install 0.9.0 over $VERSION" 67 \
    "$(msiexec upgrade msiexec /i "$earlier" /qn /l*v 'C:\windows\temp\downgrade.log')"
  # The launch condition stopped it. Wine neither shows nor logs the condition's message
  # under /qn; the package carries it.
  tr -d '\r\000' <"$work/upgrade/drive_c/windows/temp/downgrade.log" >"$work/downgrade.log"
  grep -q "LaunchConditions. Return value 0" "$work/downgrade.log" ||
    fail "the downgrade was not stopped by the launch condition"
  "$MSIINFO" export "$work/packages/rynapi-0.9.0-x64.msi" LaunchCondition | grep -q "A later version of rynapi is already installed" ||
    fail "the package has no downgrade message"
  expect_equal "listed after the refused downgrade" "$VERSION Ostrand" "$(listed_products upgrade rynapi)"
  registered "after the refused downgrade"

  expect_equal "installed files' version" "$VERSION $VERSION" \
    "$(file_version "$work/upgrade/drive_c/Program Files/rynapi/x64/rynapi.dll") $(file_version "$work/upgrade/drive_c/Program Files (x86)/rynapi/rynapi.dll")"
  expect_equal "install $NEXT_VERSION over $VERSION" 0 "$(msiexec upgrade msiexec /i "$later" /qn)"
  expect_equal "listed after $NEXT_VERSION" "$NEXT_VERSION Ostrand" "$(listed_products upgrade rynapi)"
  registered "$NEXT_VERSION over $VERSION"
  # The next version's own files, and its rynctl working with them.
  expect_equal "$NEXT_VERSION: the files' version" "$NEXT_VERSION $NEXT_VERSION $NEXT_VERSION" \
    "$(file_version "$work/upgrade/drive_c/Program Files/rynapi/x64/rynapi.dll") $(file_version "$work/upgrade/drive_c/Program Files (x86)/rynapi/rynapi.dll") $(file_version "$work/upgrade/drive_c/Program Files/rynapi/x64/rynctl.exe")"
  expect_equal "$NEXT_VERSION: rynctl --version" "rynctl $NEXT_VERSION" "$(win upgrade "$installed_rynctl" --version)"
  case $(win upgrade "$installed_rynctl" id default) in
  "{0.0.1.00000000}."*) ;;
  *) fail "$NEXT_VERSION: rynctl id default printed nothing like an identifier" ;;
  esac

  expect_equal "remove $NEXT_VERSION" 0 "$(msiexec upgrade msiexec /x "$later" /qn)"
  expect_equal "listed after removal" "" "$(listed_products upgrade rynapi)"
  expect_equal "our files after removal" "" "$(our_files upgrade)"
  # shellcheck disable=SC2086
  registration upgrade "$work/left.txt" "$classes" $machine_keys
  expect_equal "entries after removal" "" "$(cat "$work/left.txt")"
  ;;

user)
  fresh by_regsvr32
  fresh by_package
  expect_equal "regsvr32 /i:user /n x64" 0 "$(win_status by_regsvr32 'C:\windows\system32\regsvr32.exe' /s /i:user /n "$(windows_path "$RYNAPI_DLL")")"
  expect_equal "regsvr32 /i:user /n x86" 0 "$(win_status by_regsvr32 'C:\windows\syswow64\regsvr32.exe' /s /i:user /n "$(windows_path "$RYNAPI_X86_DLL")")"
  registry_snapshot by_package >"$work/before.txt"
  expect_equal "msiexec /i" 0 "$(msiexec by_package msiexec /i "$(windows_path "$USER_MSI")" /qn)"
  user_classes='HKEY_CURRENT_USER\Software\Classes\'
  # The class key: the same entries. (Wine keeps one view of the user's classes, so the
  # x86 registration and the x86 component write the same key as the x64 ones.)
  registration by_regsvr32 "$work/regsvr32.txt" "$user_classes" "HKCU\\Software\\Classes\\$class_key"
  registration by_package "$work/package.txt" "$user_classes" "HKCU\\Software\\Classes\\$class_key"
  [ -s "$work/regsvr32.txt" ] || fail "regsvr32 /i:user wrote no class entries"
  diff -u "$work/regsvr32.txt" "$work/package.txt" >"$work/class.diff" ||
    { cat "$work/class.diff" >&2; fail "the package's per-user class entries are not regsvr32's"; }
  # The type library: Wine's RegisterTypeLibForUser writes it machine-wide; the package
  # writes what that registration writes on Windows, under the user's classes.
  registration by_regsvr32 "$work/regsvr32-lib.txt" "$classes" \
    "HKLM\\Software\\Classes\\$typelib_key" "HKLM\\Software\\Classes\\$interface_key"
  sed -i -E 's/^(TypeLib\\[^|]*\\1\.0\\FLAGS\|@=)"8"$/\1"0"/' "$work/regsvr32-lib.txt"
  registration by_package "$work/package-lib.txt" "$user_classes" \
    "HKCU\\Software\\Classes\\$typelib_key" "HKCU\\Software\\Classes\\$interface_key"
  diff -u "$work/regsvr32-lib.txt" "$work/package-lib.txt" >"$work/lib.diff" ||
    { cat "$work/lib.diff" >&2; fail "the package's per-user type-library entries are not regsvr32's"; }
  # Nothing machine-wide.
  # shellcheck disable=SC2086
  registration by_package "$work/machine.txt" "$classes" $machine_keys
  expect_equal "machine-wide entries of the per-user package" "" "$(cat "$work/machine.txt")"
  expect_equal "Add/Remove Programs: InstallLocation" \
    "C:\\users\\$(id -un)\\AppData\\Local\\rynapi\\" "$(arp_value by_package 'rynapi (current user)' InstallLocation)"
  profile_files=$(our_files by_package | grep -c 'AppData/Local/rynapi/' || true)
  [ "$profile_files" -gt 0 ] || fail "nothing installed in the user's local application data"
  expect_equal "msiexec /x" 0 "$(msiexec by_package msiexec /x "$(windows_path "$USER_MSI")" /qn)"
  expect_equal "our files after removal" "" "$(our_files by_package)"
  registry_snapshot by_package >"$work/after.txt"
  diff -u "$work/before.txt" "$work/after.txt" >"$work/registry.diff" ||
    { cat "$work/registry.diff" >&2; fail "the registry after install and removal is not the registry before"; }
  ;;

refusal_*)
  # One way of installing per machine: regsvr32 on files outside the package's folder,
  # then the package, which would take the class over and, removed, leave nothing
  # registered: it refuses (ERROR_INSTALL_FAILURE, 1603, which Linux sees as 67) and
  # leaves the registration as it was. (Wine keeps one view of the user's classes, so
  # there the per-user x86 registration is the x64 one's key.)
  user_keys="HKCU\\Software\\Classes\\$class_key HKCU\\Software\\Classes\\Wow6432Node\\$class_key"
  scope_build=${case_name#refusal_}
  scope=${scope_build%_*} build=${scope_build#*_}
  {
    name=$scope_build
    fresh "$name"
    package=$MACHINE_MSI per_user=
    [ "$scope" = user ] && package=$USER_MSI per_user="/i:user /n"
    dll=$RYNAPI_DLL host=system32
    [ "$build" = x86 ] && dll=$RYNAPI_X86_DLL host=syswow64
    # shellcheck disable=SC2086
    expect_equal "$name: regsvr32" 0 "$(win_status "$name" "C:\\windows\\$host\\regsvr32.exe" /s $per_user "$(windows_path "$dll")")"
    # shellcheck disable=SC2086
    registration "$name" "$work/$name-before.txt" "" $machine_keys $user_keys
    grep -q 'InprocServer32|@=' "$work/$name-before.txt" || fail "$name: regsvr32 registered nothing"
    expect_equal "$name: msiexec /i" 67 "$(msiexec "$name" msiexec /i "$(windows_path "$package")" /qn)"
    # shellcheck disable=SC2086
    registration "$name" "$work/$name-after.txt" "" $machine_keys $user_keys
    diff -u "$work/$name-before.txt" "$work/$name-after.txt" >"$work/$name.diff" ||
      { cat "$work/$name.diff" >&2; fail "$name: the refused package changed the registration"; }
    expect_equal "$name: our files" "" "$(our_files "$name")"
    expect_equal "$name: listed" "" "$(listed_products "$name" rynapi)$(listed_products "$name" 'rynapi (current user)')"
  }
  # The message that an interactive msiexec shows (Wine neither shows nor logs it under /qn).
  "$MSIINFO" export "$package" LaunchCondition | grep -q "outside this package's folder (by regsvr32)" ||
    fail "$(basename "$package") has no message for the refusal"
  ;;

architecture_refusals)
  # The searches behind the refusals run whatever MACHINEARCHITECTURE says: given on the
  # command line (AMD64 puts the x64 build on an ARM64 machine), every refusal holds as
  # without it, and the refused package changes nothing.
  user_keys="HKCU\\Software\\Classes\\$class_key HKCU\\Software\\Classes\\Wow6432Node\\$class_key"
  architectures=AMD64
  [ -f "$STAGE/arm64/rynapi.dll" ] && architectures="AMD64 ARM64"
  count=0
  for architecture in $architectures; do
    # <what is there first> <the scope of the package that is refused>
    for row in "regsvr32_x64 machine" "regsvr32_x86 machine" "regsvr32_user user" \
      "user_package machine" "machine_package user"; do
      set -- $row
      first=$1 package=$MACHINE_MSI
      [ "$2" = user ] && package=$USER_MSI
      count=$((count + 1))
      name=architecture$count what="MACHINEARCHITECTURE=$architecture, $2 package over $first"
      fresh "$name"
      case $first in
      regsvr32_x64) status=$(win_status "$name" 'C:\windows\system32\regsvr32.exe' /s "$(windows_path "$RYNAPI_DLL")") ;;
      regsvr32_x86) status=$(win_status "$name" 'C:\windows\syswow64\regsvr32.exe' /s "$(windows_path "$RYNAPI_X86_DLL")") ;;
      regsvr32_user) status=$(win_status "$name" 'C:\windows\system32\regsvr32.exe' /s /i:user /n "$(windows_path "$RYNAPI_DLL")") ;;
      user_package) status=$(msiexec "$name" msiexec /i "$(windows_path "$USER_MSI")" MACHINEARCHITECTURE=$architecture /qn) ;;
      machine_package) status=$(msiexec "$name" msiexec /i "$(windows_path "$MACHINE_MSI")" MACHINEARCHITECTURE=$architecture /qn) ;;
      esac
      expect_equal "$what: $first" 0 "$status"
      # shellcheck disable=SC2086
      registration "$name" "$work/$name-before.txt" "" $machine_keys $user_keys
      our_files "$name" >"$work/$name-files-before.txt"
      expect_equal "$what" 67 \
        "$(msiexec "$name" msiexec /i "$(windows_path "$package")" MACHINEARCHITECTURE=$architecture /qn /l*v 'C:\windows\temp\refused.log')"
      tr -d '\r\000' <"$work/$name/drive_c/windows/temp/refused.log" | grep -q "LaunchConditions. Return value 0" ||
        fail "$what: not stopped by a launch condition"
      # shellcheck disable=SC2086
      registration "$name" "$work/$name-after.txt" "" $machine_keys $user_keys
      diff -u "$work/$name-before.txt" "$work/$name-after.txt" >"$work/$name.diff" ||
        { cat "$work/$name.diff" >&2; fail "$what: the refused package changed the registration"; }
      expect_equal "$what: our files" "$(cat "$work/$name-files-before.txt")" "$(our_files "$name")"
    done
  done
  ;;

detection)
  # The users' README lists the detection rules in a table (under "Detection rules"): the
  # install, the machine, a file that exists with the deployed version, and where there is
  # one, a key of the 64-bit view whose default value names that file. Each install the
  # table names is made in a fresh prefix: a rule of its machine holds, a rule of the other
  # machine type does not, and after the removal none does.
  awk '
    /^#+ / { inside = ($0 ~ /Detection rules/) }
    inside && /^\| / && !/^\| ---/ && !/^\| install \|/ {
      n = split($0, cells, "|")
      for (i = 2; i <= 5; i++) {
        cell = cells[i]
        if (match(cell, /`[^`]+`/)) cell = substr(cell, RSTART + 1, RLENGTH - 2)
        else { gsub(/^ +| +$/, "", cell); if (i >= 4) cell = "-" }
        printf "%s%s", cell, (i < 5 ? "|" : "\n")
      }
    }' "$PACKAGE_README" >"$work/rules.txt"
  [ -s "$work/rules.txt" ] || fail "the README has no table of detection rules"
  with_arm64=no
  [ -f "$STAGE/arm64/rynapi.dll" ] && with_arm64=yes
  user_folder="C:\\users\\$(id -un)\\AppData\\Local"
  # linux_path <prefix> <Windows path>: where that file is under the prefix.
  linux_path() {
    printf '%s' "$2" | sed -e "s|^%LOCALAPPDATA%|$(printf '%s' "$user_folder" | sed 's/\\/\\\\/g')|" -e 's|^[Cc]:||' |
      tr '\\' / | sed "s|^|$work/$1/drive_c|"
  }
  # default_value <prefix> <reg.exe> <key>: the key's default value as the program reads it.
  default_value() {
    : >"$work/default.reg"
    if [ "$(win_status "$1" "$2" export "$3" 'C:\windows\temp\default.reg' /y)" -eq 0 ]; then
      iconv -f UTF-16 -t UTF-8 "$work/$1/drive_c/windows/temp/default.reg" | tr -d '\r' >"$work/default.reg"
    fi
    sed -n 's/^@="\(.*\)"$/\1/p' "$work/default.reg" | sed 's/\\\\/\\/g'
  }
  # holds <prefix> <file> <key> <reg.exe>: whether the rule holds ("yes", or why not).
  holds() {
    file=$(linux_path "$1" "$2")
    if [ ! -f "$file" ]; then
      printf 'no file %s\n' "$2"
    elif [ "$(file_version "$file")" != "$VERSION" ]; then
      printf '%s has the version [%s]\n' "$2" "$(file_version "$file")"
    elif [ "$3" != - ] && [ "$(default_value "$1" "$4" "$3")" != "$(printf '%s' "$2" | sed "s|^%LOCALAPPDATA%|$(printf '%s' "$user_folder" | sed 's/\\/\\\\/g')|")" ]; then
      printf '%s is [%s]\n' "$3" "$(default_value "$1" "$4" "$3")"
    else
      echo yes
    fi
  }
  checked=""
  # <install> <machine> <MACHINEARCHITECTURE>
  for scenario in "per-machine package|x64|" "per-machine package|ARM64|ARM64" "per-user package|x64|" \
    "per-user package|ARM64|ARM64" "ZIP|32-bit Windows|"; do
    install=${scenario%%|*} rest=${scenario#*|}
    machine=${rest%%|*} architecture=${rest#*|}
    if [ "$machine" = ARM64 ] && [ "$with_arm64" = no ]; then
      echo "not checked without the ARM64 build: the rules for $install on ARM64"
      continue
    fi
    name=$(printf '%s-%s' "$install" "$machine" | tr -c 'A-Za-z0-9-' _)
    fresh "$name"
    property=""
    [ -n "$architecture" ] && property="MACHINEARCHITECTURE=$architecture"
    reg=reg
    case $install in
    "per-machine package") package=$MACHINE_MSI ;;
    "per-user package") package=$USER_MSI ;;
    ZIP)
      # 32-bit Windows has the 32-bit registry alone, which its regsvr32 writes and which
      # the 32-bit reg.exe reads here as it reads it there.
      mkdir -p "$work/$name/drive_c/Tools/rynapi/x86"
      cp "$STAGE/x86/rynapi.dll" "$work/$name/drive_c/Tools/rynapi/x86/"
      reg='C:\windows\syswow64\reg.exe'
      ;;
    esac
    if [ "$install" = ZIP ]; then
      expect_equal "$install: regsvr32" 0 "$(win_status "$name" 'C:\windows\syswow64\regsvr32.exe' /s 'C:\Tools\rynapi\x86\rynapi.dll')"
    else
      # shellcheck disable=SC2086
      expect_equal "$install on $machine: msiexec /i" 0 "$(msiexec "$name" msiexec /i "$(windows_path "$package")" $property /qn)"
    fi
    while IFS='|' read -r rule_install rule_machine file key; do
      [ "$rule_install" = "$install" ] || continue
      case "$machine:$rule_machine" in
      x64:x64 | ARM64:ARM64 | x64:"x64 or ARM64" | ARM64:"x64 or ARM64" | "32-bit Windows:32-bit Windows") expected=yes ;;
      *) expected=no ;;
      esac
      result=$(holds "$name" "$file" "$key" "$reg")
      if [ "$expected" = yes ]; then
        expect_equal "$install on $machine: $file, $key" yes "$result"
        checked="$checked|$rule_install|$rule_machine|$file|"
      elif [ "$result" = yes ]; then
        fail "$install on $machine: the rule for $rule_machine ($file, $key) holds"
      fi
    done <"$work/rules.txt"
    if [ "$install" = ZIP ]; then
      expect_equal "$install: regsvr32 /u" 0 "$(win_status "$name" 'C:\windows\syswow64\regsvr32.exe' /s /u 'C:\Tools\rynapi\x86\rynapi.dll')"
      rm -rf "$work/$name/drive_c/Tools/rynapi"
    else
      # shellcheck disable=SC2086
      expect_equal "$install on $machine: msiexec /x" 0 "$(msiexec "$name" msiexec /x "$(windows_path "$package")" $property /qn)"
    fi
    while IFS='|' read -r rule_install rule_machine file key; do
      [ "$rule_install" = "$install" ] || continue
      [ "$(holds "$name" "$file" "$key" "$reg")" = yes ] && fail "$install on $machine, removed: the rule $file, $key still holds"
    done <"$work/rules.txt"
  done
  # Every rule of the table was checked where it should hold (the ARM64 ones with the
  # ARM64 build), and the table names no install or machine that the test does not know.
  while IFS='|' read -r rule_install rule_machine file key; do
    case "$checked" in
    *"|$rule_install|$rule_machine|$file|"*) ;;
    *)
      case "$with_arm64:$rule_machine" in
      no:ARM64) ;;
      *) fail "a rule of the README that no install checked: $rule_install, $rule_machine, $file" ;;
      esac
      ;;
    esac
  done <"$work/rules.txt"
  ;;

fourth_field)
  # Windows Installer compares three fields of a version; the packages count the fourth.
  # The next version in the fourth field is the one built with the version knob.
  fresh fourth
  build_versions 1.0.0.1
  for step in "1.0.0.1 1.0.0.1" "$VERSION $VERSION" "$NEXT_VERSION $NEXT_VERSION" "1.0.0.1 1.0.0.1"; do
    set -- $step
    package=$(windows_path "$work/packages/rynapi-$1-x64.msi")
    [ "$1" = "$VERSION" ] && package=$(windows_path "$MACHINE_MSI")
    [ "$1" = "$NEXT_VERSION" ] && package=$(windows_path "$NEXT_MACHINE_MSI")
    expect_equal "install $1" 0 "$(msiexec fourth msiexec /i "$package" /qn)"
    expect_equal "listed after $1" "$2 Ostrand" "$(listed_products fourth rynapi)"
    dump fourth "HKLM\\Software\\Classes\\$class_key\\InprocServer32" "$work/x64.reg"
    expect_equal "$1: x64 server" '@="C:\\Program Files\\rynapi\\x64\\rynapi.dll"' "$(grep '^@' "$work/x64.reg" || true)"
  done
  expect_equal "remove" 0 "$(msiexec fourth msiexec /x "$(windows_path "$work/packages/rynapi-1.0.0.1-x64.msi")" /qn)"
  expect_equal "listed after removal" "" "$(listed_products fourth rynapi)"
  expect_equal "our files after removal" "" "$(our_files fourth)"
  # A later version in the first three fields still refuses an earlier one.
  build_versions 1.0.1.0
  expect_equal "install 1.0.1.0" 0 "$(msiexec fourth msiexec /i "$(windows_path "$work/packages/rynapi-1.0.1.0-x64.msi")" /qn)"
  expect_equal "install $VERSION over 1.0.1.0" 67 "$(msiexec fourth msiexec /i "$(windows_path "$MACHINE_MSI")" /qn)"
  expect_equal "listed after the refused downgrade" "1.0.1.0 Ostrand" "$(listed_products fourth rynapi)"
  expect_equal "remove 1.0.1.0" 0 "$(msiexec fourth msiexec /x "$(windows_path "$work/packages/rynapi-1.0.1.0-x64.msi")" /qn)"
  ;;

scopes)
  # Each package refuses to install while the other is installed; nothing changes then.
  fresh scopes
  for order in "$MACHINE_MSI $USER_MSI" "$USER_MSI $MACHINE_MSI"; do
    set -- $order
    first=$(basename "$1") second=$(basename "$2")
    expect_equal "$first" 0 "$(msiexec scopes msiexec /i "$(windows_path "$1")" /qn)"
    registration scopes "$work/before.txt" "" $machine_keys "HKCU\\Software\\Classes\\$class_key"
    our_files scopes >"$work/files-before.txt"
    expect_equal "$second over $first" 67 "$(msiexec scopes msiexec /i "$(windows_path "$2")" /qn /l*v 'C:\windows\temp\refused.log')"
    tr -d '\r\000' <"$work/scopes/drive_c/windows/temp/refused.log" | grep -q "LaunchConditions. Return value 0" ||
      fail "$second over $first was not stopped by a launch condition"
    registration scopes "$work/after.txt" "" $machine_keys "HKCU\\Software\\Classes\\$class_key"
    diff -u "$work/before.txt" "$work/after.txt" >&2 || fail "$second over $first changed the registration"
    expect_equal "$second over $first: files" "$(cat "$work/files-before.txt")" "$(our_files scopes)"
    expect_equal "remove $first" 0 "$(msiexec scopes msiexec /x "$(windows_path "$1")" /qn)"
  done
  for msi in "$MACHINE_MSI" "$USER_MSI"; do
    "$MSIINFO" export "$msi" LaunchCondition | grep -q "Use one package per machine" ||
      fail "$(basename "$msi") has no message for the other package"
  done
  expect_equal "our files at the end" "" "$(our_files scopes)"
  ;;

next_steps)
  # The installed rynctl's next steps, with the endpoint store where Windows has its own
  # policy-configuration object: the package's own repair or the package that fits, and
  # never regsvr32, which the README forbids on a package's files.
  fresh steps
  expect_equal "x64 store" 0 "$(win_status steps 'C:\windows\system32\regsvr32.exe' /s "$(windows_path "$RYNSTORE_DLL")")"
  machine_package=$(windows_path "$MACHINE_MSI")
  user_package=$(windows_path "$USER_MSI")
  repair_line() {
    printf '    next step: repair the %s package rynapi %s, which installed it: msiexec /i "%s" REINSTALL=ALL REINSTALLMODE=amus' \
      "$1" "$VERSION" "$2"
  }
  # check <what> <rynctl> <expected next step>: status default fails with that next step.
  check() {
    out=$(win steps "$2" status default)
    printf '%s\n' "$out" | grep -qF -- "$3" || fail "$1: no [$3] in: $out"
    if printf '%s\n' "$out" | grep -qi regsvr32; then fail "$1: names regsvr32: $out"; fi
  }
  expect_equal "msiexec /i" 0 "$(msiexec steps msiexec /i "$machine_package" /qn)"
  expect_equal "installed rynctl" on "$(win steps "$installed_rynctl" enable default)"
  # The file deleted.
  rm -f "$work/steps/drive_c/Program Files/rynapi/x64/rynapi.dll"
  check "file deleted" "$installed_rynctl" "$(repair_line per-machine "$machine_package")"
  expect_equal "repair" 0 "$(msiexec steps msiexec /i "$machine_package" REINSTALL=ALL REINSTALLMODE=amus /qn)"
  expect_equal "after the repair" on "$(win steps "$installed_rynctl" status default)"
  # The class key's server deleted.
  win steps reg delete "HKLM\\Software\\Classes\\$class_key\\InprocServer32" /f >/dev/null
  check "class key deleted" "$installed_rynctl" "$(repair_line per-machine "$machine_package")"
  expect_equal "repair" 0 "$(msiexec steps msiexec /i "$machine_package" REINSTALL=ALL REINSTALLMODE=amus /qn)"
  expect_equal "after the repair" on "$(win steps "$installed_rynctl" status default)"
  expect_equal "msiexec /x" 0 "$(msiexec steps msiexec /x "$machine_package" /qn)"
  # The per-user package, whose class Wine never creates.
  expect_equal "msiexec /i per user" 0 "$(msiexec steps msiexec /i "$user_package" /qn)"
  user_rynctl="C:\\users\\$(id -un)\\AppData\\Local\\rynapi\\x64\\rynctl.exe"
  check "per-user package" "$user_rynctl" \
    "    next step: install the per-machine package in its place: remove the per-user package rynapi $VERSION first (msiexec /x \"$user_package\"), then msiexec /i rynapi-$VERSION-x64.msi"
  expect_equal "msiexec /x per user" 0 "$(msiexec steps msiexec /x "$user_package" /qn)"
  ;;

repair)
  # The README's repair command (Wine's msiexec has no /fa): a deleted file and a deleted
  # key of the package come back.
  for scope in machine user; do
    fresh "repair_$scope"
    if [ "$scope" = machine ]; then
      package=$MACHINE_MSI root=HKLM folder="drive_c/Program Files/rynapi"
    else
      package=$USER_MSI root=HKCU folder="drive_c/users/$(id -un)/AppData/Local/rynapi"
    fi
    server_key="$root\\Software\\Classes\\$class_key\\InprocServer32"
    expect_equal "$scope: msiexec /i" 0 "$(msiexec "repair_$scope" msiexec /i "$(windows_path "$package")" /qn)"
    dump "repair_$scope" "$server_key" "$work/$scope-installed.reg"
    grep -q '^@=' "$work/$scope-installed.reg" || fail "$scope: the package registered no server"
    [ -f "$work/repair_$scope/$folder/x64/rynapi.dll" ] || fail "$scope: not installed: $folder/x64/rynapi.dll"
    rm -f "$work/repair_$scope/$folder/x64/rynapi.dll"
    win "repair_$scope" reg delete "$server_key" /f >/dev/null
    dump "repair_$scope" "$server_key" "$work/$scope-deleted.reg"
    expect_equal "$scope: the key after deleting it" "" "$(cat "$work/$scope-deleted.reg")"
    expect_equal "$scope: repair" 0 "$(msiexec "repair_$scope" msiexec /i "$(windows_path "$package")" REINSTALL=ALL REINSTALLMODE=amus /qn)"
    [ -f "$work/repair_$scope/$folder/x64/rynapi.dll" ] || fail "$scope: the repair did not bring back x64/rynapi.dll"
    cmp -s "$STAGE/x64/rynapi.dll" "$work/repair_$scope/$folder/x64/rynapi.dll" || fail "$scope: the repaired DLL is not the package's"
    dump "repair_$scope" "$server_key" "$work/$scope-repaired.reg"
    expect_equal "$scope: the key after the repair" "$(cat "$work/$scope-installed.reg")" "$(cat "$work/$scope-repaired.reg")"
    expect_equal "$scope: msiexec /x" 0 "$(msiexec "repair_$scope" msiexec /x "$(windows_path "$package")" /qn)"
  done
  ;;

platform)
  # ERROR_INSTALL_PLATFORM_UNSUPPORTED (1633, which Linux sees as 97): the packages are x64
  # ones. The prefix is Wine's 32-bit system, made afresh (the template is a 64-bit one).
  prefix=$work/win32
  prefixes="$prefixes $prefix"
  env -u DISPLAY WINEARCH=win32 WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d" \
    "$WINE32" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot of a 32-bit prefix: $(tail -n 3 "$work/wineboot.log")"
  WINEPREFIX=$prefix "$WINESERVER" -w
  [ -d "$prefix/drive_c/windows/syswow64" ] && fail "the prefix is not a 32-bit system: it has syswow64"
  for msi in "$MACHINE_MSI" "$USER_MSI"; do
    status=0
    env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE32" msiexec /i "$(windows_path "$msi")" /qn >/dev/null 2>&1 || status=$?
    expect_equal "$(basename "$msi") on 32-bit Windows" 97 "$status"
    expect_equal "$(basename "$msi") on 32-bit Windows: our files" "" "$(our_files win32)"
  done
  ;;

signing)
  # A throw-away certificate and key, its password in a file of the test's own.
  keys=$work/keys
  mkdir -m 700 "$keys"
  password="rynapi-test-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s' "$password" >"$keys/password"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=rynapi test signer" \
    -keyout "$keys/key.pem" -passout "file:$keys/password" -out "$keys/cert.pem" >/dev/null 2>&1 ||
    { echo "openssl cannot make a certificate" >&2; exit 1; }
  # build <name> [VAR=value...]: the packages from a copy of the staged files, signed as
  # the environment says; its output in <name>.log, its exit code printed.
  build() {
    name=$1
    shift
    rm -rf "$work/$name"
    cp -r "$STAGE" "$work/$name"
    status=0
    env -u RYNAPI_SIGN_CERT -u RYNAPI_SIGN_KEY -u RYNAPI_SIGN_PASSWORD -u RYNAPI_SIGN_TIMESTAMP_URL "$@" \
      "$CMAKE" -DSTAGE="$work/$name" -DSOURCE="$INSTALLER_SOURCE" -DHARVEST_DIR="$HARVEST_DIR" -DOUTPUT_DIR="$work/$name/out" \
      -DVERSION="$VERSION" -DWIXL="$WIXL" -DOSSLSIGNCODE="$OSSLSIGNCODE" -P "$MAKE_INSTALLER" \
      >"$work/$name.log" 2>&1 || status=$?
    echo "$status"
  }
  signed_files="x64/rynapi.dll x64/rynctl.exe x86/rynapi.dll out/rynapi-$VERSION-x64.msi out/rynapi-$VERSION-x64-user.msi"
  [ -f "$STAGE/arm64/rynapi.dll" ] && signed_files="$signed_files arm64/rynapi.dll arm64/rynctl.exe"
  verify() { "$OSSLSIGNCODE" verify -CAfile "$keys/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

  expect_equal "signed build" 0 "$(build signed RYNAPI_SIGN_CERT="$keys/cert.pem" RYNAPI_SIGN_KEY="$keys/key.pem" RYNAPI_SIGN_PASSWORD="$password")"
  for file in $signed_files; do
    verify "$work/signed/$file" || { cat "$work/verify.log" >&2; fail "$file: no valid signature"; }
  done
  grep -q "$password" "$work/signed.log" && fail "the password reached the build's output"
  [ -e "$work/signed/out/signing" ] && fail "the password file is left"

  # Unsigned by default; and the failures that must stop a build.
  expect_equal "unsigned build" 0 "$(build unsigned)"
  for file in $signed_files; do
    verify "$work/unsigned/$file" && fail "$file is signed without a certificate"
  done
  for broken in "certificate without key|RYNAPI_SIGN_CERT=$keys/cert.pem" \
    "wrong password|RYNAPI_SIGN_CERT=$keys/cert.pem RYNAPI_SIGN_KEY=$keys/key.pem RYNAPI_SIGN_PASSWORD=not-$password"; do
    what=${broken%%|*}
    # shellcheck disable=SC2086
    status=$(build broken ${broken#*|})
    [ "$status" -ne 0 ] || fail "$what: the build did not fail"
    [ -e "$work/broken/out/rynapi-$VERSION-x64.msi" ] && fail "$what: a package was written"
    [ -e "$work/broken/out/signing" ] && fail "$what: the password file is left"
  done
  ;;

arm64)
  # Both packages carry both 64-bit builds.
  for msi in "$MACHINE_MSI" "$USER_MSI"; do
    files=$("$MSIINFO" export "$msi" File |
      awk -F '\t' 'NR > 3 && $2 ~ /^(Server|Tools)(64|Arm64)$/ { print $2 "/" $3 }' | sort | tr '\n' ' ')
    expect_equal "${msi##*/}: the 64-bit builds' files" \
      "Server64/rynapi.dll ServerArm64/rynapi.dll Tools64/rynctl.exe ToolsArm64/rynctl.exe " "$files"
  done
  # Windows on ARM keeps its architecture where Wine keeps AMD64, in the system's
  # environment, which Wine writes again whenever a session of the prefix starts: the
  # machine's answer is given on the command line, where it stands for the registry's.
  # Under Wine the registry's, AMD64, is read (installer_machine, and the log below).
  fresh arm64
  our_files arm64 >"$work/files-before.txt"
  expect_equal "msiexec /i" 0 "$(msiexec arm64 msiexec /i "$(windows_path "$MACHINE_MSI")" MACHINEARCHITECTURE=ARM64 /qn)"
  for file in arm64/rynapi.dll arm64/rynctl.exe include/rynapi.h README.md; do
    [ -f "$work/arm64/drive_c/Program Files/rynapi/$file" ] || fail "not installed: Program Files/rynapi/$file"
  done
  [ -e "$work/arm64/drive_c/Program Files/rynapi/x64" ] && fail "the x64 build is installed on an ARM64 machine"
  [ -f "$work/arm64/drive_c/Program Files (x86)/rynapi/rynapi.dll" ] || fail "not installed: Program Files (x86)/rynapi/rynapi.dll"
  # The 64-bit view's class names the ARM64 build, the 32-bit view's the x86 one.
  expect_registered "installed" arm64 arm64
  expect_equal "msiexec /x" 0 "$(msiexec arm64 msiexec /x "$(windows_path "$MACHINE_MSI")" MACHINEARCHITECTURE=ARM64 /qn)"
  expect_equal "our files after removal" "$(cat "$work/files-before.txt")" "$(our_files arm64)"
  # shellcheck disable=SC2086
  registration arm64 "$work/left.txt" "$classes" $machine_keys
  expect_equal "entries after removal" "" "$(cat "$work/left.txt")"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
finish
