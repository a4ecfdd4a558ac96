#!/bin/sh
# Builds what clang needs to make Windows ARM64 modules and Debian does not ship: the
# MinGW-w64 headers, C runtime and import libraries for aarch64-w64-mingw32, compiler-rt's
# builtins and a static libc++ (with libc++abi and libunwind), all from the source
# packages of the Debian release on this machine (mingw-w64 and llvm-toolchain-14), with
# Debian's own clang, lld and LLVM tools. Nothing comes from anywhere but Debian's
# archive.
#   scripts/build-arm64-sysroot.sh [cache-dir]
# prints the sysroot's folder on its last line. The sysroot goes into
# <cache-dir>/sysroot-<versions> (default cache: $RYNAPI_ARM64_CACHE, else
# ${XDG_CACHE_HOME:-~/.cache}/rynapi-arm64); a second run finds it and returns at once.
# Two runs at the same time wait for each other. Needs the packages of
# `scripts/install-deps.sh --with-arm64` (clang, lld, llvm, dpkg-dev, make); about two
# minutes on 15 cores, about 100 MB in the cache and a few hundred MB while it builds.
set -eu

MINGW_VERSION=10.0.0
LLVM_VERSION=14.0.6
# Raised whenever this script builds the sysroot differently, so an old one is not reused.
RECIPE=3

CACHE="${1:-${RYNAPI_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rynapi-arm64}}"
SYSROOT="$CACHE/sysroot-mingw-$MINGW_VERSION-llvm-$LLVM_VERSION-r$RECIPE"
TARGET=aarch64-w64-mingw32
# Parallel jobs: RYNAPI_ARM64_JOBS, else JOBS (scripts/test.sh's), else the processors.
JOBS="${RYNAPI_ARM64_JOBS:-${JOBS:-$(nproc)}}"

mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
SYSROOT="$CACHE/${SYSROOT##*/}"
if [ -f "$SYSROOT/.complete" ]; then
  echo "$SYSROOT"
  exit 0
fi

exec 9>"$CACHE/.lock"
flock 9
if [ -f "$SYSROOT/.complete" ]; then
  echo "$SYSROOT"
  exit 0
fi

# One fixed work folder (the lock keeps it to one run at a time): the runtimes' file names
# are mapped below to names without it, so that the libraries are the same from any
# machine's cache.
WORK="$CACHE/work"
rm -rf "$SYSROOT" "$WORK"
mkdir -p "$WORK" "$SYSROOT"
trap 'rm -rf "$WORK"' EXIT
log="$WORK/log"

step() {
  echo "arm64 sysroot: $1" >&2
}
# Runs a build step with its output in the log; on failure shows the log's end.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "arm64 sysroot: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# --- the source packages, through an APT configuration of our own with deb-src lines
# for the suites this machine already uses (the machine's own configuration is neither
# read for sources nor changed).
step "fetching the source packages mingw-w64 and llvm-toolchain-14 from Debian"
apt_dir="$WORK/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$WORK/src"
suites=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat >"$apt_dir/sources.list" <<EOF
deb-src http://deb.debian.org/debian $suites main
deb-src http://deb.debian.org/debian-security $suites-security main
EOF
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/none";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$apt_dir/apt.conf"
quietly apt-get update
(cd "$WORK/src" && quietly apt-get source --download-only mingw-w64 llvm-toolchain-14)
unset APT_CONFIG

# The upstream tarballs are enough: Debian's patches change its own packaging of the
# compilers, not these parts.
mingw_tar=$(ls "$WORK"/src/mingw-w64_*.orig.tar.* | grep -v "\.asc$")
llvm_tar=$(ls "$WORK"/src/llvm-toolchain-14_*.orig.tar.* | grep -v "\.asc$")
case "$mingw_tar" in *"_$MINGW_VERSION."*) ;; *) echo "arm64 sysroot: expected mingw-w64 $MINGW_VERSION, Debian has ${mingw_tar##*/}" >&2; exit 1 ;; esac
case "$llvm_tar" in *"_$LLVM_VERSION."*) ;; *) echo "arm64 sysroot: expected llvm-toolchain-14 $LLVM_VERSION, Debian has ${llvm_tar##*/}" >&2; exit 1 ;; esac
tar -C "$WORK/src" -xf "$mingw_tar"
mkdir -p "$WORK/src/llvm"
top="llvm-toolchain-14_$LLVM_VERSION"
tar -C "$WORK/src/llvm" --strip-components=1 -xf "$llvm_tar" \
  "$top/compiler-rt" "$top/libcxx" "$top/libcxxabi" "$top/libunwind" "$top/runtimes" "$top/cmake" \
  "$top/llvm/cmake" "$top/llvm/utils" "$top/llvm/include" "$top/llvm/runtimes"
mingw_src=$(ls -d "$WORK"/src/mingw-w64-v*)
llvm_src="$WORK/src/llvm"

