#!/bin/sh
# Installs the Debian packages that building and testing need, where they are missing.
# As root it runs apt-get; otherwise it prints the commands to run and fails.
#   scripts/install-deps.sh                the GCC builds (x86-64 and x86), their tests and the demo
#   scripts/install-deps.sh --with-clang   also clang and lld, for the clang build
#   scripts/install-deps.sh --with-arm64   also what the Windows-on-ARM build and its tests
#                                          need: make and the unpackers of the source
#                                          tarballs, LLVM 14's tools (the x86 build's
#                                          resource check), qemu-user-static; then the
#                                          ARM64X toolchain is made from Debian's newer
#                                          suites (scripts/build-arm64x-toolchain.sh, once,
#                                          into its cache; about 11 minutes on 2 cores);
#                                          flex, bison, autoconf and perl's XML::LibXML
#                                          build the Wine of the Arm64EC tests
#                                          (scripts/build-arm64ec-wine.sh).
#                                          Where it cannot be had, this says why and goes
#                                          on: the build trees are then made without the
#                                          ARM64 files, and the test command's verdict
#                                          names the reason.
#
# Both thread models of MinGW-w64's GCC: the win32 one's runtime for what ships, the posix
# one for the tests (cmake/ThreadModel.cmake). The x86 build needs MinGW-w64's i686
# compiler and Wine's 32-bit side (wine32, a package of the i386 architecture, which dpkg
# must know first). The Windows Installer packages
# need wixl and msitools (msiinfo, for their tests), signing osslsigncode, whose tests
# make a throw-away certificate with openssl. The ZIP is written by zip; its tests unpack
# it with unzip.
set -eu

packages="cmake g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-tools wine64 wine32:i386 xvfb xauth googletest clang-format wixl msitools osslsigncode openssl zip unzip"
with_arm64=""
for option in "$@"; do
  case $option in
  --with-clang) packages="$packages clang lld" ;;
  --with-arm64) packages="$packages llvm-14 make xz-utils bzip2 qemu-user-static flex bison autoconf libxml-libxml-perl"; with_arm64=yes ;;
  *) echo "unknown option $option" >&2; exit 2 ;;
  esac
done
build_arm64x_toolchain() {
  [ -z "$with_arm64" ] || "$(dirname "$0")/build-arm64x-toolchain.sh" >/dev/null ||
    echo "install-deps: no ARM64X toolchain; the builds go on without the ARM64 files" >&2
}

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  build_arm64x_toolchain
  exit 0
fi

add_i386=""
dpkg --print-foreign-architectures | grep -qx i386 || add_i386=yes

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  if [ -n "$add_i386" ]; then
    echo "Install them with: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing" >&2
  else
    echo "Install them with: sudo apt-get update && sudo apt-get install -y$missing" >&2
  fi
  exit 1
fi
echo "Installing:$missing"
[ -n "$add_i386" ] && dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
build_arm64x_toolchain
