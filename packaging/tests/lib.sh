# Helpers shared by the packaging checks.
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# The real path of the file that PROGRAM loads for LIBRARY, as the dynamic loader resolves it.
loaded_from() {
  local path
  path=$(ldd "$1" | awk -v lib="$2" '$1 == lib {print $3}')
  [[ -n $path ]] && realpath "$path"
}

# Writes the README's code block marked "<!-- qdx_ce example: NAME -->" to DEST.
extract_example() {
  local readme=$1 name=$2 dest=$3
  awk -v mark="<!-- qdx_ce example: $name -->" '
    $0 == mark { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$readme" > "$dest"
  [[ -s $dest ]] || fail "README has no example block for $name"
}

# Builds the example in WORK against the qdx_ce installed under PREFIX (libdir LIBDIR), with
# pkg-config and with CMake, runs both and checks that they use the installed library.
# EXTRA_CFLAGS: flags the installed library was built with that its users need too.
build_and_run_example() {
  local readme=$1 prefix=$2 libdir=$3 work=$4
  local expected="qdx_ce: tcp=1 address=1 unknown=0"
  mkdir -p "$work/src"
  extract_example "$readme" qdx_ce_example.c "$work/src/qdx_ce_example.c"
  extract_example "$readme" CMakeLists.txt "$work/src/CMakeLists.txt"

  note "pkg-config"
  local flags
  flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs qdx_ce) \
    || fail "pkg-config does not know qdx_ce under $prefix/$libdir/pkgconfig"
  local include=${flags#*-I}; include=${include%% *}
  [[ $(realpath "$include") == $(realpath "$prefix/include") ]] || fail "pkg-config's include folder $include is not the prefix's"
  # shellcheck disable=SC2086
  "${CC:-cc}" ${EXTRA_CFLAGS:-} "$work/src/qdx_ce_example.c" $flags -o "$work/by-pkg-config" \
    || fail "the example does not build with pkg-config"
  local out
  out=$(LD_LIBRARY_PATH="$prefix/$libdir" "$work/by-pkg-config") || fail "pkg-config build: exit $? ($out)"
  [[ $out == "$expected" ]] || fail "pkg-config build printed '$out'"
  [[ $(LD_LIBRARY_PATH="$prefix/$libdir" loaded_from "$work/by-pkg-config" libqdx_ce.so.1) == $(realpath "$prefix/$libdir/libqdx_ce.so.1") ]] \
    || fail "pkg-config build does not load the installed libqdx_ce.so.1"

  note "CMake find_package"
  cmake -S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_FLAGS="${EXTRA_CFLAGS:-}" > "$work/cmake.log" 2>&1 \
    || { cat "$work/cmake.log" >&2; fail "find_package(qdx_ce) failed"; }
  cmake --build "$work/cmake-build" > "$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; fail "the example does not build with CMake"; }
  out=$("$work/cmake-build/qdx_ce_example") || fail "CMake build: exit $? ($out)"
  [[ $out == "$expected" ]] || fail "CMake build printed '$out'"
  [[ $(loaded_from "$work/cmake-build/qdx_ce_example" libqdx_ce.so.1) == $(realpath "$prefix/$libdir/libqdx_ce.so.1") ]] \
    || fail "CMake build does not load the installed libqdx_ce.so.1"
}