# --- the compiler: Debian's clang 14, whose own intrinsic headers are used through a
# resource folder of the sysroot that also holds the builtins built below.
clang_resource=$(clang-14 -print-resource-dir)
mkdir -p "$SYSROOT/clang/lib/windows"
ln -s "$clang_resource/include" "$SYSROOT/clang/include"
# The runtimes name their source files in their assertions' texts and debug data: by
# the source package's folders and the sysroot's own, not this machine's.
PREFIX_MAP="-ffile-prefix-map=$WORK/src/=/ -ffile-prefix-map=$CACHE/=/"
CFLAGS_TARGET="--target=$TARGET --sysroot=$SYSROOT -resource-dir=$SYSROOT/clang $PREFIX_MAP"
export CC="clang-14 $CFLAGS_TARGET" CXX="clang++-14 $CFLAGS_TARGET"
export AR=llvm-ar-14 RANLIB=llvm-ranlib-14 DLLTOOL=llvm-dlltool-14 STRIP=llvm-strip-14 NM=llvm-nm-14

step "MinGW-w64 headers"
mkdir -p "$WORK/headers"
(cd "$WORK/headers" && quietly "$mingw_src/mingw-w64-headers/configure" --host=$TARGET --prefix="$SYSROOT" \
  --enable-idl=no && quietly make install)

step "MinGW-w64 C runtime and import libraries"
mkdir -p "$WORK/crt"
(cd "$WORK/crt" && quietly "$mingw_src/mingw-w64-crt/configure" --host=$TARGET --prefix="$SYSROOT" \
  --disable-lib32 --disable-lib64 --enable-libarm64 --with-default-msvcrt=msvcrt CFLAGS=-O2 \
  && quietly make -j"$JOBS" && quietly make install)

# CMake's description of the cross build of the LLVM parts.
cat >"$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_ASM_COMPILER clang-14)
set(CMAKE_C_COMPILER_TARGET $TARGET)
set(CMAKE_CXX_COMPILER_TARGET $TARGET)
set(CMAKE_ASM_COMPILER_TARGET $TARGET)
set(CMAKE_SYSROOT $SYSROOT)
set(CMAKE_C_FLAGS_INIT "-resource-dir=$SYSROOT/clang $PREFIX_MAP")
set(CMAKE_CXX_FLAGS_INIT "-resource-dir=$SYSROOT/clang $PREFIX_MAP")
set(CMAKE_ASM_FLAGS_INIT "-resource-dir=$SYSROOT/clang $PREFIX_MAP")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -rtlib=compiler-rt")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -rtlib=compiler-rt")
set(CMAKE_AR /usr/bin/llvm-ar-14)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-14)
set(CMAKE_NM /usr/bin/llvm-nm-14)
set(CMAKE_FIND_ROOT_PATH $SYSROOT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

step "compiler-rt builtins"
quietly cmake -S "$llvm_src/compiler-rt/lib/builtins" -B "$WORK/builtins" \
  -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
  -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCOMPILER_RT_BAREMETAL_BUILD=OFF \
  -DLLVM_CONFIG_PATH= -DCOMPILER_RT_OS_DIR=windows
quietly cmake --build "$WORK/builtins" -j "$JOBS"
cp "$(find "$WORK/builtins" -name 'libclang_rt.builtins-aarch64.a' | head -n 1)" "$SYSROOT/clang/lib/windows/"

step "libunwind, libc++abi and libc++ (static)"
quietly cmake -S "$llvm_src/runtimes" -B "$WORK/runtimes" \
  -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$SYSROOT" -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON \
  -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" \
  -DLLVM_PATH="$llvm_src/llvm" \
  -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF \
  -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON -DLIBCXXABI_ENABLE_SHARED=OFF \
  -DLIBCXXABI_ENABLE_STATIC_UNWINDER=ON -DLIBCXXABI_STATICALLY_LINK_UNWINDER_IN_STATIC_LIBRARY=ON \
  -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_STATIC=ON \
  -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON -DLIBCXX_STATICALLY_LINK_ABI_IN_STATIC_LIBRARY=ON \
  -DLIBCXX_CXX_ABI=libcxxabi -DLIBCXX_HAS_WIN32_THREAD_API=ON -DLIBCXXABI_HAS_WIN32_THREAD_API=ON \
  -DLIBCXX_ENABLE_EXPERIMENTAL_LIBRARY=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXX_INCLUDE_TESTS=OFF \
  -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_DOCS=OFF \
  -DLIBCXX_ENABLE_FILESYSTEM=ON
quietly cmake --build "$WORK/runtimes" -j "$JOBS"
quietly cmake --install "$WORK/runtimes"

printf 'mingw-w64 %s, llvm-toolchain-14 %s, recipe %s\n' "$MINGW_VERSION" "$LLVM_VERSION" "$RECIPE" >"$SYSROOT/.complete"
step "done: $SYSROOT ($(du -sh "$SYSROOT" | cut -f1))"
echo "$SYSROOT"
