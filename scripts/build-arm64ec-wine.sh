#!/bin/sh
# Makes the Wine that runs Arm64EC programs: Debian's own `wine` source (WINE_VERSION of
# Debian SUITE) built for arm64 Linux with both PE architectures, Arm64EC and ARM64, so
# that every Windows module of it is an ARM64X image that native ARM64 and Arm64EC
# processes load alike. Debian's arm64 Wine package has the ARM64 side alone: an Arm64EC
# program does not start there. Built with the ARM64X toolchain's clang and lld
# (scripts/build-arm64x-toolchain.sh), for Windows and, against an arm64 root of Debian's
# packages, for the Linux side; with Debian 13's qemu-user beside it, whose static
# qemu-aarch64 runs it (Debian 12's qemu 7.2 spins for minutes before an Arm64EC
# process starts). Nothing is installed on the machine: the sources and packages come
# from Debian's archive through an APT configuration of our own, are unpacked with
# dpkg-source and dpkg-deb, and the machine's APT configuration is neither read nor
# changed.
#   scripts/build-arm64ec-wine.sh [cache-dir]
# prints the Wine's folder on its last line. It goes into
# <cache-dir>/arm64ec-wine-<version>-r<recipe> (default cache: $RYNAPI_ARM64_CACHE, else
# ${XDG_CACHE_HOME:-~/.cache}/rynapi-arm64), with its own lock; a later run finds a
# complete one and returns at once, without the network. Where a download or a step
# fails it exits 1 and its last line on stderr says why.
#
# The toolchain: RYNAPI_ARM64X_TOOLCHAIN, else the one the toolchain script makes (or
# finds) in the same cache. Parallel jobs: RYNAPI_ARM64_JOBS, else JOBS, else the
# processors. The build machine needs make, flex, bison, autoconf, perl with XML::LibXML
# and python3 (scripts/install-deps.sh --with-arm64).
#
# Folder layout:  root/         the arm64 root: Debian's libraries and Wine, installed
#                               under /usr (QEMU_LD_PREFIX for qemu-user)
#                 qemu-aarch64  Debian 13's static qemu-user for arm64 programs
#                 versions      what it was made of
#
# Left out of the build: Wine's template runtime for component servers (the atl* modules)
# and the registration-script registrar inside it, whose folders are deleted from the
# source before it is configured (the prefix's own registrations need them: they are
# taken as Debian ships them, from its arm64 libwine package); wdscore, which lld does not
# link for Arm64EC; Wine's own tests.
# About 236 MB of downloads (the source 35 MB, its data and qemu-user 102, the arm64
# libraries 27, libwine 73), about 420 MB in the cache; cold, 14 min 34 s on 6 jobs on
# one machine here, 12 min 19 s on 2 cores (taskset, JOBS=2) on a faster one.
set -eu

SUITE=trixie
WINE_VERSION=10.0~repack-6
QEMU_PACKAGE=qemu-user
# Raised whenever this script builds the Wine differently, so an old one is not reused.
RECIPE=3

CACHE="${1:-${RYNAPI_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rynapi-arm64}}"
JOBS="${RYNAPI_ARM64_JOBS:-${JOBS:-$(nproc)}}"
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
NAME="arm64ec-wine-$(echo "$WINE_VERSION" | tr '~' '-')-r$RECIPE"
OUT="$CACHE/$NAME"

if [ -f "$OUT/.complete" ]; then
  echo "$OUT"
  exit 0
fi

step() {
  echo "arm64ec Wine: $1" >&2
}
fail() {
  echo "arm64ec Wine: cannot be had: $1" >&2
  exit 1
}

# Its own lock: the toolchain and arm64 Wine's packages have theirs.
exec 9>"$CACHE/.lock-arm64ec-wine"
flock 9
if [ -f "$OUT/.complete" ]; then
  echo "$OUT"
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
TC="${RYNAPI_ARM64X_TOOLCHAIN:-}"
if [ -z "$TC" ]; then
  TC=$("$here/build-arm64x-toolchain.sh" "$CACHE" | tail -n 1) || fail "no ARM64X toolchain to build it with"
fi
[ -x "$TC/bin/clang" ] || fail "no clang in the toolchain $TC"

WORK="$CACHE/work-arm64ec-wine"
rm -rf "$WORK" "$OUT"
mkdir -p "$WORK" "$OUT"
trap 'rm -rf "$WORK"' EXIT
log="$WORK/log"
# Runs a build step with its output in the log; on failure shows the log's end.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "a build step failed: $*"
  fi
}
for tool in make flex bison autoconf autoheader perl python3 patch dpkg-source; do
  command -v "$tool" >/dev/null || fail "the build machine lacks $tool (scripts/install-deps.sh --with-arm64)"
