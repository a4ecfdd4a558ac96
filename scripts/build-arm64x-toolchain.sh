#!/bin/sh
# Makes the toolchain of the Windows-on-ARM build: clang, lld and LLVM's tools of one
# LLVM release from Debian's newer suites (trixie, sid), unpacked into a folder of their
# own with the glibc and libraries they need and run through that folder's own loader,
# plus two sysroots built with them from Debian's source packages: MinGW-w64's headers,
# C runtime and import libraries, compiler-rt's builtins and a static libc++ (libc++abi
# and libunwind inside), one for aarch64-w64-mingw32 (native ARM64) and one for
# arm64ec-w64-mingw32 (the Arm64EC half of an ARM64X image). Nothing is installed on the
# machine and nothing comes from anywhere but Debian's archive.
#   scripts/build-arm64x-toolchain.sh [cache-dir]
# prints the toolchain's folder on its last line. It goes into
# <cache-dir>/arm64x-llvm-<version>-mingw-<version>-r<recipe> (default cache:
# $RYNAPI_ARM64_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/rynapi-arm64); a later run finds a
# complete one of this recipe and returns at once, without the network. With
# RYNAPI_ARM64X_REFRESH=1 it asks the archive again and builds a newer release's.
#
# Which releases: the newest LLVM whose clang, lld and llvm packages and whose runtime
# sources the suites hold, at least LLVM_MIN (Debian 12's LLVM 14 and 19 link no working
# ARM64X image; lld 23 is the first to give its Arm64EC half a TLS index of its own); the
# newest mingw-w64 source, at least MINGW_MIN (14 has the Arm64EC C runtime). Both
# sysroots use the Universal C Runtime: every Windows on ARM has it, and libc++ needs
# _strftime_l, which msvcrt's import library lacks. Where none qualifies, or a download
# or a step fails, it exits 1 and its last line on stderr says why.
#
# Who runs it: scripts/install-deps.sh --with-arm64 (which scripts/test.sh runs, and which
# first installs make, the tarballs' unpackers and qemu-user-static), and every configure
# of an x86-64 tree with RYNAPI_WITH_ARM64 (cmake/Arm64Build.cmake). Where it exits 1,
# that tree goes on without the ARM64 files, with the reason in
# <build>/arm64-unavailable.txt, and the test command's verdict fails naming it.
#
# Folder layout:  llvm/      the unpacked Debian packages
#                 bin/       clang, clang++, ld.lld, llvm-* that run them
#                 clang/     the resource folder: clang's headers, both builtins
#                 aarch64-w64-mingw32/, arm64ec-w64-mingw32/   the sysroots
#                 versions   what it was made of
# Parallel jobs: RYNAPI_ARM64_JOBS, else JOBS (scripts/test.sh's), else the processors.
# Measured with sid's LLVM 1:23.1.4-2, mingw-w64 14.0.0 and llvm-toolchain-23's runtimes
# 23.1.1: about 300 MB of downloads the first time (the LLVM source tarball 212 MB of
# them), 10 min 21 s on 2 cores (taskset -c 0,1), and 640 MB in the cache after it (the
# unpacked LLVM 366 MB, the sysroots 134 and 138 MB).
set -eu

LLVM_MIN=23
MINGW_MIN=14
# Raised whenever this script builds the toolchain differently, so an old one is not reused.
RECIPE=2
SUITES="trixie sid"

CACHE="${1:-${RYNAPI_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rynapi-arm64}}"
JOBS="${RYNAPI_ARM64_JOBS:-${JOBS:-$(nproc)}}"
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)

# A complete toolchain of this recipe, the newest by name.
complete_toolchain() {
  for dir in "$CACHE"/arm64x-llvm-*-r$RECIPE; do
    [ -f "$dir/.complete" ] && echo "$dir"
  done | sort -V | tail -n 1
}
found=$(complete_toolchain)
if [ -n "$found" ] && [ "${RYNAPI_ARM64X_REFRESH:-}" != 1 ]; then
  echo "$found"
  exit 0
fi

# Its own lock: the plain ARM64 sysroot's and arm64 Wine's share the cache's .lock.
exec 9>"$CACHE/.lock-arm64x"
flock 9

WORK="$CACHE/work-arm64x"
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
log="$WORK/log"

step() {
  echo "arm64x toolchain: $1" >&2
}
fail() {
  echo "arm64x toolchain: cannot be had: $1" >&2
  exit 1
}
# Runs a build step with its output in the log; on failure shows the log's end.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "a build step failed: $*"
  fi
}

