#!/usr/bin/env bash
# Whole-file transfers over a real kernel TCP path with delay, side by side in one run: the
# library's put and get (qdx-host against qdx-peer serve), qdx-peer drive put and get (against
# the library's own server, qdx-host serve), a plain TCP stream, rsync in daemon mode and scp,
# all of the same file, at each round trip and rate, with the kernel's default socket buffers
# and with them raised to 16 MiB. Each figure is MB/s, its ratio to the stream, and the peak
# memory (MiB) of the side that asks and of the side that answers.
#
# Two network namespaces, each with a vde_switch on a tap device, joined by wirefilter (the
# kernel here has no netem): wirefilter's -d is the delay of each direction, -b the rate.
# Run as root (CI runs as root); without namespaces it says why and skips. Not part of
# `make check`. Everything it starts is ended by its process id, and both namespaces are
# deleted, however it ends.
#
#   bench/netns-link/run.sh [--build DIR] [--megabytes N] [--rtt MS,...] [--rate MBIT,...]
#                           [--buffers default,16]
set -uo pipefail

build=build megabytes=100 rtts=1,10,50 rates=100,1000 buffers=default,16
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --megabytes) megabytes=$2; shift 2 ;;
    --rtt) rtts=$2; shift 2 ;;
    --rate) rates=$2; shift 2 ;;
    --buffers) buffers=$2; shift 2 ;;
    --help|-h) usage; exit 0 ;;
    *) echo "bench_netns_link: unknown option $1 (see --help)" >&2; exit 64 ;;
  esac
done

skip() { echo "bench_netns_link: skipped: $*"; exit 0; }
[[ $(id -u) -eq 0 ]] || skip "not root: network namespaces need root"
for tool in ip vde_switch wirefilter rsync scp sshd ssh-keygen /usr/bin/time; do
  command -v "$tool" >/dev/null || skip "$tool is missing (Debian packages iproute2 vde2 rsync openssh-server openssh-client time)"
done
peer=$build/tools/qdx-peer/qdx-peer host=$build/tools/qdx-host/qdx-host stream=$build/bench/netns-link/netns-stream
library=$(ls "$build"/exchange/libqdx_ce.so.* 2>/dev/null | head -1)
for f in "$peer" "$host" "$stream" "$library"; do [[ -x $f || -f $f ]] || skip "$f is not built"; done

