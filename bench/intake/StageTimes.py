#!/usr/bin/env python3
"""Per-object stage times of a DICOM receiver at one association, from a trace.

    perf trace -T --duration 0 -o TRACE -- <receiver or kelvane_store_bench ...>
    strace -f -ttt -T -yy -s 0 -o TRACE <receiver or kelvane_store_bench ...>
    bench/intake/StageTimes.py TRACE... [--objects N]

(bench/intake/trace-stages.sh runs both receivers so.) perf names no files:
its descriptors are named from the calls that opened them (parse_perf).

Finds the thread that served the association with the most stored objects (the
thread and socket with the most answers after a sync), cuts its calls into
objects and adds up, per object, the time of each stage. An object runs from
the moment the first bytes of its C-STORE request are in hand (the end of the
first read or poll of the socket that returns data after the previous answer)
to the end of the send of its answer; it is also split at the last read of the
socket (the data set in). Time between two calls of that thread is the
thread's own processor time ("own code", which under a tracer also holds the
tracer's cost of each call). Waking the control's thread (a write to its event
descriptor) and the futex waits that follow are the hand-offs: before the
receiving file is created the naming, after the folder sync the record's
commit. The control's thread's calls during those waits are listed apart.

Prints, per stage, the median and mean over the pooled objects in milliseconds,
the share of the mean object and the lowest and highest median of one run;
medians of stages do not add up to the median of the whole. Then the cycle
from one request to the next in whole milliseconds: a disk whose syncs end on a
fixed clock shows as peaks at its multiples.
"""

import argparse
import re
import statistics
import sys
from collections import defaultdict

LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")
CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+|\?|0x[0-9a-f]+)(.*?)<(\d+\.\d+)>\s*$")
UNFINISHED = re.compile(r"^(\w+)\((.*)\s+<unfinished \.\.\.>$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(-?\d+|\?|0x[0-9a-f]+)(.*?)<(\d+\.\d+)>\s*$")
FIRST_FD = re.compile(r"^(-?\d+)<((?:TCP|TCPv6|UDP|UNIX)[^\]]*\]|[^>]*)>")

SOCKET_IN = {"read", "recvfrom", "recvmsg", "readv", "recv"}
SOCKET_OUT = {"write", "sendto", "sendmsg", "writev", "send"}
WAITS = {"poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait"}
SYNCS = {"fsync", "fdatasync", "sync_file_range"}


class Call:
    __slots__ = ("tid", "start", "end", "name", "args", "ret", "path")

    def __init__(self, tid, start, name, args, ret, duration):
        self.tid, self.start, self.name, self.args = tid, start, name, args
        self.end = start + duration
        try:
            self.ret = int(ret, 0)
        except ValueError:
            self.ret = -1
        m = FIRST_FD.match(args)
        self.path = m.group(2) if m else ""

    @property
    def duration(self):
        return self.end - self.start

    def on_socket(self):
        return self.path.startswith(("TCP", "socket:"))


PERF = re.compile(r"^\s*(\d+\.\d+) \(\s*(\d+\.\d+)? ?(?:ms)?\): (.+?)/(\d+) (.*)$")
PERF_CALL = re.compile(r"^(\w+)\((.*)\)\s+= (-?\d+|0x[0-9a-f]+)")
PERF_OPEN = re.compile(r"^(\w+)\((.*)\)\s+\.\.\.\s*$")
PERF_CONTINUED = re.compile(r"^\s*\.\.\. \[continued\]: (\w+)\(\)\)\s+= (-?\d+|0x[0-9a-f]+)")
PERF_FD = re.compile(r"fd: (\d+)(?:<([^>]*)>)?")


