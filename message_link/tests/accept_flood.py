#!/usr/bin/python3
"""Holds more connections to a listening link than the listener's process has
descriptors for, and watches what the listener costs meanwhile.

usage: accept_flood.py PORT PID HELD

Opens HELD connections (each sends its hello), waits for the listener to settle
(every descriptor it may have in use), then measures the CPU time the process PID
spends in the next two seconds. Then it closes them all and checks that a fresh
connection is accepted and answered (a text 5 "ping" is echoed by corvina_peer as
6 "ping|dunmark"). Prints one line "RESULT {...}".
"""
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    """(open, limit): the descriptors the process holds and the most it may."""
    with open("/proc/%d/limits" % pid) as f:
        limit = next(int(line.split()[3]) for line in f if line.startswith("Max open files"))
    return len(os.listdir("/proc/%d/fd" % pid)), limit


def message(command, payload):
    return link_wire.message(command, link_wire.TEXT, payload)


def main():
    port, pid, held = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    sockets = []
    for i in range(held):
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.sendall(message(0, b"flood%d::h" % i))
        sockets.append(s)
    # Settled once it holds every descriptor it may: the connections it could not
    # take wait in its backlog.
    end = time.time() + 60
    while time.time() < end:
        held_now, limit = descriptors(pid)
        if held_now >= limit:
            break
        time.sleep(0.02)
    before = cpu_seconds(pid)
    time.sleep(2.0)
    busy = cpu_seconds(pid) - before
    for s in sockets:
        s.close()

    # The listener takes connections again once descriptors are free.
    fresh = socket.create_connection(("127.0.0.1", port), timeout=60)
    fresh.sendall(message(0, b"fresh::h") + message(5, b"ping"))
    fresh.settimeout(60)
    command, _, _, payload = link_wire.read_message(fresh)
    fresh.close()
    print("RESULT " + json.dumps({"cpu_seconds": busy, "reply_command": command,
                                  "reply": payload.decode("ascii", "replace")}), flush=True)


if __name__ == "__main__":
    main()
