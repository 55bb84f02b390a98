#!/usr/bin/env python3
"""Where one work-list request's time goes between bench_worklist_link's client and
the report server, from the socket system calls both make.

Record while the bench runs (root, or perf_event_paranoid <= 1), then read:

    build/bin/bench_worklist_link 10000 5 &
    perf record -a -o link.data -e 'syscalls:sys_enter_sendto,syscalls:sys_exit_sendto,\
syscalls:sys_exit_recvfrom,syscalls:sys_exit_poll' -- sleep 4
    perf script -i link.data -F comm,time,event,trace | bench/report_server/link_phases.py

For every request (the client's send of 73 bytes) it takes, in order: the server's
return from poll (wake), its read of the request, its send of the answer (start
and end), the client's read of the answer; and prints per answer size (bytes) the
median and least microseconds of each step:

    wake     client's send returned -> server's poll returned
    read     server's poll returned -> the request read
    handle   the request read -> the answer's send begins (dispatch, query, replies)
    send     the answer's send system call
    client   the answer's send returned -> the client's read returned
"""
import re
import statistics
import sys

REQUEST_BYTES = 0x49
LINE = re.compile(r"\s*(\S+)\s+([\d.]+):\s+syscalls:(\S+):\s*(.*)")


def events(lines):
    for line in lines:
        m = LINE.match(line)
        if m and (m.group(1).startswith("Dunmark") or m.group(1).startswith("bench_worklist")):
            yield ("server" if m.group(1).startswith("Dunmark") else "client", float(m.group(2)), m.group(3),
                   m.group(4))


def main():
    trace = list(events(sys.stdin))
    steps = {}
    for i, (side, t0, event, args) in enumerate(trace):
        if side != "client" or event != "sys_exit_sendto" or int(args.strip(), 16) != REQUEST_BYTES:
            continue
        seen = {}
        for other, t, e, a in trace[i + 1:i + 60]:
            if other == "server" and e == "sys_exit_poll":
                seen.setdefault("wake", t)
            elif other == "server" and e == "sys_exit_recvfrom" and "wake" in seen:
                seen.setdefault("read", t)
            elif other == "server" and e == "sys_enter_sendto" and "read" in seen and "send" not in seen:
                seen["send"] = t
                seen["size"] = int(a.split("len: ")[1].split(",")[0], 16)
            elif other == "server" and e == "sys_exit_sendto" and "send" in seen:
                seen.setdefault("sent", t)
            elif other == "client" and e == "sys_exit_recvfrom" and "sent" in seen:
                seen["done"] = t
                break
        if "done" not in seen:
            continue
        row = steps.setdefault(seen["size"], {})
        for name, begin, end in (("wake", t0, seen["wake"]), ("read", seen["wake"], seen["read"]),
                                 ("handle", seen["read"], seen["send"]), ("send", seen["send"], seen["sent"]),
                                 ("client", seen["sent"], seen["done"]), ("total", t0, seen["done"])):
            row.setdefault(name, []).append((end - begin) * 1e6)
    for size in sorted(steps):
        row = steps[size]
        print(f"answer of {size} bytes, {len(row['total'])} requests (us, median / least):")
        for name in ("wake", "read", "handle", "send", "client", "total"):
            values = row[name]
            print(f"  {name:7s} {statistics.median(values):8.1f} {min(values):8.1f}")


if __name__ == "__main__":
    main()
