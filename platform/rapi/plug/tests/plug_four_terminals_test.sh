#!/usr/bin/env bash
# A cradle of four terminals, each on its own link with the same addresses, each leasing the PC
# its address from its own DHCP server: the hooks run at once, as udev starts them; one headless --all install completes on all four; a terminal
# pulled out in the middle of a deployment fails its install, named, while the others finish,
# and the manager drops its link once the interface is gone; plugged in again it installs.
. "$(dirname "$0")/netns_rig.sh" "$1" "$2"

start_manager
note "four links plugged in at once, four terminals, all at 169.254.2.1"
hooks=()
for n in 1 2 3 4; do plug_cable "$n"; start_dhcp "$n"; done
for n in 1 2 3 4; do run_hook add "$n" 10 & hooks+=($!); done
for h in "${hooks[@]}"; do wait "$h" || fail "a hook failed"; done
for n in 1 2 3 4; do
  grep -q "rndis$n has 169.254.2.2/24 (leased); the terminal is 169.254.2.1" "$work/hook$n.log" || fail "rndis$n not leased: $(cat "$work/hook$n.log")"
  dhclient_of "$n"
done
for n in 1 2 4; do start_terminal "$n" "K10-$n"; done
start_terminal 3 K10-3 --connect-delay 300  # a slower one among them
for n in 1 2 3 4; do wait_listed "K10-$n" connected; done
[[ $(in_pc "$manager_bin" --list | awk -F'\t' '$6 == "169.254.2.1"' | wc -l) == 4 ]] || fail "not four terminals at 169.254.2.1"

note "one install, then --all onto the four"
start=$(date +%s%N)
in_pc "$installer_bin" --install K-10 --device K10-1 > "$work/one.txt" 2>&1 || { cat "$work/one.txt" >&2; fail "one install failed"; }
one=$(( ($(date +%s%N) - start) / 1000000 ))
start=$(date +%s%N)
in_pc "$installer_bin" --install K-10 --all > "$work/all.txt" 2>&1 || { cat "$work/all.txt" >&2; fail "the --all install failed"; }
all=$(( ($(date +%s%N) - start) / 1000000 ))
grep -q '4 of 4 installed, 0 failed' "$work/all.txt" || fail "not all four installed: $(cat "$work/all.txt")"
for n in 1 2 3 4; do installed "$n"; done
echo "measured: one install ${one} ms, --all onto four ${all} ms (K10-3 slowed by 300 ms a session)"

note "K10-3 pulled out in the middle of a deployment"
# An installer of its own whose distribution is long enough to be caught in the middle.
mkdir -p "$work/installer"
cp "$installer_bin" "$(dirname "$installer_bin")/librapi.so" "$work/installer/"
cp -r "$(dirname "$installer_bin")/Resources" "$work/installer/"
head -c 64M /dev/zero > "$work/installer/Resources/Kestrel/stock.dat"
# A call deadline far beyond the manager's finding: the failure is the manager ending the session.
RAPI_CALL_TIMEOUT_MS=60000 ip netns exec "$pc" "$work/installer/orvel-installer" --install K-10 --all > "$work/pulled.txt" 2>&1 &
installer=$!
wait_line "$work/pulled.txt" $'^K10-3\tcopying' "$installer" > /dev/null
kill -STOP "$terminal_pid3"            # held mid-copy, so that the cable goes before the copy ends
pulled_at=$(date +%s%N)
ip -n "$pc" link del rndis3            # the cable: both ends go
kill -KILL "$terminal_pid3"            # and the terminal with it, saying nothing on the link
stop_dhcp 3
if wait "$installer"; then fail "the install went through with K10-3 pulled out: $(cat "$work/pulled.txt")"; fi
echo "measured: the install ended $(( ($(date +%s%N) - pulled_at) / 1000000 )) ms after the cable was pulled (call deadline 60000 ms)"
grep -qE '^K10-3 +failed' "$work/pulled.txt" || fail "the failure does not name K10-3: $(cat "$work/pulled.txt")"
grep -E '^K10-3 +failed' "$work/pulled.txt" | grep -q 'on the terminal "K10-3": The terminal was unplugged or its link went down' \
  || fail "the failure does not say K10-3 was unplugged: $(cat "$work/pulled.txt")"
grep -q '3 of 4 installed, 1 failed' "$work/pulled.txt" || fail "the others did not finish: $(cat "$work/pulled.txt")"
grep -E '^K10-3 +failed' "$work/pulled.txt"
# No hook told it: the manager finds the interface gone by itself.
wait_line "$work/manager.log" 'link rndis3 .* removed: the interface is gone' "$manager_pid" > /dev/null
wait_line "$work/manager.log" '"K10-3" .* left' "$manager_pid" > /dev/null

note "plugged in again, K10-3 installs"
plug_cable 3
start_dhcp 3
run_hook add 3 10
dhclient_of 3
start_terminal 3 K10-3
wait_listed K10-3 connected
rm -rf "$work/t3/FlashDisk/Orvel"
in_pc "$installer_bin" --install K-10 --device K10-3 > "$work/again.txt" 2>&1 || { cat "$work/again.txt" >&2; fail "the install after plugging in again failed"; }
installed 3
echo "four terminals plugged in work"