done
perl -MXML::LibXML -e 1 2>/dev/null || fail "the build machine lacks perl's XML::LibXML (libxml-libxml-perl)"

. "$here/private-apt.sh"

# --- the source, the data it is generated from, and qemu: amd64 and source lists.
apt_dir="$WORK/apt-amd64"
mkdir -p "$apt_dir" "$WORK/src" "$WORK/debs"
{
  echo "deb [arch=amd64] http://deb.debian.org/debian $SUITE main"
  echo "deb-src http://deb.debian.org/debian $SUITE main"
} >"$apt_dir/sources.list"
private_apt "$apt_dir" amd64
step "reading the package lists of Debian $SUITE"
quietly apt-get update -qq
step "fetching Wine $WINE_VERSION's source, the data it is generated from, and $QEMU_PACKAGE"
(cd "$WORK/src" && quietly apt-get source --download-only -qq "wine=$WINE_VERSION") ||
  fail "the source of Wine $WINE_VERSION could not be downloaded from Debian $SUITE"
# The tables and thunks that Debian's repack leaves out are generated from these; the
# fonts are Debian's build of Wine's own.
(cd "$WORK/debs" && quietly apt-get download -qq unicode-data unicode-idna unicode-cldr-core \
  khronos-api libvulkan-dev "fonts-wine=$WINE_VERSION" "$QEMU_PACKAGE") ||
  fail "the data packages of Wine's source or $QEMU_PACKAGE could not be downloaded"
DATA="$WORK/data"
for deb in "$WORK"/debs/*.deb; do
  case ${deb##*/} in
  "$QEMU_PACKAGE"_*) dpkg-deb -x "$deb" "$WORK/qemu" ;;
  *) dpkg-deb -x "$deb" "$DATA" ;;
  esac
done
[ -x "$WORK/qemu/usr/bin/qemu-aarch64" ] || fail "$QEMU_PACKAGE has no qemu-aarch64"
cp "$WORK/qemu/usr/bin/qemu-aarch64" "$OUT/qemu-aarch64"
qemu_version=$(dpkg-deb -f "$WORK"/debs/"$QEMU_PACKAGE"_*.deb Version)

# --- the arm64 root: what Wine's Linux side is built against and runs with.
step "fetching the arm64 libraries of Debian $SUITE"
arm_apt="$WORK/apt-arm64"
mkdir -p "$arm_apt"
echo "deb [arch=arm64] http://deb.debian.org/debian $SUITE main" >"$arm_apt/sources.list"
private_apt "$arm_apt" arm64 "$WORK/arm64-debs"
quietly apt-get update -qq
# The C library and GCC's start files and runtime; X for windows and message boxes, the
# sound library for the platform's audio endpoints, FreeType for fonts.
quietly apt-get install -qq -y --download-only libc6-dev libgcc-14-dev linux-libc-dev \
  libx11-dev libxext-dev libxrender-dev libfreetype-dev libasound2-dev