tag=qnb$$ a=qnb$$-pc b=qnb$$-term
work=$(mktemp -d /tmp/bench-netns.XXXXXX)
teardown() {
  local pid
  if [[ -f $work/started ]]; then
    for pid in $(cat "$work/started"); do kill -0 "$pid" 2>/dev/null && { end_descendants "$pid"; kill "$pid" 2>/dev/null; }; done
  fi
  for f in "$work"/*.pid; do [[ -f $f ]] && kill "$(cat "$f")" 2>/dev/null; done
  sleep 0.2
  ip netns del "$a" 2>/dev/null; ip netns del "$b" 2>/dev/null
  local left
  left=$(ip netns list | grep -c "^$tag" || true)
  local alive=0
  for f in "$work"/*.pid $(cat "$work/started" 2>/dev/null); do
    pid=$f; [[ -f $f ]] && pid=$(cat "$f")
    kill -0 "$pid" 2>/dev/null && alive=$((alive + 1))
  done
  echo "bench_netns_link: torn down: $left namespaces and $alive started processes left"
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 130' INT TERM

ip netns add "$a" 2>/dev/null || skip "cannot make a network namespace here"
ip netns add "$b" || skip "cannot make a second network namespace"
A="ip netns exec $a" B="ip netns exec $b"
pc=10.213.7.1 term=10.213.7.2
$A vde_switch -t tappc -s "$work/sw-pc" -d -p "$work/sw-pc.pid" || skip "vde_switch cannot open a tap device"
$B vde_switch -t tapterm -s "$work/sw-term" -d -p "$work/sw-term.pid" || skip "vde_switch cannot open a tap device"
$A ip link set lo up; $B ip link set lo up
$A ip addr add $pc/24 dev tappc; $A ip link set tappc up
$B ip addr add $term/24 dev tapterm; $B ip link set tapterm up

# The link between them: one wirefilter at a time, replaced for each shape.
shape() {  # round trip in ms, rate in Mbit/s
  [[ -f $work/wire.pid ]] && { kill "$(cat "$work/wire.pid")"; sleep 0.3; rm -f "$work/wire.pid"; }
  local delay rate
  delay=$(awk -v r="$1" 'BEGIN { printf "%g", r / 2 }')
  rate=$(awk -v r="$2" 'BEGIN { printf "%d", r * 1000000 / 8 }')
  wirefilter -v "$work/sw-pc:$work/sw-term" -d "$delay" -b "$rate" --daemon --pidfile "$work/wire.pid"
  sleep 0.5
}
buffers_to() {  # default | MiB
  local max_w=4194304 max_r=6291456
  [[ $1 != default ]] && max_w=$(($1 * 1048576)) max_r=$(($1 * 1048576))
  for ns in "$a" "$b"; do
    ip netns exec "$ns" sysctl -q -w net.ipv4.tcp_wmem="4096 16384 $max_w" net.ipv4.tcp_rmem="4096 131072 $max_r" \
      net.core.wmem_max=$max_w net.core.rmem_max=$max_r >/dev/null 2>&1
  done
}

# The same file on both sides; the terminal folder and the PC folder.
mkdir -p "$work/pc" "$work/term"
bytes=$((megabytes * 1000000))
head -c "$bytes" /dev/urandom > "$work/pc/source.bin"
cp "$work/pc/source.bin" "$work/term/held.bin"

# rsync in daemon mode on the terminal side.
cat > "$work/rsyncd.conf" <<CONF
pid file = $work/rsyncd.pid
use chroot = no
[term]
  path = $work/term
  read only = no
  uid = root
  gid = root
CONF
# sshd on the terminal side with its own keys, for scp.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cat > "$work/sshd_config" <<CONF
Port 2222
ListenAddress $term
HostKey $work/host_key
AuthorizedKeysFile $work/user_key.pub
PermitRootLogin yes
StrictModes no
Subsystem sftp internal-sftp
PasswordAuthentication no
UsePAM no
PidFile $work/sshd.pid
CONF
mkdir -p /run/sshd

# Runs the answering side ($1: a command in the terminal namespace, backgrounded under time),
# then the asking side ($2 in the PC namespace, under time), and prints "seconds askMiB answerMiB".
timed() {
  local serve=$1 ask=$2 ready=${3:-0.3} daemon=${4:-}
  rm -f "$work/serve.time" "$work/ask.time" "$work/term/copy.bin" "$work/pc/fetched.bin"
  if [[ -n $serve ]]; then
    $B /usr/bin/time -f '%M' -o "$work/serve.time" bash -c "$serve" >"$work/serve.log" 2>&1 &
    local server=$!
    echo "$server" >>"$work/started"
    sleep "$ready"
  fi
  local start end
  start=$(date +%s.%N)
  $A /usr/bin/time -f '%M' -o "$work/ask.time" bash -c "$ask" >"$work/ask.log" 2>&1
  local status=$?
  end=$(date +%s.%N)
  if [[ -n $serve ]]; then
    # A daemon ends when told; its time then reports (time itself is never killed).
    [[ -n $daemon ]] && end_descendants "$server"
    wait "$server" 2>/dev/null
  fi
  [[ $status -eq 0 ]] || { echo "FAILED"; sed 's/^/    | /' "$work/ask.log" >&2; return; }
  awk -v s="$start" -v e="$end" -v a="$(tail -1 "$work/ask.time" 2>/dev/null)" -v b="$(tail -1 "$work/serve.time" 2>/dev/null)" \
    'BEGIN { printf "%.3f %.1f %.1f", e - s, a / 1024, (b == "" ? 0 : b / 1024) }'
}
# Every process below $1, deepest first, by process id.
end_descendants() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do end_descendants "$c"; kill "$c" 2>/dev/null; done
}

rsyncd="exec rsync --daemon --no-detach --address=$term --port=8730 --config=$work/rsyncd.conf"
sshd="exec $(command -v sshd) -D -e -f $work/sshd_config"
ssh_opts="-q -i $work/user_key -P 2222 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
allow="--allow 10.213.7.0/24"

run_point() {
  local rtt=$1 rate=$2 buf=$3
  local -A r
  r[stream]=$(timed "exec $stream sink $term:9000" "exec $stream send $term:9000 $bytes")
  r[lib_put]=$(timed "exec $peer serve --root $work/term --listen $term:2001 $allow --wait 60 --once" \
    "exec $host put '\\pc\\source.bin' '\\copy.bin' --peer $term:2001 --root $work --library $library --timeout 60000")
  r[lib_get]=$(timed "exec $peer serve --root $work/term --listen $term:2002 $allow --wait 60 --once" \
    "exec $host get '\\held.bin' '\\pc\\fetched.bin' --peer $term:2002 --root $work --library $library --timeout 60000")
  # qdx-peer drive listens on the PC side; the terminal (qdx-host serve) comes to it.
  r[drive_put]=$(timed_drive "put $work/pc/source.bin '\\copy.bin'" 2003)
  r[drive_get]=$(timed_drive "get '\\held.bin' $work/pc/fetched.bin" 2004)
  r[rsync_put]=$(timed "$rsyncd" "exec rsync --whole-file --inplace $work/pc/source.bin rsync://$term:8730/term/copy.bin" 0.5 daemon)
  r[rsync_get]=$(timed "$rsyncd" "exec rsync --whole-file --inplace rsync://$term:8730/term/held.bin $work/pc/fetched.bin" 0.5 daemon)
  r[scp_put]=$(timed "$sshd" "exec scp $ssh_opts $work/pc/source.bin root@$term:$work/term/copy.bin" 0.5 daemon)
  r[scp_get]=$(timed "$sshd" "exec scp $ssh_opts root@$term:$work/term/held.bin $work/pc/fetched.bin" 0.5 daemon)
  rm -f "$work/term/copy.bin" "$work/pc/fetched.bin"
  local stream_s=${r[stream]%% *}
  printf '%5s Mbit/s %3s ms %-8s' "$rate" "$rtt" "$buf"
  for k in stream lib_put lib_get drive_put drive_get rsync_put rsync_get scp_put scp_get; do
    if [[ ${r[$k]} == FAILED* || -z ${r[$k]} ]]; then printf ' | %s FAILED' "$k"; continue; fi
    read -r s ask serve <<<"${r[$k]}"
    awk -v k="$k" -v s="$s" -v t="$stream_s" -v b="$bytes" -v m1="$ask" -v m2="$serve" \
      'BEGIN { printf " | %s %6.1f MB/s %.2f %4.1f/%4.1f MiB", k, b / s / 1e6, t / s, m1, m2 }'
  done
  echo
}
# The drive waits for the terminal: it is started first on the PC side and timed to its end.
timed_drive() {
  local command=$1 port=$2
  rm -f "$work/serve.time" "$work/ask.time" "$work/term/copy.bin" "$work/pc/fetched.bin"
  local start end
  start=$(date +%s.%N)
  $A /usr/bin/time -f '%M' -o "$work/ask.time" bash -c "exec $peer drive --listen $pc:$port $allow --wait 60 $command" >"$work/ask.log" 2>&1 &
  local drive=$!
  echo "$drive" >>"$work/started"
  sleep 0.3
  $B /usr/bin/time -f '%M' -o "$work/serve.time" bash -c "exec $host serve --peer $pc:$port --root $work/term --timeout 60000 --library $library" >"$work/serve.log" 2>&1
  wait "$drive"
  local status=$?
  end=$(date +%s.%N)
  [[ $status -eq 0 ]] || { echo "FAILED"; sed 's/^/    | /' "$work/ask.log" >&2; return; }
  awk -v s="$start" -v e="$end" -v a="$(tail -1 "$work/ask.time")" -v b="$(tail -1 "$work/serve.time")" \
    'BEGIN { printf "%.3f %.1f %.1f", e - s - 0.3, a / 1024, b / 1024 }'
}

echo "$megabytes MB over two network namespaces joined by wirefilter; MB/s, ratio to the plain stream,"
echo "peak memory of the asking / answering side (MiB); lib = qdx-host (the library) against qdx-peer serve,"
echo "drive = qdx-peer drive against qdx-host serve (the library's server)"
IFS=, read -ra rtt_list <<<"$rtts"; IFS=, read -ra rate_list <<<"$rates"; IFS=, read -ra buf_list <<<"$buffers"
for buf in "${buf_list[@]}"; do
  buffers_to "$buf"
  for rate in "${rate_list[@]}"; do
    for rtt in "${rtt_list[@]}"; do
      shape "$rtt" "$rate"
      run_point "$rtt" "$rate" "$buf"
    done
  done
done
