#!/bin/sh
# Installs the Debian packages that building and testing need, where they are missing.
# As root it runs apt-get; otherwise it prints the commands to run and fails.
#   scripts/install-deps.sh                the GCC builds (x86-64 and x86), their tests and the demo
#   scripts/install-deps.sh --with-clang   also clang and lld, for the clang build
#
# Both thread models of MinGW-w64's GCC: the win32 one's runtime for what ships, the posix
# one for the tests (cmake/ThreadModel.cmake). The x86 build needs MinGW-w64's i686
# compiler and Wine's 32-bit side (wine32, a package of the i386 architecture, which dpkg
# must know first). The Windows Installer packages
# need wixl and msitools (msiinfo, for their tests), signing osslsigncode, whose tests
# make a throw-away certificate with openssl. The ZIP is written by zip; its tests unpack
# it with unzip.
set -eu

packages="cmake g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-tools wine64 wine32:i386 xvfb xauth googletest wixl msitools osslsigncode openssl zip unzip"
if [ "${1:-}" = --with-clang ]; then
  packages="$packages clang lld"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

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
