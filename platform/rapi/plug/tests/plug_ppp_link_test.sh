#!/usr/bin/env bash
# An older terminal's PPP line told to the link manager by pppd's ip-up.d and ip-down.d script
# (rapi-ppp-link), run as Debian's /etc/ppp/ip-up runs it: a bare environment with the line's
# facts in PPP_*. pppd and /dev/ppp are not run here: a veth pair whose ends are named ppp0
# stands in for the line, with pppd's addresses (the PC 192.168.131.102, the terminal
# 192.168.131.201). A line some other program started (another ipparam) is left alone.
. "$(dirname "$0")/netns_rig.sh" "$1" "$2"
ppp_script=$source/platform/rapi/plug/ppp/rapi-ppp-link

start_manager
dev=$rig-dev1
ip netns add "$dev"
namespaces+=("$dev")
ip -n "$pc" link add ppp0 type veth peer name ppp0 netns "$dev"
ip -n "$pc" addr add 192.168.131.102 peer 192.168.131.201 dev ppp0
ip -n "$dev" addr add 192.168.131.201 peer 192.168.131.102 dev ppp0
ip -n "$pc" link set ppp0 up
ip -n "$dev" link set lo up
ip -n "$dev" link set ppp0 up

# ip_script up|down IPPARAM: the .d script as /etc/ppp/ip-up or ip-down runs it.
ip_script() {
  in_pc env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PPP_IFACE=ppp0 PPP_TTY=/dev/ttyUSB0 PPP_SPEED=115200 \
    PPP_LOCAL=192.168.131.102 PPP_REMOTE=192.168.131.201 PPP_IPPARAM="$2" \
    RAPI_LINK_HOOK="$hook" RAPI_LINK_SOCKET="$RAPI_LINK_SOCKET" RAPI_LINK_MANAGER="$RAPI_LINK_MANAGER" \
    "$ppp_script" "$1" 2>> "$work/ppp.log"
}

note "a PPP line of another program: not told"
ip_script up provider || fail "the script failed on another program's line: $(cat "$work/ppp.log")"
grep -q 'link ppp0' "$work/manager.log" && fail "another program's line was told: $(cat "$work/manager.log")"

note "our line up: the manager listens on it, the terminal comes and takes an install"
ip_script up orvel-rapi || fail "the up script failed: $(cat "$work/ppp.log")"
wait_line "$work/manager.log" 'link ppp0 .* plugged in' "$manager_pid" > /dev/null
in_pc ss -ltn | grep -q '192.168.131.102%ppp0:990' || fail "the manager does not listen on ppp0: $(in_pc ss -ltn)"
mkdir -p "$work/t1/FlashDisk"
ip netns exec "$dev" "$terminal_bin" --root "$work/t1" --manager 192.168.131.102 --source 192.168.131.201 \
  --name K10-PPP > "$work/t1.out" 2> "$work/t1.log" &
pids+=($!)
wait_listed K10-PPP connected
in_pc "$installer_bin" --install K-10 --device K10-PPP > "$work/install.txt" 2>&1 || { cat "$work/install.txt" >&2; fail "the install over ppp0 failed"; }
installed 1

note "our line down: the link and its terminal let go"
ip_script down orvel-rapi || fail "the down script failed: $(cat "$work/ppp.log")"
wait_line "$work/manager.log" 'link ppp0 .* removed: unplugged' "$manager_pid" > /dev/null
wait_line "$work/manager.log" '"K10-PPP" .* left' "$manager_pid" > /dev/null
echo "PPP lines told by pppd's scripts work"
