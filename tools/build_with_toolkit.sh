#!/usr/bin/env bash
# Builds the program and every test against a FINAL CUT installed into a
# prefix of its own, and runs the tests against it:
#
#   tools/build_with_toolkit.sh PREFIX [CTEST ARGUMENT]...
#
# PREFIX holds the toolkit's pkg-config file (lib/pkgconfig/finalcut.pc or
# a lib*/ folder like it) and its library. The build goes into
# build-finalcut-VERSION (or $VARNO_BUILD_DIR), beside the usual build/, with
# $JOBS jobs (default: the number of cores); the toolkit's library folder is
# put first in LD_LIBRARY_PATH for the tests (the toolkit's library is
# linked into the program, but the configuration's check of its declarations
# runs against the shared one).
set -euo pipefail
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 PREFIX [CTEST ARGUMENT]..." >&2
  exit 2
fi
prefix=$(realpath "$1")
shift
cd "$(dirname "$0")/.."

pc=$(find "$prefix" -path '*/pkgconfig/finalcut.pc' -print -quit)
if [ -z "$pc" ]; then
  echo "$0: no pkgconfig/finalcut.pc below $prefix" >&2
  exit 1
fi
export PKG_CONFIG_PATH="$(dirname "$pc")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
version=$(pkg-config --modversion finalcut)
libdir=$(pkg-config --variable=libdir finalcut)
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
build=${VARNO_BUILD_DIR:-build-finalcut-$version}
jobs=${JOBS:-$(nproc)}
echo "FINAL CUT $version from $libdir; building into $build" >&2

# A build folder keeps the toolkit it was first configured with, whatever
# PKG_CONFIG_PATH says later: one made for another toolkit (the system's, or
# the same version from another prefix) is configured afresh.
configured() {
  sed -n 's/^pkgcfg_lib_FINALCUT_final:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null
}
ours() {
  [ "$(realpath -m "$(configured)")" = "$(realpath -m "$libdir/libfinal.so")" ]
}
fresh=()
if [ -f "$build/CMakeCache.txt" ] && ! ours; then
  echo "$build was configured with '$(configured)'; configuring it afresh" >&2
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! ours; then
  echo "$0: $build is configured with '$(configured)', not $libdir/libfinal.so" >&2
  exit 1
fi
cmake --build "$build" -j"$jobs"
# The program links the prefix's static library, not another one of the
# same name (both series are libfinal.a).
linked=$(sed -n 's/^VARNO_FINALCUT_ARCHIVE:INTERNAL=//p' "$build/CMakeCache.txt")
if [ -z "$linked" ] || [ "$(realpath -m "$linked")" != "$(realpath -m "$libdir/libfinal.a")" ]; then
  echo "$0: $build links '$linked', not the static library in $libdir" >&2
  exit 1
fi
ctest --test-dir "$build" -j"$jobs" --output-on-failure "$@"