def parse_perf(path):
    """`perf trace -T --duration 0` output, its file descriptors named from the calls that opened them
    (perf gives no path): sockets "TCP:", folders "/folder/", the first file a thread creates after
    an answer "/file", the second (the gate's pending record) "/new/unrecorded", others "/check"."""
    calls = []
    pending = {}
    names = {}  # (program, fd) -> path
    created = defaultdict(int)
    with open(path, errors="replace") as f:
        for raw in f:
            m = PERF.match(raw.rstrip("\n"))
            if not m:
                continue
            when, duration, program, tid, rest = float(m.group(1)) / 1e3, m.group(2), m.group(3), int(m.group(4)), m.group(5)
            c = PERF_CONTINUED.match(rest)
            if c and tid in pending:
                start, name, args = pending.pop(tid)
                calls.append((program, tid, start, name, args, c.group(2), float(duration or 0) / 1e3))
                continue
            c = PERF_CALL.match(rest)
            if c and duration is not None:
                calls.append((program, tid, when, c.group(1), c.group(2), c.group(3), float(duration) / 1e3))
                continue
            o = PERF_OPEN.match(rest)
            if o:
                pending[tid] = (when, o.group(1), o.group(2))
    # perf now and then stamps a call's exit before its entry (a wrapped duration):
    # its time is unknown and counted as none
    calls = [c if c[6] < 1e3 else c[:6] + (0.0,) for c in calls]
    calls.sort(key=lambda c: c[2])
    result = []
    for program, tid, start, name, args, ret, duration in calls:
        fd = PERF_FD.search(args)
        key = (program, fd.group(1)) if fd else None
        if fd and fd.group(2) and fd.group(2).startswith(("socket:", "anon_inode:")):
            names[key] = ("TCP:" if fd.group(2).startswith("socket:") else "") + fd.group(2)
        file_path = names.get(key, "") if key else ""
        call = Call(tid, start, name, "", ret, duration)
        call.path = file_path
        call.args = args
        if name in ("sendto", "sendmsg", "write") and file_path.startswith("TCP"):
            created[tid] = 0
        if name in ("openat", "open", "creat") and call.ret >= 0:
            if "DIRECTORY" in args:
                target = "/folder/"
            elif "CREAT" in args:
                created[tid] += 1
                target = "/file" if created[tid] == 1 else "/new/unrecorded"
            else:
                target = "/check"
            names[(program, str(call.ret))] = target
            call.args = args.replace("CREAT", "O_CREAT").replace("DIRECTORY", "O_DIRECTORY")
            if target == "/new/unrecorded":
                call.args += " unrecorded"
        if name in ("accept", "accept4") and call.ret >= 0:
            names[(program, str(call.ret))] = "TCP:accepted"
        result.append(call)
    return result


