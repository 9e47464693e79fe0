#!/usr/bin/env bash
# Locked terminals on their links: one the user unlocks on its screen a while after it is
# plugged in, one whose password the PC's password file gets wrong.
. "$(dirname "$0")/netns_rig.sh" "$1" "$2"

printf 'not-the-password\n' > "$work/password"
chmod 600 "$work/password"
start_manager --password-file "$work/password"
for n in 1 2; do plug_cable "$n"; run_hook add "$n"; done

note "locked on its screen: told so, then unlocked on the device, it installs"
start_terminal 1 K10-S --lock screen
wait_listed K10-S 'unlock it on the device'
if in_pc "$installer_bin" --install K-10 --device K10-S > "$work/before.txt" 2>&1; then fail "installed onto a locked terminal"; fi
grep -q 'terminal "K10-S": The terminal is locked: unlock it on its screen' "$work/before.txt" \
  || fail "the refusal does not name K10-S and its lock: $(cat "$work/before.txt")"
# What the user is told to look at when nothing installs (docs/plug-in.md).
in_pc "$manager_bin" --list | grep -q $'^K10-S\t.*\tunlock it on the device$' || fail "the list does not say to unlock K10-S"
kill -USR1 "$terminal_pid1"
wait_listed K10-S connected
in_pc "$installer_bin" --install K-10 --device K10-S > "$work/after.txt" 2>&1 || { cat "$work/after.txt" >&2; fail "no install after the unlock"; }
installed 1

note "a wrong password: refused once, named, not tried again"
start_terminal 2 K10-P --lock password --password right-one
wait_listed K10-P 'locked: the device refused the password'
for attempt in 1 2; do
  if in_pc "$installer_bin" --install K-10 --device K10-P > "$work/wrong$attempt.txt" 2>&1; then fail "installed with a wrong password"; fi
  grep -q "terminal \"K10-P\": The terminal is locked and did not take the PC's password" "$work/wrong$attempt.txt" \
    || fail "the refusal does not name K10-P and its password: $(cat "$work/wrong$attempt.txt")"
done
in_pc "$manager_bin" --list | grep -q $'^K10-P\t.*\tlocked: the device refused the password$' || fail "the list does not say why K10-P is locked"
[[ $(grep -c '"K10-P" .* came, locked' "$work/manager.log") == 1 ]] || fail "K10-P was taken more than once: $(cat "$work/manager.log")"
grep -q 'not-the-password' "$work/manager.log" "$work"/*.txt && fail "the password was written out"
[[ -z $(find "$work/t2/FlashDisk" -type f) ]] || fail "files landed on the locked terminal"

note "the manager's other reasons reach the installer's line: no such terminal, no manager"
if in_pc "$installer_bin" --install K-10 --device K10-NONE > "$work/none.txt" 2>&1; then fail "installed onto no terminal"; fi
grep -q 'terminal "K10-NONE": No such terminal is connected to this PC' "$work/none.txt" || fail "not told there is no K10-NONE: $(cat "$work/none.txt")"
if RAPI_LINK_SOCKET=$work/no-manager.sock in_pc "$installer_bin" --install K-10 --device K10-S > "$work/nomanager.txt" 2>&1; then
  fail "installed with no manager"
fi
grep -q 'terminal "K10-S": No link manager answers' "$work/nomanager.txt" || fail "not told no manager answers: $(cat "$work/nomanager.txt")"
echo "locked terminals work"
