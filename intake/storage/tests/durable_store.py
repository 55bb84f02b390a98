#!/usr/bin/python3
"""The order in which the gate makes a received object durable, seen in the
system calls of a control host (strace): the file carries its record (an
attribute, and a mark linked beside it) before its sync, and is synced before it
is renamed into place, then its folder is synced and the record committed,
unsynced, all before the C-STORE answer is sent. Several associations store at once: each answer must follow a sync
of the folder (by any thread) that began after its rename and ended before the
answer.

    durable_store.py CONTROL_HOST
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402

SKIPPED = 77  # CTest's skip code for this test
FOLDER = re.compile(r"\d+</[^>]*/images/CT>(\)| <unfinished)")  # the fd of the images' CT folder
ASSOCIATIONS = 6
OBJECTS = 3  # per association
# A call as strace -f -ttt -T -y prints it: whole, or begun ("<unfinished ...>")
# and ended on a later line ("<... name resumed>"), which carries the duration.
CALL = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)")
RESUMED = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+<\.\.\. (\w+) resumed>(.*)")
DURATION = re.compile(r"<(\d+\.\d+)>\s*$")


def host_environment():
    """The host's environment. In a sanitized build the leak check is left out:
    it cannot stop the threads of a traced process and would end the host with a
    fatal error; the other checks stay."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def read_calls(trace):
    """(pid, start, end, name, arguments) of every traced call."""
    calls, open_calls = [], {}
    for line in open(trace):
        m = RESUMED.match(line)
        if m:
            begun = open_calls.pop((int(m.group(1)), m.group(3)), None)
            d = DURATION.search(line)
            if begun is not None:
                pid, start, name, args = begun
                end = start + float(d.group(1)) if d else float(m.group(2))
                calls.append((pid, start, end, name, args))
            continue
        m = CALL.match(line)
        if not m:
            continue
        pid, start, name, args = int(m.group(1)), float(m.group(2)), m.group(3), m.group(4)
        if "<unfinished ...>" in line:
            open_calls[(pid, name)] = (pid, start, name, args)
            continue
        d = DURATION.search(line)
        calls.append((pid, start, start + (float(d.group(1)) if d else 0.0), name, args))
    calls.sort(key=lambda c: c[1])
    return calls


def store_objects(port, uids, statuses):
    """One association storing `uids`; their answers go into `statuses`."""
    peer = hp.Peer(port)
    if peer.associate():
        for uid in uids:
            peer.send(hp.unit(0x04, hp.pdv(1, 3, hp.store_command(uid.encode()))))
            peer.send(hp.unit(0x04, hp.pdv(1, 2, hp.data_set(uid.encode()))))
            statuses[uid] = peer.status()
        peer.send(hp.RELEASE_RQ)
        peer.read_unit()
    peer.close()


def check_object(calls, uid):
    """What is wrong in the way `uid` was made durable and answered."""
    rename = next((c for c in calls if c[3].startswith("rename") and f'/CT/{uid}"' in c[4]), None)
    if rename is None:
        return [f"{uid}: no rename into place"]
    worker, at = rename[0], rename[1]
    failures = []
    # The thread's calls for this object: since its rename of the object before.
    since = max((c[1] for c in calls if c[0] == worker and c[3].startswith("rename") and c[1] < at), default=0.0)
    mine = [c for c in calls if c[0] == worker and since < c[1] and c[2] <= at]
    # The data set went to a file of its own beside the target (born unnamed,
    # then given a hidden name of its target's), synced by the thread that
    # received it before the rename.
    named = any(c[3] == "linkat" and f'".{uid}.gate-' in c[4] and "/images/CT>" in c[4] for c in mine)
    file_syncs = [c for c in mine if c[3] in ("fsync", "fdatasync") and "/CT/" in c[4] and not FOLDER.match(c[4])]
    # Its record carried by the file before that sync (which writes the attribute
    # and carries the mark's name): a power loss after the rename finds the mark
    # the control makes the record from.
    first_sync = min((c[1] for c in file_syncs), default=None)
    carried = first_sync is not None and any(
        c[3] == "fsetxattr" and "/CT/" in c[4] and c[2] <= first_sync for c in mine)
    marked = first_sync is not None and any(
        c[3] == "linkat" and f'/CT/.{uid}.unrecorded-' in c[4] and c[2] <= first_sync for c in mine)
    if not named:
        failures.append(f"{uid}: no receiving file named beside the target")
    answer = answer_after_rename(calls, uid)
    if not file_syncs:
        failures.append(f"{uid}: the file was not synced before it was renamed")
    if not carried:
        failures.append(f"{uid}: the file did not carry its record before its sync")
    if not marked:
        failures.append(f"{uid}: no mark was linked before the file's sync")
    if answer is None:
        return failures + [f"{uid}: no answer after the rename"]
    # Any thread's sync of the folder serves, if it began after this rename.
    folder_synced = any(c[3] == "fsync" and FOLDER.match(c[4]) and at < c[1] and
                        c[2] <= answer[1] for c in calls)
    if not folder_synced:
        failures.append(f"{uid}: no sync of the folder begun after the rename and ended before the answer")
    return failures


