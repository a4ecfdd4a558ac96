#!/bin/sh
# Installs the Debian packages that building and testing need, where they are missing.
# As root it runs apt-get; otherwise it prints the command to run and fails.
#   scripts/install-deps.sh                the GCC build, its tests and the demo
#   scripts/install-deps.sh --with-clang   also clang and lld, for the second build
set -eu

packages="cmake g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools wine64 xvfb xauth googletest"
if [ "${1:-}" = --with-clang ]; then
  packages="$packages clang lld"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  echo "Install them with: sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