# --- an APT configuration of our own: amd64 packages and sources of the newer suites,
# an empty package status (nothing counts as installed), lists and downloads in the work
# folder. The machine's own APT configuration is neither read nor changed.
apt_dir="$WORK/apt"
mkdir -p "$apt_dir"
for suite in $SUITES; do
  echo "deb [arch=amd64] http://deb.debian.org/debian $suite main"
  echo "deb-src http://deb.debian.org/debian $suite main"
done >"$apt_dir/sources.list"
. "$(dirname "$0")/private-apt.sh"
private_apt "$apt_dir" amd64
step "reading the package lists of Debian $SUITES"
apt-get update -qq >>"$log" 2>&1 || fail "apt-get update of Debian $SUITES failed"

# The versions of a source package that the suites hold, newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
    while read -r v; do echo "$v"; done | sort -r -V
}
# Downloads the upstream tarball of a source package, trying its versions newest first
# (the archive may lack a version's files while its lists still name it). Prints the
# tarball's path.
fetch_source() {
  package=$1
  mkdir -p "$WORK/src"
  for version in $(source_versions "$package"); do
    upstream=${version#*:}
    upstream=${upstream%-*}
    (cd "$WORK/src" && apt-get source --download-only -qq "$package=$version" >>"$log" 2>&1) || true
    for tar in "$WORK/src/${package}_$upstream.orig.tar."*; do
      case $tar in *.asc | *"*") continue ;; esac
      echo "$tar"
      return 0
    done
  done
  return 1
}

# --- which LLVM: the newest release, from LLVM_MIN up, that has all it takes.
llvm_major=""
for major in $(apt-cache pkgnames lld- | sed -n 's/^lld-\([0-9][0-9]*\)$/\1/p' | sort -rn); do
  [ "$major" -ge "$LLVM_MIN" ] || break
  ok=yes
  for p in clang-$major lld-$major llvm-$major libclang-common-$major-dev libllvm$major libclang-cpp$major; do
    apt-cache show "$p" >/dev/null 2>&1 || ok=""
  done
  if [ -n "$ok" ] && [ -n "$(source_versions llvm-toolchain-$major)" ]; then
    llvm_major=$major
    break
  fi
done
[ -n "$llvm_major" ] || fail "Debian $SUITES hold no LLVM $LLVM_MIN or later (clang, lld, llvm and the llvm-toolchain source)"
llvm_version=$(apt-cache show --no-all-versions "clang-$llvm_major" | sed -n 's/^Version: //p' | head -n 1)

