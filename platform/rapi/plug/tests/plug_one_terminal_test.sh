#!/usr/bin/env bash
# One terminal plugged in: the hook gives the link its static address when no lease comes, the
# manager wakes the terminal on that link, lists it, and an install through it completes; a
# link whose terminal runs a DHCP server (dnsmasq) is leased through dhclient, and an install
# on it completes too.
. "$(dirname "$0")/netns_rig.sh" "$1" "$2"

start_manager
plug_cable 1
# The terminal's trigger port, before the hook tells the manager of the link.
ip netns exec "$rig-dev1" python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("169.254.2.1", 5679))
s.settimeout(20)
print(s.recv(16).hex(), flush=True)' > "$work/trigger" &
pids+=($!)
trigger_pid=$!
for _ in $(seq 100); do ip netns exec "$rig-dev1" ss -lun | grep -q ':5679' && break; sleep 0.05; done

note "no lease: the static address, then the manager listens there and wakes the terminal"
run_hook add 1
grep -q 'no lease on rndis1 in 1 s: 169.254.2.2/24 given' "$work/hook1.log" || fail "no static path: $(cat "$work/hook1.log")"
in_pc ip -4 -o addr show dev rndis1 | grep -q '169.254.2.2/24' || fail "rndis1 has no 169.254.2.2/24"
wait "$trigger_pid" || fail "no trigger came on the link"
[[ $(cat "$work/trigger") == 7f ]] || fail "the trigger was $(cat "$work/trigger"), not 7f"
in_pc ss -ltn | grep -q '169.254.2.2%rndis1:990' || fail "the manager does not listen on 169.254.2.2 of rndis1: $(in_pc ss -ltn)"

note "the terminal comes on the link and takes an install"
start_terminal 1 K10-A
wait_listed K10-A connected
grep -q '"K10-A" .* at 169.254.2.1:[0-9]* on rndis1 came, connected' "$work/manager.log" || fail "the log does not name the link"
in_pc "$installer_bin" --install K-10 --device K10-A > "$work/install.txt" 2>&1 || { cat "$work/install.txt" >&2; fail "the install failed"; }
installed 1

note "the terminal's DHCP server leases the link: dhclient takes it, no static address"
plug_cable 2
start_dhcp 2
run_hook add 2 10
grep -q 'rndis2 has 169.254.2.2/24 (leased); the terminal is 169.254.2.1' "$work/hook2.log" || fail "not taken as leased: $(cat "$work/hook2.log")"
grep -q 'static' "$work/hook2.log" && fail "a static address on the leased link: $(cat "$work/hook2.log")"
grep -q '169.254.2.2' "$work/dnsmasq2.leases" || fail "dnsmasq leased nothing: $(cat "$work/dnsmasq2.log")"
in_pc ip -4 route show dev rndis2 | grep -q default && fail "the terminal's router became the PC's default route"
dhclient_of 2
dhclient_of 1 none  # the link no lease came to keeps no dhclient
start_terminal 2 K10-L
wait_listed K10-L connected
in_pc "$installer_bin" --install K-10 --device K10-L > "$work/leased.txt" 2>&1 || { cat "$work/leased.txt" >&2; fail "the install on the leased link failed"; }
installed 2

note "links are root's to tell: a user's manager takes them from root, and not from its user"
chmod 711 "$work"
mkdir -m 1777 "$work/user"
ip netns exec "$pc" setpriv --reuid=65534 --regid=65534 --clear-groups "$manager_bin" --port 0 --older-port 0 \
  --socket "$work/user/sock" > "$work/user.out" 2> "$work/user.log" &
pids+=($!)
wait_line "$work/user.out" ' ' "${pids[-1]}" > /dev/null
if in_pc setpriv --reuid=65534 --regid=65534 --clear-groups "$manager_bin" --add-link rndis2 169.254.2.2 169.254.2.1 rndis \
    --socket "$work/user/sock" 2> "$work/refused.txt"; then
  fail "a user told the manager of a link"
fi
grep -q 'only root tells the manager of links' "$work/refused.txt" || fail "not refused as a user's: $(cat "$work/refused.txt")"
RAPI_LINK_SOCKET=$work/user/sock run_hook add 2 0
grep -q 'link rndis2 .* plugged in' "$work/user.log" || fail "the user's manager did not take root's link: $(cat "$work/user.log")"

note "the leased link unplugged: its dhclient is let go, the terminal's server stopped"
ip -n "$pc" link del rndis2
run_hook remove 2
dhclient_of 2 none
stop_dhcp 2

note "unplugged: the hook's remove ends the terminal's control connection"
ip -n "$pc" link del rndis1
run_hook remove 1
wait_line "$work/manager.log" '"K10-A" .* left' "$manager_pid" > /dev/null
in_pc "$manager_bin" --list | grep -q K10-A && fail "K10-A is still listed after its link was removed"
echo "one terminal plugged in works"
