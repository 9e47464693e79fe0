# Terminals plugged into this PC, stood in for by network namespaces: the PC's side is a
# namespace of its own running rapi-link-manager; each terminal is a namespace with one end of
# a veth pair (usb0, 169.254.2.1) running ce-terminal, the other end (rndisN) in the PC's
# namespace, where rapi-link-hook gives it its address and tells the manager, as udev would.
# A terminal's DHCP server is dnsmasq in its namespace (start_dhcp); the PC asks with dhclient.
# Sourced by the tests; needs root (CI runs as root) and exits 77 (skipped) where namespaces
# cannot be made.
# usage: . netns_rig.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
manager_bin=$build/platform/rapi/manager/rapi-link-manager
terminal_bin=$build/platform/rapi/ce-terminal
installer_bin=$build/installer/headless/orvel-installer
hook=$source/platform/rapi/plug/rapi-link-hook

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

rig=rig$$x$RANDOM
work=$(mktemp -d)
pids=()
namespaces=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  # The dhclients the hook left renewing (a link pulled with no hook told) go with the rig.
  local f p
  for f in "$work"/state/*.pid; do
    [[ -s $f ]] || continue
    p=$(cat "$f")
    kill -TERM "$p" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
  done
  for n in "${namespaces[@]}"; do ip netns del "$n" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [[ $(id -u) != 0 ]] || ! ip netns add "$rig-pc" 2>/dev/null; then
  echo "SKIP: network namespaces cannot be made here (needs root and iproute2; CI runs as root)"
  exit 77
fi
namespaces+=("$rig-pc")
pc=$rig-pc
ip -n "$pc" link set lo up
export RAPI_LINK_SOCKET=$work/rapi-link.sock RAPI_LINK_MANAGER=$manager_bin

# A function run in the background is a subshell of its own: `$!` would be that shell, and a
# kill of it would leave the program running. Backgrounded programs use `ip netns exec` itself.
in_pc() { ip netns exec "$pc" "$@"; }

# Waits until FILE has a line matching REGEX while PID lives; prints the line.
wait_line() {
  local file=$1 regex=$2 pid=$3
  for _ in $(seq 400); do
    if [[ -s $file ]] && grep -qE "$regex" "$file"; then grep -E "$regex" "$file" | head -n1; return 0; fi
    kill -0 "$pid" 2>/dev/null || { cat "$file" >&2; fail "process $pid ended before '$regex'"; }
    sleep 0.05
  done
  cat "$file" >&2
  fail "no line '$regex' in $file"
}

start_manager() {
  ip netns exec "$pc" "$manager_bin" --port 990 --older-port 5679 "$@" > "$work/manager.out" 2> "$work/manager.log" &
  pids+=($!)
  manager_pid=$!
  wait_line "$work/manager.out" ' ' "$manager_pid" > /dev/null
}

# The PC's end of link N: rndisN, unless link_names[N] names it otherwise.
declare -A link_names=()
link_of() { echo "${link_names[$1]:-rndis$1}"; }

# plug_cable N: the terminal's namespace and the link, the device's end up at 169.254.2.1.
plug_cable() {
  local n=$1 dev=$rig-dev$1
  ip netns add "$dev" 2>/dev/null || true
  namespaces+=("$dev")
  ip -n "$pc" link add "$(link_of "$n")" type veth peer name usb0 netns "$dev"
  ip -n "$dev" link set lo up
  ip -n "$dev" addr add 169.254.2.1/24 dev usb0
  ip -n "$dev" link set usb0 up
}

# run_hook ACTION N [WAIT]: the hook as its unit starts it, for link N: systemd's bare
# environment, with the rig's manager socket and state folder.
run_hook() {
  in_pc env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin LANG=C.UTF-8 \
    RAPI_LINK_SOCKET="$RAPI_LINK_SOCKET" RAPI_LINK_MANAGER="$RAPI_LINK_MANAGER" RAPI_LINK_STATE_DIR="$work/state" \
    RAPI_LINK_LEASE_WAIT="${3:-1}" "$hook" "$1" "$(link_of "$2")" 2>> "$work/hook$2.log" \
    || { cat "$work/hook$2.log" >&2; fail "the hook failed: $1 $(link_of "$2")"; }
}

# start_dhcp N: the terminal's DHCP server on link N, leasing the PC 169.254.2.2; its pid,
# leases and log in the rig's folder. stop_dhcp N ends it.
start_dhcp() {
  local n=$1
  # Started again, it forgets the lease of the cable before (a new MAC would find the one address taken).
  rm -f "$work/dnsmasq$n.leases"
  ip netns exec "$rig-dev$n" dnsmasq --keep-in-foreground --conf-file=/dev/null --port=0 --user=root --group=root \
    --interface=usb0 --bind-interfaces --dhcp-authoritative --no-ping --dhcp-range=169.254.2.2,169.254.2.2,255.255.255.0,1h \
    --dhcp-option=option:dns-server --dhcp-leasefile="$work/dnsmasq$n.leases" --pid-file="$work/dnsmasq$n.pid" \
    --log-dhcp --log-facility="$work/dnsmasq$n.log" 2>> "$work/dnsmasq$n.log" &
  pids+=($!)
  eval "dhcp_pid$n=$!"
  for _ in $(seq 100); do ip netns exec "$rig-dev$n" ss -lun | grep -q ':67 ' && return 0; sleep 0.05; done
  cat "$work/dnsmasq$n.log" >&2
  fail "dnsmasq does not listen on link $n"
}
stop_dhcp() {
  local pid
  eval "pid=\$dhcp_pid$1"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ! kill -0 "$pid" 2>/dev/null || fail "dnsmasq on link $1 did not stop"
}

# The link's dhclient holds the lease (N) or none is left (N none).
dhclient_of() {
  local f=$work/state/$(link_of "$1").pid
  if [[ ${2:-} == none ]]; then
    [[ ! -s $f ]] || ! kill -0 "$(cat "$f")" 2>/dev/null || fail "a dhclient is left on rndis$1"
  else
    [[ -s $f ]] && kill -0 "$(cat "$f")" 2>/dev/null || fail "no dhclient holds the lease of rndis$1: $(cat "$work/hook$1.log")"
  fi
}

# start_terminal N NAME [ce-terminal options]: the terminal plugged in on link N.
start_terminal() {
  local n=$1 name=$2
  shift 2
  mkdir -p "$work/t$n/FlashDisk"
  ip netns exec "$rig-dev$n" "$terminal_bin" --root "$work/t$n" --manager 169.254.2.2 --source 169.254.2.1 \
    --name "$name" "$@" > "$work/t$n.out" 2> "$work/t$n.log" &
  pids+=($!)
  eval "terminal_pid$n=$!"
}

# wait_listed NAME STATE: the manager lists NAME in STATE.
wait_listed() {
  for _ in $(seq 400); do
    in_pc "$manager_bin" --list 2>/dev/null | awk -F'\t' -v n="$1" -v s="$2" '$1 == n && $9 ~ s {f = 1} END {exit !f}' \
      && return 0
    sleep 0.05
  done
  in_pc "$manager_bin" --list >&2 || true
  cat "$work/manager.log" >&2
  fail "$1 was not listed as '$2'"
}

# installed N: the files, the Today key's program and the started program landed on terminal N.
installed() {
  local root=$work/t$1
  [[ -f $root/FlashDisk/Orvel/Orvel.exe ]] || fail "Orvel.exe did not land on terminal $1"
  grep -q 'Orvel.exe' "$root/ce-terminal.processes" || fail "Orvel.exe was not started on terminal $1"
  grep -qsi 'orvel' "$root/ce-terminal.registry" || [[ -n $(find "$root" -iname '*orvel*.lnk') ]] \
    || fail "neither a Today entry nor a shortcut for Orvel on terminal $1: $(find "$root")"
}