step "fetching the sources of mingw-w64 and llvm-toolchain-$llvm_major"
mingw_tar=$(fetch_source mingw-w64) || fail "no mingw-w64 source could be downloaded"
mingw_version=${mingw_tar##*/mingw-w64_}
mingw_version=${mingw_version%.orig.tar.*}
[ "${mingw_version%%.*}" -ge "$MINGW_MIN" ] ||
  fail "the newest mingw-w64 source of Debian $SUITES is $mingw_version; the Arm64EC C runtime needs $MINGW_MIN or later"
llvm_tar=$(fetch_source "llvm-toolchain-$llvm_major") || fail "no llvm-toolchain-$llvm_major source could be downloaded"
runtimes_version=${llvm_tar##*/llvm-toolchain-${llvm_major}_}
runtimes_version=${runtimes_version%.orig.tar.*}

NAME="arm64x-llvm-${llvm_version#*:}-mingw-$mingw_version-r$RECIPE"
TC="$CACHE/$NAME"
if [ -f "$TC/.complete" ]; then
  echo "$TC"
  exit 0
fi
rm -rf "$TC"
mkdir -p "$TC"

# --- the compiler's packages, and the libraries they need: those that LLVM's and
# clang's libraries and the C and C++ runtimes depend on (the compilers' other
# dependencies, GCC's and binutils, play no part in building for Windows).
step "fetching clang, lld and llvm $llvm_version"
libraries=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "libllvm$llvm_major" "libclang-cpp$llvm_major" libc6 libgcc-s1 libstdc++6 |
  sed -n 's/^\(lib[^ ]*\)$/\1/p' | grep -v -- '-dev$' | sort -u)
mkdir -p "$WORK/debs"
# shellcheck disable=SC2086
(cd "$WORK/debs" && apt-get download -qq clang-$llvm_major lld-$llvm_major llvm-$llvm_major \
  libclang-common-$llvm_major-dev $libraries >>"$log" 2>&1) || fail "the packages of LLVM $llvm_version could not be downloaded"
unset APT_CONFIG
for deb in "$WORK"/debs/*.deb; do
  dpkg-deb -x "$deb" "$TC/llvm"
done

# --- the commands: each runs its program through the unpacked loader, with the unpacked
# libraries only; argv[0] stays the command's own name, which the multi-call programs
# (llvm-ar as llvm-ranlib or llvm-dlltool, lld as ld.lld) go by. clang is told to take
# its own folder from argv[0] too, so that it finds ld.lld beside itself.
loader="$TC/llvm/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2"
[ -e "$loader" ] || loader="$TC/llvm/lib64/ld-linux-x86-64.so.2"
libs="$TC/llvm/usr/lib/llvm-$llvm_major/lib:$TC/llvm/usr/lib/x86_64-linux-gnu:$TC/llvm/lib/x86_64-linux-gnu"
llvm_bin="$TC/llvm/usr/lib/llvm-$llvm_major/bin"
mkdir -p "$TC/bin"
command_for() {
  name=$1 program=$2
  cat >"$TC/bin/$name" <<EOF
#!/bin/sh
exec "$loader" --library-path "$libs" --argv0 "\$0" "$llvm_bin/$program" "\$@"
EOF
  chmod +x "$TC/bin/$name"
}
# clang's own compiler jobs (-cc1, -cc1as) come back through the same command and take
# their arguments as they are.
clang_command() {
  cat >"$TC/bin/$1" <<EOF
#!/bin/sh
case "\${1:-}" in
-cc1*) exec "$loader" --library-path "$libs" --argv0 "\$0" "$llvm_bin/clang" "\$@" ;;
esac
exec "$loader" --library-path "$libs" --argv0 "\$0" "$llvm_bin/clang" -no-canonical-prefixes "\$@"
EOF
  chmod +x "$TC/bin/$1"
}
clang_command clang
clang_command clang++
command_for ld.lld lld
for tool in ar ranlib dlltool; do command_for llvm-$tool llvm-ar; done
command_for llvm-rc llvm-rc
command_for llvm-windres llvm-rc
command_for llvm-strip llvm-objcopy
for tool in objcopy objdump readobj nm; do command_for llvm-$tool llvm-$tool; done
"$TC/bin/clang" --version >>"$log" 2>&1 || fail "the unpacked clang $llvm_version does not run here"
"$TC/bin/ld.lld" --version >>"$log" 2>&1 || fail "the unpacked lld $llvm_version does not run here"

# --- the sources: the upstream tarballs are enough, Debian's patches change its own
# packaging of the compilers, not these parts.
step "unpacking the sources"
tar -C "$WORK/src" -xf "$mingw_tar"
mingw_src=$(ls -d "$WORK"/src/mingw-w64-v*)
mkdir -p "$WORK/src/llvm"
top="llvm-toolchain-${llvm_major}_$runtimes_version"
tar -C "$WORK/src/llvm" --strip-components=1 -xf "$llvm_tar" \
  "$top/compiler-rt" "$top/libcxx" "$top/libcxxabi" "$top/libunwind" "$top/runtimes" "$top/cmake" \
  "$top/llvm/cmake" "$top/llvm/utils" "$top/llvm/include" "$top/llvm/runtimes" "$top/third-party" "$top/libc"
llvm_src="$WORK/src/llvm"

# The resource folder: clang's own headers, and the builtins of both targets built below.
resource="$TC/clang"
mkdir -p "$resource/lib/windows"
ln -s "../llvm/usr/lib/llvm-$llvm_major/lib/clang/$llvm_major/include" "$resource/include"
# The runtimes name their source files in their assertions' texts and debug data: by
# the source package's folders and the toolchain's own, not this machine's.
PREFIX_MAP="-ffile-prefix-map=$WORK/src/=/ -ffile-prefix-map=$CACHE/=/"

for target in aarch64-w64-mingw32 arm64ec-w64-mingw32; do
  sysroot="$TC/$target"
  case $target in
  aarch64-*) processor=aarch64 ;;
  arm64ec-*) processor=arm64ec ;;
  esac
  flags="--target=$target --sysroot=$sysroot -resource-dir=$resource $PREFIX_MAP"
  export CC="$TC/bin/clang $flags" CXX="$TC/bin/clang++ $flags"
  export AR="$TC/bin/llvm-ar" RANLIB="$TC/bin/llvm-ranlib" DLLTOOL="$TC/bin/llvm-dlltool"
  export STRIP="$TC/bin/llvm-strip" NM="$TC/bin/llvm-nm"

  step "$target: MinGW-w64 headers"
  mkdir -p "$WORK/$target/headers"
  (cd "$WORK/$target/headers" && quietly "$mingw_src/mingw-w64-headers/configure" --host=$target \
    --prefix="$sysroot" --enable-idl=no && quietly make install)

  # The C runtime defaults to the Universal C Runtime, which every Windows on ARM has.
  step "$target: MinGW-w64 C runtime and import libraries"
  mkdir -p "$WORK/$target/crt"
  (cd "$WORK/$target/crt" && quietly "$mingw_src/mingw-w64-crt/configure" --host=$target --prefix="$sysroot" \
    --disable-lib32 --disable-lib64 --enable-libarm64 --with-default-msvcrt=ucrt CFLAGS=-O2 &&
    quietly make -j"$JOBS" && quietly make install)

  # CMake's description of the cross build of the LLVM parts.
  cat >"$WORK/$target/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $TC/bin/clang)
set(CMAKE_CXX_COMPILER $TC/bin/clang++)
set(CMAKE_ASM_COMPILER $TC/bin/clang)
set(CMAKE_C_COMPILER_TARGET $target)
set(CMAKE_CXX_COMPILER_TARGET $target)
set(CMAKE_ASM_COMPILER_TARGET $target)
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_C_FLAGS_INIT "-resource-dir=$resource $PREFIX_MAP")
set(CMAKE_CXX_FLAGS_INIT "-resource-dir=$resource $PREFIX_MAP")
set(CMAKE_ASM_FLAGS_INIT "-resource-dir=$resource $PREFIX_MAP")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -rtlib=compiler-rt")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -rtlib=compiler-rt")
set(CMAKE_AR $TC/bin/llvm-ar)
set(CMAKE_RANLIB $TC/bin/llvm-ranlib)
set(CMAKE_NM $TC/bin/llvm-nm)
set(CMAKE_RC_COMPILER $TC/bin/llvm-windres)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

  step "$target: compiler-rt builtins"
  quietly cmake -S "$llvm_src/compiler-rt/lib/builtins" -B "$WORK/$target/builtins" \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/$target/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCOMPILER_RT_BAREMETAL_BUILD=OFF \
    -DLLVM_CONFIG_PATH= -DCOMPILER_RT_OS_DIR=windows
  quietly cmake --build "$WORK/$target/builtins" -j "$JOBS"
  built=$(find "$WORK/$target/builtins" -name 'libclang_rt.builtins*.a' | head -n 1)
  [ -n "$built" ] || fail "$target: no builtins library was built"
  # clang looks for the builtins of arm64ec-w64-windows-gnu in that target's own folder
  # of the resource folder (in lib/windows it would take the aarch64 ones' name).
  case $target in
  aarch64-*) cp "$built" "$resource/lib/windows/libclang_rt.builtins-aarch64.a" ;;
  arm64ec-*)
    mkdir -p "$resource/lib/arm64ec-w64-windows-gnu"
    cp "$built" "$resource/lib/arm64ec-w64-windows-gnu/libclang_rt.builtins.a" ;;
  esac

  step "$target: libunwind, libc++abi and libc++ (static)"
  # The default terminate handler names an uncaught exception's type as the compiler
  # mangled it: its demangler would be most of a DLL's code, for a message on stderr.
  quietly cmake -S "$llvm_src/runtimes" -B "$WORK/$target/runtimes" \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/$target/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sysroot" -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON \
    -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" \
    -DLLVM_PATH="$llvm_src/llvm" \
    -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF \
    -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON -DLIBCXXABI_ENABLE_SHARED=OFF \
    -DLIBCXXABI_NON_DEMANGLING_TERMINATE=ON -DLIBCXXABI_ENABLE_STATIC_UNWINDER=ON -DLIBCXXABI_STATICALLY_LINK_UNWINDER_IN_STATIC_LIBRARY=ON \
    -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_STATIC=ON \
    -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON -DLIBCXX_STATICALLY_LINK_ABI_IN_STATIC_LIBRARY=ON \
    -DLIBCXX_CXX_ABI=libcxxabi -DLIBCXX_HAS_WIN32_THREAD_API=ON -DLIBCXXABI_HAS_WIN32_THREAD_API=ON \
    -DLIBCXX_ENABLE_EXPERIMENTAL_LIBRARY=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXX_INCLUDE_TESTS=OFF \
    -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_DOCS=OFF \
    -DLIBCXX_ENABLE_FILESYSTEM=ON
  quietly cmake --build "$WORK/$target/runtimes" -j "$JOBS"
  quietly cmake --install "$WORK/$target/runtimes"
done

printf 'llvm %s (runtimes %s), mingw-w64 %s, recipe %s\n' "$llvm_version" "$runtimes_version" \
  "$mingw_version" "$RECIPE" >"$TC/versions"
cp "$TC/versions" "$TC/.complete"
step "done: $TC ($(du -sh "$TC" | cut -f1))"
echo "$TC"
