#!/bin/sh
# Unpacks Debian 13's arm64 Wine, with every library it needs, into a folder of its own,
# where qemu-user runs it (QEMU_LD_PREFIX pointing at the folder). Nothing is installed on
# the machine: the packages come from Debian's archive through an APT configuration of
# our own (architecture arm64, an empty package status), are kept in a cache that a
# second run reuses, and are unpacked with dpkg-deb.
#   scripts/unpack-arm64-wine.sh <folder> [cache-dir]
# The cache is $RYNAPI_ARM64_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/rynapi-arm64 (about
# 150 MB of packages); the folder holds about 770 MB. Debian 12's own arm64 Wine cannot
# be used: its builtins do not keep register x18, which Windows ARM64 code relies on.
set -eu

SUITE=trixie
WINE_VERSION=10.0~repack-6
ROOT="${1:?usage: unpack-arm64-wine.sh <folder> [cache-dir]}"
CACHE="${2:-${RYNAPI_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rynapi-arm64}}"

if [ -f "$ROOT/.complete" ]; then
  exit 0
fi
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
DEBS="$CACHE/wine-$SUITE-arm64-$WINE_VERSION"

exec 9>"$CACHE/.lock"
flock 9
if [ ! -f "$DEBS/.complete" ]; then
  echo "arm64 Wine: fetching Wine $WINE_VERSION for arm64 from Debian $SUITE" >&2
  apt_dir="$CACHE/apt-$SUITE-arm64"
  rm -rf "$apt_dir" "$DEBS"
  mkdir -p "$apt_dir"
  echo "deb [arch=arm64] http://deb.debian.org/debian $SUITE main" >"$apt_dir/sources.list"
  . "$(dirname "$0")/private-apt.sh"
  private_apt "$apt_dir" arm64 "$DEBS"
  apt-get update -qq
  apt-get install -qq -y --download-only "wine64=$WINE_VERSION" "libwine=$WINE_VERSION" >/dev/null
  unset APT_CONFIG
  rm -rf "$apt_dir" "$DEBS/partial" "$DEBS/lock"
  : >"$DEBS/.complete"
fi
flock -u 9

echo "arm64 Wine: unpacking into $ROOT" >&2
rm -rf "$ROOT"
mkdir -p "$ROOT"
for deb in "$DEBS"/*.deb; do
  dpkg-deb -x "$deb" "$ROOT"
done
# Debian 13 keeps everything under /usr; the loader is asked for as /lib/ld-linux-aarch64.so.1.
for dir in bin lib sbin; do
  [ -e "$ROOT/$dir" ] || ln -s "usr/$dir" "$ROOT/$dir"
done
# Debian's wineserver is a shell script that starts /usr/lib/wine/wineserver64, a path the
# build machine does not have: the server binary takes its place.
cp "$ROOT/usr/lib/wine/wineserver64" "$ROOT/usr/lib/wine/wineserver"
: >"$ROOT/.complete"
