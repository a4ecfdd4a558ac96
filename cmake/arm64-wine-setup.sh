# Sourced by an ARM64 tree's wine-run.sh (cmake/wine-run.sh.in), with ARM64_WINE_ROOT the
# arm64 root that Wine runs in, ARM64_WINE_LOADER and ARM64_WINESERVER_BINARY its loader
# and server in there, ARM64_UNPACK the script that unpacks Debian 13's arm64 Wine into
# the root on first use (scripts/unpack-arm64-wine.sh; empty for a root that is built
# whole, as scripts/build-arm64ec-wine.sh builds the Arm64EC tree's), ARM64_SOURCE_DIR and
# ARM64_TREE_DIR the source and the tree. The machine must run arm64 Linux programs: a
# binfmt_misc handler for qemu-aarch64, which the tree's arm64-tests.sh registers for its
# run.
WINE=$ARM64_WINE_LOADER
WINE64=$WINE
WINE32=""
WINESERVER=$ARM64_WINESERVER_BINARY
# qemu-user finds arm64 Wine's libraries and loader in the unpacked folder. Its ntdll uses
# pointer authentication and branch targets, which qemu's default CPU enforces in a way
# this Wine does not survive: a Cortex-A72 has neither.
QEMU_LD_PREFIX=$ARM64_WINE_ROOT
QEMU_CPU=cortex-a72
export QEMU_LD_PREFIX QEMU_CPU
# Debian's arm64 Wine under qemu-user aborts at its first process ("free(): invalid
# pointer") whenever TMPDIR is set, whatever it names; unset, its servers keep their
# folders in /tmp, and wine-run.sh removes each with its prefix.
unset TMPDIR
[ -z "$ARM64_UNPACK" ] || [ -f "$ARM64_WINE_ROOT/.complete" ] || "$ARM64_UNPACK" "$ARM64_WINE_ROOT"

# The tests name the build tree's wineserver (`wineserver -k`): this script under that
# name.
if [ "${0##*/}" = wineserver ]; then
  exec "$WINESERVER" "$@"
fi

# arm64_drives <prefix>: with QEMU_LD_PREFIX, "/" is the unpacked folder for Wine, so
# drive Z: no longer names the build machine's files by their paths: the source and the
# tree get drives of their own (a file's Windows name uses the drive of its nearest
# folder).
arm64_drives() {
  ln -sfn "$ARM64_SOURCE_DIR" "$1/dosdevices/s:"
  ln -sfn "$ARM64_TREE_DIR" "$1/dosdevices/t:"
}