def answer_after_rename(calls, uid):
    """The first send of the thread that renamed `uid` into place, after the rename."""
    rename = next((c for c in calls if c[3].startswith("rename") and f'/CT/{uid}"' in c[4]), None)
    if rename is None:
        return None
    return next((c for c in calls if c[0] == rename[0] and c[3] == "sendto" and c[1] > rename[1]), None)


def check_records(calls, uids):
    """Each success follows a record of its own: before the n-th answer of a
    stored object, n records were written (by the control's thread)."""
    answers = sorted(a[1] for a in (answer_after_rename(calls, u) for u in uids) if a is not None)
    records = [c[2] for c in calls if c[3].startswith("link") and "/new/" in c[4]]
    for n, answer in enumerate(answers, 1):
        if sum(1 for r in records if r <= answer) < n:
            return [f"answer {n} was sent before {n} records were written"]
    return []


def gate_script(work, port, done):
    """The control host's script: a storage gate open until `done` exists."""
    return "\n".join([f'temppath = "{work}/temp/"', f'imagepath = "{work}/images/"',
                      f"CreateGate STORE 127.0.0.1 {port} 1 0", f'waitfile "{done}" 300000',
                      "CloasGate STORE", "quit", ""])


def start_gate(strace_options, work, port, done):
    """The control host under strace with `strace_options`, once its gate listens."""
    host = subprocess.Popen(
        ["strace", "-f", *strace_options, sys.argv[1], "KELVANE.KelvaneCtrl.1", "-"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        env=host_environment())
    host.stdin.write(gate_script(work, port, done))
    host.stdin.close()
    for line in host.stdout:
        if line.startswith("result CreateGate"):
            break
    return host


def failed_folder_sync_not_answered_as_stored():
    """With every sync of the images' folder failing, a store is answered with
    a failure status, never with success."""
    work = tempfile.mkdtemp(prefix="durable-store-")
    try:
        port = hp.free_port()
        done = os.path.join(work, "peer.done")
        os.makedirs(os.path.join(work, "images", "CT"))
        host = start_gate(["-o", "/dev/null", "-P", os.path.join(work, "images", "CT"),
                           "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"], work, port, done)
        statuses = {}
        store_objects(port, ["1.2.3.98.1"], statuses)
        open(done, "w").close()
        host.stdout.read()
        host.wait(120)
        status = statuses.get("1.2.3.98.1")
        if status is None or status == 0:
            return [f"store answered {status} although its folder could not be synced"]
        return []
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = failed_folder_sync_not_answered_as_stored()
    work = tempfile.mkdtemp(prefix="durable-store-")
    try:
        trace = os.path.join(work, "trace")
        port = hp.free_port()
        done = os.path.join(work, "peer.done")  # the gate stays open until the peer is done
        host = start_gate(["-ttt", "-T", "-y", "-e",
                           "trace=fsync,fdatasync,fsetxattr,rename,renameat,renameat2,link,linkat,sendto",
                           "-o", trace], work, port, done)
        statuses = {}
        uids = [[f"1.2.3.97.{a + 1}.{o + 1}" for o in range(OBJECTS)] for a in range(ASSOCIATIONS)]
        peers = [threading.Thread(target=store_objects, args=(port, batch, statuses)) for batch in uids]
        for p in peers:
            p.start()
        for p in peers:
            p.join()
        open(done, "w").close()
        host.stdout.read()
        host.wait(120)
        every_uid = [uid for batch in uids for uid in batch]
        for uid in every_uid:
            if statuses.get(uid) != 0:
                failures.append(f"store of {uid} answered {statuses.get(uid)}")
        if host.returncode != 0:
            failures.append(f"host ended with status {host.returncode}")
        if not os.path.exists(trace) or os.path.getsize(trace) == 0:
            print("SKIP strace could not trace the host (no ptrace here)")
            return SKIPPED
        calls = read_calls(trace)
        for uid in every_uid:
            failures += check_object(calls, uid)
        failures += check_records(calls, every_uid)
        # The record in the record folder is not synced: the file's sync carries it.
        record_syncs = [c for c in calls if c[3] in ("fsync", "fdatasync") and "/new/" in c[4]]
        if record_syncs:
            failures.append(f"{len(record_syncs)} syncs of records: {record_syncs[0]}")
        folder_syncs = sum(1 for c in calls if c[3] == "fsync" and FOLDER.match(c[4]))
        print(f"{len(every_uid)} objects over {ASSOCIATIONS} associations, {folder_syncs} syncs of their folder")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