def parse(path):
    with open(path, errors="replace") as f:
        head = f.read(4096)
    if "ms): " in head or "[continued]" in head:
        return parse_perf(path)
    calls = []
    pending = {}
    with open(path, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            tid, when, rest = int(m.group(1)), float(m.group(2)), m.group(3)
            c = CALL.match(rest)
            if c:
                calls.append(Call(tid, when, c.group(1), c.group(2), c.group(3), float(c.group(5))))
                continue
            u = UNFINISHED.match(rest)
            if u:
                pending[tid] = (when, u.group(1), u.group(2))
                continue
            r = RESUMED.match(rest)
            if r and tid in pending:
                start, name, args = pending.pop(tid)
                # the duration on the resumed line is the whole call's
                calls.append(Call(tid, start, name, args + r.group(2), r.group(3), float(r.group(5))))
    calls.sort(key=lambda c: c.start)
    return calls


def folders_of(calls):
    """Paths seen that hold other paths seen: the folders."""
    paths = {c.path for c in calls if c.path.startswith("/")}
    folders = set()
    for p in paths:
        parent = p.rstrip("/")
        while "/" in parent:
            parent = parent.rsplit("/", 1)[0]
            if parent in folders:
                break
            folders.add(parent)
    return folders | {p for p in paths if p.endswith("/")}


def classify(call, state, directories):
    """The stage of one call of the association thread; `state` tracks the object's progress."""
    n, p = call.name, call.path
    if call.on_socket():
        if n in SOCKET_OUT:
            return "answer (send)"
        return "read PDUs (socket)"
    if n in WAITS:
        return "read PDUs (socket)"
    if n == "futex" or "eventfd" in p:
        # waking the control's thread, waiting for its answer, the call's lock
        if state.get("folder_synced"):
            return "hand-off: record commit"
        if not state.get("created"):
            return "hand-off: naming"
        return "hand-off: other (locks)"
    record = "unrecorded" in p or "/new/" in p or "/new" == p[-4:]
    if n in SYNCS:
        if p in directories or p.rstrip("/") in directories:
            state["folder_synced"] = True
            return "folder sync"
        if record:
            return "record sync"
        return "file sync"
    if n in ("openat", "open", "creat"):
        if "O_DIRECTORY" in call.args:
            return "folder sync"
        if "unrecorded" in call.args or "/new/" in call.args:
            return "record write"
        if "O_CREAT" in call.args:
            state["created"] = True
            return "file write"
        return "other calls"
    if n in ("write", "pwrite64", "writev", "pwritev", "ftruncate", "fallocate"):
        if record:
            return "record write"
        return "file write"
    if n in ("rename", "renameat", "renameat2"):
        return "rename"
    if n in ("link", "linkat"):
        return "record commit"
    if n in ("read", "pread64", "mmap", "munmap", "lseek"):
        return "read back (check)"
    return "other calls"


def stages_of(calls, tid, sock):
    """Per object: {stage: seconds} for the thread `tid` on socket `sock`."""
    mine = [c for c in calls if c.tid == tid]
    objects = []
    directories = folders_of(calls)
    i = 0
    while i < len(mine):
        # The object starts when the first bytes after an answer are in hand.
        c = mine[i]
        if not ((c.path == sock and c.name in SOCKET_IN and c.ret > 0) or (c.name in WAITS and c.ret > 0)):
            i += 1
            continue
        start = c.end
        stages = defaultdict(float)
        state = {}
        j = i + 1
        last_end = start
        answered = None
        syncs = 0
        last_read = start
        while j < len(mine):
            d = mine[j]
            stages["own code"] += max(0.0, d.start - last_end)
            stage = classify(d, state, directories)
            stages[stage] += d.duration
            if d.name in SYNCS:
                syncs += 1
            if d.path == sock and d.name in SOCKET_IN and d.ret > 0:
                last_read = d.end
            last_end = d.end
            if d.path == sock and d.name in SOCKET_OUT:
                answered = d.end
                # an answer spread over several sends: take the calls up to the last
                k = j + 1
                while k < len(mine) and mine[k].path == sock and mine[k].name in SOCKET_OUT:
                    stages["own code"] += max(0.0, mine[k].start - last_end)
                    stages["answer (send)"] += mine[k].duration
                    last_end = answered = mine[k].end
                    k += 1
                j = k
                break
            j += 1
        if answered is not None and syncs > 0:
            stages["whole"] = answered - start
            stages["part: to the last PDU read"] = last_read - start
            stages["part: after it, to the answer"] = answered - last_read
            objects.append((start, answered, dict(stages)))
        i = j
    return objects


def choose_thread(calls):
    """The (thread, socket) that sent the most answers after a sync."""
    counts = defaultdict(int)
    synced = defaultdict(bool)
    for c in calls:
        if c.name in SYNCS:
            synced[c.tid] = True
        elif c.on_socket() and c.name in SOCKET_OUT and synced[c.tid]:
            counts[(c.tid, c.path)] += 1
            synced[c.tid] = False
    if not counts:
        sys.exit("no thread answered after a sync")
    return max(counts, key=counts.get)


def other_threads(calls, tid, objects):
    """Time of the control's thread's calls inside the hand-off waits of the chosen thread, by call
    name. The control's thread is the one that reads the event descriptor most often."""
    readers = defaultdict(int)
    for c in calls:
        if c.tid != tid and "eventfd" in c.path and c.name in SOCKET_IN:
            readers[c.tid] += 1
    if not readers:
        return {}
    control = max(readers, key=readers.get)
    waits = [c for c in calls if c.tid == tid and c.name == "futex" and c.duration > 0]
    spans = []
    for start, end, _ in objects:
        spans.extend((w.start, w.end) for w in waits if start <= w.start <= end)
    spans.sort()
    totals = defaultdict(float)
    k = 0
    for c in calls:
        if c.tid != control:
            continue
        while k < len(spans) and spans[k][1] < c.start:
            k += 1
        if k < len(spans) and spans[k][0] <= c.start <= spans[k][1]:
            totals[c.name] += min(c.end, spans[k][1]) - c.start
    return totals


ORDER = ["read PDUs (socket)", "file write", "record write", "record sync", "file sync", "read back (check)",
         "rename", "folder sync", "record commit", "hand-off: naming", "hand-off: record commit",
         "hand-off: other (locks)", "other calls", "own code", "answer (send)", "whole"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("traces", nargs="+", help="one trace per run; the objects of all are pooled")
    parser.add_argument("--objects", type=int, default=0, help="only the first N objects of each trace")
    args = parser.parse_args()
    runs = []
    handoff_calls = defaultdict(float)
    for trace in args.traces:
        calls = parse(trace)
        tid, sock = choose_thread(calls)
        objects = stages_of(calls, tid, sock)
        if args.objects:
            objects = objects[: args.objects]
        if not objects:
            sys.exit(f"{trace}: no objects found")
        print(f"{trace}: thread {tid}, {len(objects)} objects")
        runs.append(objects)
        totals = other_threads(calls, tid, objects)
        for name, seconds in totals.items():
            handoff_calls[name] += seconds / len(objects) / len(args.traces)
    pooled = [o for objects in runs for o in objects]
    names = [s for s in ORDER if any(s in o[2] for o in pooled)]
    names += sorted({s for o in pooled for s in o[2]} - set(names))
    mean_whole = statistics.mean(o[2]["whole"] for o in pooled)
    print(f"{len(pooled)} objects; ms per object; runs: the lowest and highest median of one run")
    print(f"{'stage':32s} {'median':>8s} {'mean':>8s} {'share':>6s} {'runs':>15s}")
    for s in names:
        values = [o[2].get(s, 0.0) * 1e3 for o in pooled]
        mean = statistics.mean(values)
        per_run = [statistics.median(o[2].get(s, 0.0) * 1e3 for o in objects) for objects in runs]
        print(f"{s:32s} {statistics.median(values):8.3f} {mean:8.3f} {mean / (mean_whole * 1e3):6.2f} "
              f"{min(per_run):7.3f}-{max(per_run):7.3f}")
    between = [(objects[k + 1][0] - objects[k][1]) * 1e3 for objects in runs for k in range(len(objects) - 1)]
    if between:
        print(f"{'between objects (sender)':32s} {statistics.median(between):8.3f} {statistics.mean(between):8.3f}")
    cycles = [(objects[k + 1][0] - objects[k][0]) * 1e3 for objects in runs for k in range(len(objects) - 1)]
    if cycles:
        counts = defaultdict(int)
        for cycle in cycles:
            counts[round(cycle)] += 1
        print(f"cycle, request to request: median {statistics.median(cycles):.2f} ms; objects per whole ms: "
              + " ".join(f"{ms}:{n}" for ms, n in sorted(counts.items())))
    if handoff_calls:
        print("the control's thread's calls during the hand-offs' waits (ms per object):")
        for name in sorted(handoff_calls, key=handoff_calls.get, reverse=True)[:8]:
            print(f"  {name:30s} {handoff_calls[name] * 1e3:8.3f}")


if __name__ == "__main__":
    main()
