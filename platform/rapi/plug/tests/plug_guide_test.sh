#!/usr/bin/env bash
# docs/plug-in.md's command blocks, taken from the guide itself so that they cannot drift, run
# as written in the PC's namespace with a terminal plugged in: ce-terminal on usb0 of a device
# namespace, its lease from dnsmasq, the hook run as its unit runs it, the manager asked on the
# user's default socket. The journal and sudo are stood in for (no systemd runs here): the
# stand-in journalctl shows the hook's and the manager's own lines. A block is left out only
# when the line before it says <!-- example: skip REASON -->, and the reason is told.
. "$(dirname "$0")/netns_rig.sh" "$1" "$2"
guide=$source/docs/plug-in.md

export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export RAPI_LINK_SOCKET=$XDG_RUNTIME_DIR/orvel-rapi-link  # what the hook finds in /run/user/*
start_manager --socket "$RAPI_LINK_SOCKET"
link_names[1]=usb0
plug_cable 1
start_dhcp 1
run_hook add 1 10
start_terminal 1 K10-A
wait_listed K10-A connected

mkdir "$work/bin"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
cat > "$work/bin/journalctl" <<STAND_IN
#!/bin/sh
# The journal of the unit asked for (-u UNIT): the hook's or the manager's lines.
while [ \$# -gt 0 ]; do
  case "\$1" in
    -u) case "\$2" in orvel-rapi-link@*) cat "$work"/hook*.log ;; rapi-link-manager@*) cat "$work/manager.log" ;; esac; shift ;;
  esac
  shift
done
STAND_IN
chmod +x "$work/bin/sudo" "$work/bin/journalctl"
build=$(cd "$build" && pwd)
path=$work/bin:$build/platform/rapi/manager:$build/platform/rapi:$build/installer/headless:$PATH

# The guide's ```sh blocks, each ending in a line "\x1e START"; "skip: REASON" for one marked so.
blocks() {
  awk '
    /^[[:space:]]*<!-- example: skip / { skip = $0; sub(/.*example: skip /, "", skip); sub(/ *-->.*/, "", skip); next }
    !inside && /^[[:space:]]*```sh[[:space:]]*$/ { inside = 1; start = NR; if (skip != "") print "skip: " skip; next }
    inside && /^[[:space:]]*```[[:space:]]*$/ { inside = 0; print "\x1e " start; skip = ""; next }
    inside { if (skip == "") print; next }
    NF { skip = "" }
  ' "$guide"
}

ran=0 block=
while IFS= read -r line; do
  if [[ $line != $'\x1e'* ]]; then block+=$line$'\n'; continue; fi
  where="plug-in.md:${line#$'\x1e' }"
  if [[ $block == "skip: "* ]]; then
    reason=${block#skip: }
    reason=${reason%$'\n'}
    [[ -n ${reason//[[:space:]]/} ]] || fail "$where is skipped without a reason"
    echo "SKIP $where: $reason"
  else
    mkdir -p "$work/block$ran"
    (cd "$work/block$ran" && in_pc env -u RAPI_LINK_SOCKET PATH="$path" bash -e -c "$block") > "$work/block$ran.log" 2>&1 \
      || { cat "$work/block$ran.log" >&2; fail "$where failed as written:"$'\n'"$block"; }
    echo "PASS $where"
    ran=$((ran + 1))
  fi
  block=
done < <(blocks)
[[ $ran -gt 0 ]] || fail "no block of the guide ran"
# What the blocks were to show, shown: the lease, the listener, the list, the install.
all=$(cat "$work"/block*.log)
grep -q '169.254.2.2/24' <<< "$all" || fail "the guide's blocks showed no address on usb0"
grep -q '169.254.2.2%usb0:990' <<< "$all" || fail "the guide's blocks showed no listener"
grep -q $'^K10-A\t' <<< "$all" || fail "the guide's blocks did not list K10-A"
installed 1
echo "the plug-in guide's commands work as written"
