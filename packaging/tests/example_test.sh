#!/usr/bin/env bash
# Installs qdx_ce from the build tree into a fresh prefix and builds the README's example
# against it with pkg-config and with CMake.
# usage: example_test.sh BUILD_DIR SOURCE_DIR LIBDIR [EXTRA_CFLAGS]
set -euo pipefail
build=$1 source=$2 libdir=$3
export EXTRA_CFLAGS=${4:-}
. "$source/packaging/tests/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

for component in qdx_ce qdx_ce_dev; do
  cmake --install "$build" --prefix "$prefix" --component $component > /dev/null \
    || fail "cmake --install of $component failed"
done

lib=$prefix/$libdir
[[ -f $lib/libqdx_ce.so.1.0.0 && ! -L $lib/libqdx_ce.so.1.0.0 ]] || fail "no libqdx_ce.so.1.0.0"
[[ $(readlink "$lib/libqdx_ce.so.1") == libqdx_ce.so.1.0.0 ]] || fail "libqdx_ce.so.1 is not a link to the versioned file"
[[ $(readlink "$lib/libqdx_ce.so") == libqdx_ce.so.1 ]] || fail "libqdx_ce.so is not a link to the SONAME"
soname=$(readelf -d "$lib/libqdx_ce.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libqdx_ce.so.1 ]] || fail "SONAME is '$soname'"
[[ -f $prefix/include/qdx_ce.h ]] || fail "the header is not installed"

build_and_run_example "$source/README.md" "$prefix" "$libdir" "$work"
echo "example built and run both ways against $prefix"
