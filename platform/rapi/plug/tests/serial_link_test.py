#!/usr/bin/env python3
# rapi-serial-link over a pseudo-terminal pair standing in for an older terminal's USB serial
# line: the greeting, then pppd's start with its options (a stand-in pppd records them); a
# terminal that never says CLIENT starts no pppd.
# usage: serial_link_test.py PROGRAM
import os, subprocess, sys, tempfile, select, time

program = sys.argv[1]

def fail(why):
    print("FAIL:", why, file=sys.stderr)
    sys.exit(1)

def read_until(fd, wanted, seconds):
    got, end = b"", time.monotonic() + seconds
    while wanted not in got:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return got
        try:
            chunk = os.read(fd, 64)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk
    return got

with tempfile.TemporaryDirectory() as work:
    record = os.path.join(work, "pppd-args")
    pppd = os.path.join(work, "pppd")
    with open(pppd, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$@" > "$0-args"\n[ -t 0 ] && echo tty >> "$0-args"\nexit 0\n')
    os.chmod(pppd, 0o755)

    # The terminal greets, with line noise before its word.
    master, slave = os.openpty()
    tty = os.ttyname(slave)
    run = subprocess.Popen([program, "--pppd", pppd, "--wait", "10000", tty], stderr=subprocess.PIPE)
    os.write(master, b"\r\n\x7eCLI")
    os.write(master, b"ENT")
    answer = read_until(master, b"CLIENTSERVER", 10)
    if b"CLIENTSERVER" not in answer:
        fail("no CLIENTSERVER answered: %r" % answer)
    if run.wait(10) != 0:
        fail("rapi-serial-link failed: %s" % run.stderr.read().decode())
    args = open(record).read().split("\n")
    for wanted in ["115200", "nodetach", "noauth", "local", "nodefaultroute",
                   "192.168.131.102:192.168.131.201", "ipparam", "orvel-rapi", "linkname", os.path.basename(tty), "tty"]:
        if wanted not in args:
            fail("pppd lacks %s: %r" % (wanted, args))
    os.remove(record)

    # A terminal that says nothing: told, and no pppd.
    run = subprocess.run([program, "--pppd", pppd, "--wait", "300", tty], stderr=subprocess.PIPE)
    if run.returncode != 1 or b"did not say CLIENT in time" not in run.stderr:
        fail("a silent terminal: exit %d, %r" % (run.returncode, run.stderr))
    if os.path.exists(record):
        fail("pppd started for a terminal that did not greet")
    os.close(master)
    os.close(slave)
print("the serial greeting and pppd's options work")
