#!/usr/bin/env bash
# Every ELF file of the build tree, and of an installation made from it, carries only run-path
# entries that name a folder: absolute, or from $ORIGIN. An empty or plain relative entry is
# searched from the current folder, where anybody may have put a library.
# usage: run_paths_test.sh BUILD_DIR
set -euo pipefail
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "FILE: ENTRY" for each bad entry of each ELF file under FOLDER; counts the files read.
check_tree() {
  local folder=$1 file paths entry checked=0
  while IFS= read -r -d '' file; do
    [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]] || continue
    checked=$((checked + 1))
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    [[ -n $paths ]] || continue
    while IFS= read -r entry; do
      case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *) echo "$file: run-path entry '$entry' in [$paths]" >> "$work/bad" ;;
      esac
    done < <(printf '%s' "$paths" | awk 'BEGIN { RS = ":" } { sub(/\n$/, ""); print }'; \
             [[ $paths == *: ]] && echo "")
  done < <(find "$folder" -type f -not -name '*.o' -print0)
  echo "$checked ELF files under $folder"
}

check_tree "$build"
cmake --install "$build" --prefix "$work/prefix" > /dev/null
check_tree "$work/prefix"
if [[ -s $work/bad ]]; then
  cat "$work/bad" >&2
  echo "FAIL: empty or relative run-path entries" >&2
  exit 1
fi
