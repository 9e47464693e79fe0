#!/usr/bin/env bash
# orvel-rapi's postinst and postrm: udev's rules and systemd's units reloaded where those run,
# nothing asked where they do not (a chroot, a container), and the install never failed by a
# reload that fails. /run is a scratch tmpfs in a mount namespace of the test's own, where
# /run/udev and /run/systemd/system say whether the daemons run; udevadm and systemctl are
# stand-ins that record their arguments and fail. Needs root (exit 77 otherwise).
# usage: rapi_maintainer_scripts_test.sh SOURCE_DIR
set -euo pipefail
scripts=$1/packaging/debian/rapi
. "$(dirname "$0")/lib.sh"
if [[ $(id -u) != 0 ]] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: a mount namespace cannot be made here (needs root)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in udevadm systemctl; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# run SCRIPT ARG RUNNING: the script with the daemons running (yes) or not (no); its calls.
run() {
  rm -f "$work/calls"
  unshare -m sh -c '
    mount -t tmpfs none /run
    [ "$3" = yes ] && mkdir -p /run/udev /run/systemd/system
    PATH="$4:/usr/bin:/bin" sh "$1" "$2"' sh "$scripts/$1" "$2" "$3" "$work/bin" \
    || fail "$1 $2 failed with the daemons running: $3"
  cat "$work/calls" 2>/dev/null || true
}

expected='udevadm control --reload-rules;systemctl daemon-reload'
# script | argument | daemons running | the calls, one after another
cases=("postinst|configure|yes|$expected" "postinst|configure|no|" "postrm|remove|yes|$expected"
       "postrm|purge|yes|$expected" "postrm|upgrade|yes|" "postrm|remove|no|")
for c in "${cases[@]}"; do
  IFS='|' read -r script argument running calls <<< "$c"
  got=$(run "$script" "$argument" "$running")
  got=${got//$'\n'/;}
  [[ $got == "$calls" ]] || fail "$script $argument (daemons running: $running) called '$got', not '$calls'"
  note "$script $argument, daemons running: $running: ${got:-nothing}"
done
echo "the maintainer scripts reload where the daemons run and never fail"
