#!/usr/bin/env bash
# Unpacks every Debian package into a fresh root (as dpkg would lay them out, without touching
# this machine's package database) and runs the suite from there: the installer onto a
# simulated terminal, the applet through the control-panel host, Ostrivel, a file exchange
# between qdx-peer and qdx-host, and the README's example against the unpacked library.
# usage: debs_smoke_test.sh SOURCE_DIR DEB_DIR LIBDIR
set -euo pipefail
source=$1 debs=$2 libdir=$3
. "$source/packaging/tests/lib.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
for f in "$debs"/*.deb; do dpkg-deb -x "$f" "$root"; done
bin=$root/usr/bin
unset LD_LIBRARY_PATH

# Waits until FILE has a line matching REGEX; prints the first capture group.
wait_for() {
  local file=$1 regex=$2 pid=$3
  for _ in $(seq 400); do
    if [[ -s $file ]] && line=$(grep -oE "$regex" "$file" | head -n1) && [[ -n $line ]]; then
      sed -E "s/.*$regex.*/\1/" <<< "$line"; return 0
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$file" >&2; fail "process $pid ended early"; }
    sleep 0.05
  done
  cat "$file" >&2
  fail "timed out waiting for '$regex'"
}

note "every program answers --help from the unpacked root"
for program in orvel-installer OrvelInstaller Ostrivel ce-terminal rapi-link-manager cpanel qdx-peer qdx-host; do
  QT_QPA_PLATFORM=offscreen "$bin/$program" --help > "$work/help.txt" 2>&1 \
    || { cat "$work/help.txt" >&2; fail "$program --help failed"; }
  grep -qi usage "$work/help.txt" || fail "$program --help shows no usage"
  # Its man page, built from the same --help, knows every option the help names.
  page=$root/usr/share/man/man1/$program.1.gz
  [[ -f $page ]] || continue
  LC_ALL=C MANWIDTH=250 man -l "$page" > "$work/page.txt" 2>/dev/null || fail "man cannot show $page"
  for option in $(grep -oE -- '--[a-z][a-z-]+' "$work/help.txt" | sort -u); do
    grep -qF -- "$option" "$work/page.txt" || fail "$program.1 does not mention $option of --help"
  done
  # ...and its EXIT STATUS every status the help's "exit code" sentences name.
  statuses=$(awk '
      function flush() { sub(/\.( .*)?$/, "", sentence); print sentence; on = 0; sentence = "" }
      /[Ee]xit code/ { if (on) flush(); on = 1; sub(/.*[Ee]xit codes?/, "") }
      on && /^[ \t]*$/ { flush() }
      on { sentence = sentence " " $0 }
      END { if (on) flush() }' "$work/help.txt" | { grep -oE '\b[0-9]{1,3}\b' || true; } | sort -u)
  sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/page.txt" > "$work/status.txt"
  for status in $statuses; do
    grep -qE "^ +$status( |$)" "$work/status.txt" || fail "$program.1 does not explain exit status $status"
  done
done

note "Ostrivel finds the simulated scanner inside the root"
[[ $(loaded_from "$bin/Ostrivel" libscnapi32.so) == $(realpath "$root/usr/$libdir/libscnapi32.so") ]] \
  || fail "Ostrivel does not use the unpacked libscnapi32.so"

note "the installer reads its Resources from the data folder and installs onto ce-terminal"
"$bin/orvel-installer" --list > "$work/list.txt" || fail "orvel-installer --list failed"
grep -q '^model' "$work/list.txt" || fail "orvel-installer --list shows no models"
terminal=$work/terminal
mkdir -p "$terminal/FlashDisk"
export RAPI_LINK_SOCKET=$work/rapi-link.sock
"$bin/rapi-link-manager" --port 0 --older-port 0 --socket "$RAPI_LINK_SOCKET" > "$work/manager.out" 2> "$work/manager.log" &
pids+=($!)
control=$(wait_for "$work/manager.out" '^(127\.0\.0\.1:[0-9]+) ' "${pids[-1]}")
"$bin/ce-terminal" --root "$terminal" --manager "$control" > "$work/plugged" 2> "$work/terminal.log" &
pids+=($!)
wait_for "$work/plugged" '^(ce-terminal) ' "${pids[-1]}" > /dev/null
for _ in $(seq 200); do
  "$bin/rapi-link-manager" --list --socket "$RAPI_LINK_SOCKET" 2>/dev/null | grep -q 'connected$' && break
  sleep 0.05
done
model=$(awk -F'\t' '$1 == "model" && $3 != "DT-970" {print $3; exit}' "$work/list.txt")
"$bin/orvel-installer" --install "$model" > "$work/install.txt" 2>&1 \
  || { cat "$work/install.txt" >&2; fail "installing $model from the unpacked root failed"; }
[[ -n $(find "$terminal/FlashDisk/Orvel" -type f 2>/dev/null) ]] || fail "nothing landed in \\FlashDisk\\Orvel"
grep -q 'Orvel.exe' "$terminal/ce-terminal.processes" || fail "Orvel.exe was not started on the terminal"

note "cpanel lists the applet's two entries"
"$bin/cpanel" "$root/usr/$libdir/libquorlincpl.so" > "$work/entries.txt" || fail "cpanel could not list the applet"
grep -q 'KMT Panel' "$work/entries.txt" && grep -q 'Scanner Setting' "$work/entries.txt" \
  || fail "the applet's entries are missing: $(cat "$work/entries.txt")"

note "qdx-peer fetches a terminal file through qdx-host and the unpacked libqdx_ce"
files=$work/tsd
mkdir -p "$files/Data"
printf 'stock 42\n' > "$files/Data/count.txt"
"$bin/qdx-peer" drive --listen 127.0.0.1:0 --wait 30 get '\Data\count.txt' "$work/fetched.txt" \
    > "$work/peer.out" 2> "$work/peer.err" &
peer=$!
pids+=($peer)
port=$(wait_for "$work/peer.err" 'listening on 127\.0\.0\.1:([0-9]+)' "$peer")
"$bin/qdx-host" serve --peer "127.0.0.1:$port" --root "$files" > "$work/host.log" 2>&1 \
  || { cat "$work/host.log" >&2; fail "qdx-host serve failed"; }
wait "$peer" || { cat "$work/peer.err" >&2; fail "qdx-peer drive failed"; }
cmp -s "$files/Data/count.txt" "$work/fetched.txt" || fail "the fetched file differs"

note "the README's example builds against the unpacked library"
build_and_run_example "$source/README.md" "$root/usr" "$libdir" "$work/example"
echo "the unpacked packages work"
