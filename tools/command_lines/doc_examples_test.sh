#!/bin/bash
# Runs every shell example of the given guides as printed, so that none drifts from the
# programs: the ```sh blocks of Markdown files and the .nf/.fi blocks of a man page's
# [EXAMPLES] (help2man include files). Each block runs on its own under bash -e in a fresh
# temporary folder in which `build` is the build tree, with the built programs on PATH (as
# installed ones would be), in a network namespace of its own where there is one, so that the
# examples' port 2000 is free. A block is left out only when the line before it says
#   <!-- example: skip REASON -->     (Markdown)
#   .\" example: skip REASON          (man page)
# and REASON is told. Usage: doc_examples_test.sh BUILD_DIR FILE...
set -u
build=$(cd "$1" && pwd)
shift

# The blocks of FILE, each ending in a line "\x1e" and its start line number; "skip: REASON"
# in place of a block's text for one marked so.
extract() {
  case "$1" in
    *.md)
      awk '
        /^[[:space:]]*<!-- example: skip / { skip = $0; sub(/.*example: skip /, "", skip); sub(/ *-->.*/, "", skip); next }
        !inside && /^[[:space:]]*```sh[[:space:]]*$/ { inside = 1; start = NR; indent = match($0, /[^[:space:]]/) - 1;
          if (skip != "") print "skip: " skip; next }
        inside && /^[[:space:]]*```[[:space:]]*$/ { inside = 0; print "\x1e " start; skip = ""; next }
        inside { if (skip == "") print substr($0, indent + 1); next }
        NF { skip = "" }
      ' "$1" ;;
    *)
      awk '
        /^\[EXAMPLES\]/ { examples = 1; next }
        /^\[/ { examples = 0 }
        !examples { next }
        /^\.\\" example: skip / { skip = $0; sub(/.*example: skip /, "", skip); next }
        /^\.nf/ { inside = 1; start = NR; if (skip != "") print "skip: " skip; next }
        /^\.fi/ { inside = 0; print "\x1e " start; skip = ""; next }
        inside { if (skip == "") { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print } next }
        NF { skip = "" }
      ' "$1" ;;
  esac
}

path="$build/tools/qdx-peer:$build/tools/qdx-host:$build/platform/cpanel:$build/platform/rapi"
path="$path:$build/installer/headless:$build/installer/window:$build/settings:$PATH"
isolate=()
if unshare -rn true 2>/dev/null; then isolate=(unshare -rn); fi

ran=0 failed=0 skipped=0
for file in "$@"; do
  block=
  while IFS= read -r line; do
    if [[ "$line" != $'\x1e'* ]]; then
      block+="$line"$'\n'
      continue
    fi
    where="$(basename "$file"):${line#$'\x1e' }"
    if [[ "$block" == "skip: "* ]]; then
      echo "SKIP $where: $(printf '%s' "${block#skip: }")"
      skipped=$((skipped + 1))
      block=
      continue
    fi
    work=$(mktemp -d)
    ln -s "$build" "$work/build"
    # What the block started in the background is stopped with it.
    script="ip link set lo up 2>/dev/null; set -e; cd '$work'"$'\n'"$block"
    script+=$'\n''for job in $(jobs -p); do wait "$job"; done'  # a job that failed fails the block
    if (cd "$work" && PATH="$path" timeout 120 "${isolate[@]}" bash -c "$script") > "$work.log" 2>&1; then
      echo "PASS $where"
    else
      echo "FAIL $where (exit $?):"
      sed 's/^/    /' "$work.log"
      echo "  the block:"
      printf '%s' "$block" | sed 's/^/    /'
      failed=$((failed + 1))
    fi
    ran=$((ran + 1))
    rm -rf "$work" "$work.log"
    block=
  done < <(extract "$file")
done
echo "$ran examples run, $failed failed, $skipped skipped"
[ "$ran" -gt 0 ] && [ "$failed" -eq 0 ]
