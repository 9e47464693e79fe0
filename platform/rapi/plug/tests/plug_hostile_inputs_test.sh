#!/usr/bin/env bash
# What the plug-in path is handed from outside: interface names that look like options, a
# lease the terminal wrote, a stale dhclient pid, a dhclient that never returns.
# usage: plug_hostile_inputs_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/netns_rig.sh" "$1" "$2"
lease_script=$source/platform/rapi/plug/rapi-link-lease

start_manager

# The hook as its unit starts it, with the rig's manager and state folder and the settings given.
hook_with() {
  in_pc env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin LANG=C.UTF-8 \
    RAPI_LINK_SOCKET="$RAPI_LINK_SOCKET" RAPI_LINK_MANAGER="$RAPI_LINK_MANAGER" RAPI_LINK_STATE_DIR="$work/state" \
    RAPI_LINK_LEASE_WAIT=1 "$@"
}

note "interfaces named like options reach the manager as names, and dhclient never sees them"
cat > "$work/dhclient-spy" <<EOF
#!/bin/sh
echo "\$@" >> "$work/dhclient.args"
exit 1
EOF
chmod +x "$work/dhclient-spy"
n=0
for name in --list --help -x; do
  n=$((n + 1))
  link_names[$n]=$name
  plug_cable "$n"
  hook_with RAPI_LINK_DHCP_CLIENT="$work/dhclient-spy" "$hook" add "$name" 2>> "$work/hook$n.log" \
    || fail "the hook failed on $name: $(cat "$work/hook$n.log")"
  grep -qF "link $name (rndis, PC 169.254.2.2, device 169.254.2.1) plugged in" "$work/manager.log" \
    || fail "the manager was not told of $name: $(cat "$work/hook$n.log") $(cat "$work/manager.log")"
done
[[ ! -s $work/dhclient.args ]] || fail "dhclient was given an option-like interface: $(cat "$work/dhclient.args")"
hook_with "$hook" remove -x 2>> "$work/hook3.log" || fail "the hook failed on -x: $(cat "$work/hook3.log")"
grep -qF "link -x (rndis, PC 169.254.2.2, device 169.254.2.1) removed" "$work/manager.log" \
  || fail "the manager was not told -x left: $(cat "$work/hook3.log")"

note "a manager that does not answer is named and passed over; the running one is told"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/stale.sock"
plug_cable 9
name=$(link_of 9)
in_pc env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin LANG=C.UTF-8 \
  RAPI_LINK_SOCKET="$work/stale.sock $RAPI_LINK_SOCKET" RAPI_LINK_MANAGER="$RAPI_LINK_MANAGER" \
  RAPI_LINK_STATE_DIR="$work/state" RAPI_LINK_LEASE_WAIT=1 RAPI_LINK_DHCP_CLIENT="$work/dhclient-spy" \
  "$hook" add "$name" 2> "$work/hook-stale.log" || fail "one stale manager failed the link: $(cat "$work/hook-stale.log")"
grep -qF "the link manager at $work/stale.sock was not told" "$work/hook-stale.log" \
  || fail "the stale manager was not named: $(cat "$work/hook-stale.log")"
grep -qF "link $name (rndis, PC 169.254.2.2, device 169.254.2.1) plugged in" "$work/manager.log" \
  || fail "the running manager was not told of $name: $(cat "$work/hook-stale.log")"

note "a lease's mask never gives the link a route wider than a /16"
ip -n "$pc" link add lease0 type veth peer name lease1
ip -n "$pc" link set lease1 up
ip -n "$pc" link set lease0 up
for mask in 0.0.0.0 128.0.0.0 255.0.0.0 255.255.0.255; do
  in_pc env -i reason=BOUND interface=lease0 new_ip_address=10.9.8.7 new_subnet_mask=$mask "$lease_script" || true
  wide=$(in_pc ip -4 route show dev lease0 | awk '{ split($1, p, "/"); if ($1 == "default" || (p[2] != "" && p[2] < 16)) print }')
  [[ -z $wide ]] || fail "mask $mask routes $wide through the terminal's link"
  in_pc ip -4 addr flush dev lease0
done
in_pc env -i reason=BOUND interface=lease0 new_ip_address=10.9.8.7 new_subnet_mask=255.255.255.0 "$lease_script"
[[ $(in_pc ip -4 -o addr show dev lease0 | awk '{ print $4 }') == 10.9.8.7/24 ]] || fail "a sound lease was not set"

note "a stale pid file never kills an unrelated process"
sleep 300 &
bystander=$!
pids+=($bystander)
mkdir -p "$work/state"
echo "$bystander" > "$work/state/gone0.pid"
hook_with "$hook" remove gone0 2> /dev/null || true
kill -0 "$bystander" 2>/dev/null || fail "the hook killed process $bystander named by a stale pid file"

note "a dhclient that never returns holds the hook no longer than its wait"
cat > "$work/dhclient-stuck" <<'EOF'
#!/bin/sh
trap '' TERM
exec sleep 300
EOF
chmod +x "$work/dhclient-stuck"
link_names[4]=stuck0
plug_cable 4
timeout -k 5 30 ip netns exec "$pc" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin LANG=C.UTF-8 \
  RAPI_LINK_SOCKET="$RAPI_LINK_SOCKET" RAPI_LINK_MANAGER="$RAPI_LINK_MANAGER" RAPI_LINK_STATE_DIR="$work/state" \
  RAPI_LINK_LEASE_WAIT=1 RAPI_LINK_DHCP_CLIENT="$work/dhclient-stuck" "$hook" add stuck0 2>> "$work/hook4.log" \
  || fail "the hook did not end well with a stuck dhclient: $(cat "$work/hook4.log")"
grep -q 'no lease on stuck0 in 1 s: 169.254.2.2/24 given' "$work/hook4.log" || fail "no static path: $(cat "$work/hook4.log")"
echo PASS
