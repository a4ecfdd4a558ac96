#!/bin/sh
# Makes the registration end-to-end tests' own Wine prefix afresh for every test run, so
# that they start from a registry that nothing has registered into.
#   make_fresh_prefix.sh <wine-run.sh> <wineserver> <prefix>
set -eu
run="$1"
wineserver="$2"
prefix="$3"
if [ -d "$prefix" ]; then
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  rm -rf "$prefix"
fi
RYNAPI_WINEPREFIX="$prefix" exec "$run" --make-prefix