unset APT_CONFIG
ROOT="$OUT/root"
for deb in "$WORK"/arm64-debs/*.deb; do
  dpkg-deb -x "$deb" "$ROOT"
done
# Debian 13 keeps everything under /usr; the loader is asked for as /lib/ld-linux-aarch64.so.1.
for dir in bin lib sbin; do
  [ -e "$ROOT/$dir" ] || ln -s "usr/$dir" "$ROOT/$dir"
done

# --- the source: Debian's patches but four: the one that links the system zlib, which
# this build has not; the one that has the build draw the icons from their SVG files, for
# which stand-ins are written below; and two that name generated headers by paths of
# the source folder, where Debian builds (this build has a folder of its own): Debian's
# revision in the version string, and the server's folder under TMPDIR (the server's
# folder is then upstream's, under /tmp/.wine-<uid>).
step "unpacking the source"
SRC="$WORK/wine"
quietly dpkg-source --skip-patches -x "$WORK"/src/wine_*.dsc "$SRC"
grep -v -e '^#' -e '^$' -e '^system/zlib.patch$' -e '^generate/icons.patch$' \
  -e '^debianization/version-string.patch$' -e '^fixes/temporary-directory.patch$' "$SRC/debian/patches/series" | while read -r p; do
  quietly patch -d "$SRC" -p1 -s -i "debian/patches/$p"
done
# The template runtime for component servers and its registrar: their folders and
# headers deleted unread, and their entries taken out of configure.ac and the headers'
# makefile, so that nothing of them is configured or built. Wine's interface declaration
# of the registrar (include/atliface.idl) stays: Wine's own modules include it.
for module in atl atl80 atl90 atl100 atl110 atlthunk; do
  rm -rf "${SRC:?}/dlls/$module"
done
rm -f "$SRC"/include/atlbase.h "$SRC"/include/atlcom.h "$SRC"/include/atldef.h \
  "$SRC"/include/atlthunk.h "$SRC"/include/atlwin.h
sed -i -e '/^\tatl\(base\|com\|def\|thunk\|win\)\.h \\$/d' "$SRC/include/Makefile.in"
sed -i -e '/^WINE_CONFIG_MAKEFILE(dlls\/atl[0-9a-z]*\(\/tests\)\{0,1\})$/d' "$SRC/configure.ac"
# Wine's own tests are not built; their folders go, with the data the repack left out of
# them, and configure.ac's entries for them, which makedep would read all the same.
find "$SRC/dlls" "$SRC/programs" -type d -name tests -prune -exec rm -rf {} +
sed -i -e '/^WINE_CONFIG_MAKEFILE(.*\/tests)$/d' "$SRC/configure.ac"

# --- what Debian's repack leaves out, generated as debian/rules does, from the data
# packages unpacked above instead of the machine's /usr/share.
step "generating the tables, thunks and build files that the repack leaves out"
sed -i -e "s|/usr/share/|$DATA/usr/share/|g" "$SRC/tools/make_unicode" "$SRC/dlls/opengl32/make_opengl"
(
  cd "$SRC"
  quietly ./tools/make_unicode
  quietly ./tools/make_requests
  quietly ./tools/make_specfiles
  cd dlls/dsound && quietly ./make_fir
) || exit 1
(cd "$SRC/dlls/opengl32" && quietly ./make_opengl) || exit 1
(cd "$SRC/dlls/winevulkan" && quietly ./make_vulkan -x "$DATA/usr/share/vulkan/registry/vk.xml" \
  -X "$DATA/usr/share/vulkan/registry/video.xml") || exit 1
cp /usr/share/autoconf/build-aux/config.sub /usr/share/autoconf/build-aux/config.guess "$SRC/tools/"
(cd "$SRC" && quietly autoconf && quietly autoheader) || exit 1
# Fonts: Debian's, built from the same source.
cp "$DATA"/usr/share/wine/fonts/*.ttf "$SRC/fonts/"
# Images: the repack leaves out the icons, cursors and bitmaps that Wine draws from its
# SVG files; each resource script's missing image gets a 1x1 stand-in of its kind, so that
# every module links (no test here looks at a picture).
perl "$here/arm64ec-wine-images.pl" "$SRC" >>"$log" 2>&1 || fail "the stand-in images could not be written"

# --- the build tools, for the build machine.
export PATH="$WORK/bin:$TC/bin:$PATH"
mkdir -p "$WORK/bin"
# clang with the toolchain's resource folder (its own headers); it links Windows modules
# with lld-link: lld under that name.
printf '#!/bin/sh\nexec "%s" -resource-dir="%s" "$@"\n' "$TC/bin/clang" "$TC/clang" >"$WORK/bin/clang"
chmod +x "$WORK/bin/clang"
ln -s "$TC/bin/ld.lld" "$WORK/bin/lld-link"
step "building Wine's build tools"
mkdir -p "$WORK/tools"
(cd "$WORK/tools" && quietly "$SRC/configure" CC=gcc --without-mingw --without-x --without-freetype \
  --disable-tests --enable-win64 && quietly make -j"$JOBS" __tooldeps__) || exit 1
# wrc reads the code pages from the tools tree's nls/.
mkdir -p "$WORK/tools/nls"
ln -sf "$SRC"/nls/*.nls "$WORK/tools/nls/"

# --- Wine itself: the Linux side for arm64, the Windows side ARM64X.
step "configuring Wine for arm64 Linux with ARM64 and Arm64EC modules"
# The atl* modules are gone from configure.ac itself (above), so configure knows no
# --disable-atl* options any more. Left out to save a quarter of the build (no module
# that is built imports them, and no test here loads them): the older C and C++
# runtimes, the HTML engine and its script engine, the printer driver, the debugger and
# the games', sound effects' and 3D helpers' libraries.
disabled="--disable-tests --disable-wdscore --disable-crtdll --disable-msvcrtd --disable-msvcirt"
for module in msvcr70 msvcr71 msvcr80 msvcr90 msvcr100 msvcr110 msvcp60 msvcp70 msvcp71 \
  msvcp80 msvcp90 msvcp100 msvcp110 msvcp120 msvcp120_app msvcp140 msvcp140_1 msvcp140_2 \
  msvcp140_atomic_wait msvcp140_codecvt_ids mshtml npmshtml jscript wineps_drv winedbg \
  dmsynth gameux msxml msxml2 msxml4 msxml6; do
  disabled="$disabled --disable-$module"
done
for family in d3dx9_:24:43 d3dx10_:33:43 d3dx11_:42:43 x3daudio1_:0:7 xapofx1_:1:5 xaudio2_:0:9; do
  name=${family%%:*} range=${family#*:}
  for n in $(seq "${range%:*}" "${range#*:}"); do disabled="$disabled --disable-$name$n"; done
done
for n in 2_0 2_4 2_7 2_9 3_0 3_1 3_2 3_3 3_4 3_5 3_6 3_7; do disabled="$disabled --disable-xactengine$n"; done
mkdir -p "$WORK/build"
unix_cc="$WORK/bin/clang --target=aarch64-linux-gnu --sysroot=$ROOT"
# shellcheck disable=SC2086
(cd "$WORK/build" && quietly "$SRC/configure" --host=aarch64-linux-gnu --prefix=/usr \
  --enable-archs=arm64ec,aarch64 --with-mingw="$WORK/bin/clang" --with-wine-tools="$WORK/tools" \
  $disabled --with-x --x-includes="$ROOT/usr/include" --x-libraries="$ROOT/usr/lib/aarch64-linux-gnu" \
  --with-freetype --with-alsa --without-pulse --without-gstreamer --without-vulkan --without-opengl \
  --without-osmesa --without-gnutls --without-krb5 --without-cups --without-dbus --without-sane \
  --without-usb --without-v4l2 --without-gphoto --without-netapi --without-pcap --without-pcsclite \
  --without-sdl --without-udev --without-unwind --without-wayland --without-xcomposite \
  --without-xcursor --without-xfixes --without-xinerama --without-xinput --without-xinput2 \
  --without-xrandr --without-xshape --without-xxf86vm --without-fontconfig --without-oss \
  --without-capi --without-coreaudio --without-opencl --without-inotify \
  CC="$unix_cc" CFLAGS="-O2" LDFLAGS="-fuse-ld=lld" CROSSCFLAGS="-O2" CROSSLDFLAGS="" \
  PKG_CONFIG=pkg-config PKG_CONFIG_LIBDIR="$ROOT/usr/lib/aarch64-linux-gnu/pkgconfig:$ROOT/usr/share/pkgconfig" \
  PKG_CONFIG_SYSROOT_DIR="$ROOT") || exit 1
grep -q '^PE_ARCHS *= *arm64ec aarch64' "$WORK/build/Makefile" || fail "configure dropped a PE architecture"
# The bitmap fonts too, which the build makes from the TrueType ones with a FreeType of
# the build machine's.
mkdir -p "$WORK/build/fonts"
cp "$DATA"/usr/share/wine/fonts/*.fon "$WORK/build/fonts/"
step "building Wine ($JOBS jobs)"
(cd "$WORK/build" && quietly make -j"$JOBS") || exit 1
step "installing Wine"
(cd "$WORK/build" && quietly make install DESTDIR="$ROOT") || exit 1
# A new prefix registers Wine's own classes and interfaces from the scripts that its
# modules carry, through the registrar of Wine's template runtime, which this build
# leaves out: without it a prefix has none of them (no proxies, no marshalling, no
# endpoint enumerator). Those modules come as Debian builds and ships them, from its
# arm64 libwine package, native ARM64 modules, which the native processes that make a
# prefix (wineboot, rundll32) load.
step "taking the template runtime's modules from Debian's arm64 libwine $WINE_VERSION"
(cd "$WORK/arm64-debs" && export APT_CONFIG="$arm_apt/apt.conf" && quietly apt-get download -qq "libwine=$WINE_VERSION") ||
  fail "Debian's arm64 libwine $WINE_VERSION could not be downloaded"
dpkg-deb --fsys-tarfile "$WORK"/arm64-debs/libwine_*_arm64.deb |
  tar -x -C "$WORK" --wildcards './usr/lib/aarch64-linux-gnu/wine/aarch64-windows/atl*.dll' ||
  fail "Debian's arm64 libwine has no atl modules"
cp "$WORK"/usr/lib/aarch64-linux-gnu/wine/aarch64-windows/atl*.dll "$ROOT/usr/lib/aarch64-windows/"

printf 'wine %s of Debian %s (ARM64X, arm64 Linux), %s %s, toolchain %s, recipe %s\n' "$WINE_VERSION" \
  "$SUITE" "$QEMU_PACKAGE" "$qemu_version" "${TC##*/}" "$RECIPE" >"$OUT/versions"
cp "$OUT/versions" "$OUT/.complete"
step "done: $OUT ($(du -sh "$OUT" | cut -f1))"
echo "$OUT"
