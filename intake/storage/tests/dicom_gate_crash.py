#!/usr/bin/python3
"""The DICOM gate with its process killed while it stores: a control host runs
the storage control with a DICOM gate; a raw peer sends part of a data set and
the host is killed with SIGKILL, or storescu sends a whole one and strace kills
the host at one file-system step of the store (each step in turn, with both kinds
of gate, with files that carry their records and with files that cannot).
Started again on the same folders, the gate must hold the object placed with
exactly one record, or neither file nor record, and nothing else of it (no
receiving file, no reserved temporary file, no pending record, no mark but the
one of each record waiting); the instance sent again by storescu must add one
file (or replace it) and one record, and the host taking every record leaves no
mark. The host killed at each step of taking a record (GetFile) is given the
record again; a record lost while the host was down (as an unsynced write is
at a power loss) is made again from its mark. A gate whose record folder cannot
take a record answers 0xA700 and stores nothing. Stored objects and records have
the mode the umask gives.

    dicom_gate_crash.py CONTROL_HOST
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402
from gate_host import (DEADLINE, FILE_MODE, TAKING_STEPS, GateHost, marks, marks_against_records, not_reserved,  # noqa: E402
                       mode_of, report, take_records, taking_killed, wait_until)

SKIPPED = 77
UNIT = 16000   # data set bytes per P-DATA unit of the raw peer


class Gate(GateHost):
    """A control host with a DICOM gate on `folder`, open until finish()."""

    def __init__(self, control_host, folder, his_long, prefix=()):
        self.done = os.path.join(folder, "gate.done")
        super().__init__(control_host, folder, f"STORE 127.0.0.1 {{port}} 1 {his_long}",
                         [f'waitfile "{self.done}" 600000', "CloasGate STORE"], prefix)

    def finish(self):
        open(self.done, "w").close()
        self.proc.stdout.read()
        self.proc.wait(DEADLINE)

    def hidden_files(self):
        return hidden_files(self.folder)

    def temporary_files(self):
        return glob.glob(os.path.join(self.folder, "temp", "*.temp"))

    def records(self):
        return glob.glob(os.path.join(self.folder, "temp", "new", "*.dat"))

    def recorded(self):
        """(SOP instance UID, file path) of every record, in no order."""
        fields = [open(r, "rb").read() for r in self.records()]
        return [(f[128:256].split(b"\0")[0].decode(), f[516:1540].split(b"\0")[0].decode()) for f in fields]

    def pending(self):
        """Records not committed and other hidden files in the record folder, but
        the record files made ahead (gate_host.not_reserved)."""
        return not_reserved(glob.glob(os.path.join(self.folder, "temp", "new", ".*")), self.folder)


def hidden_files(folder):
    """Files gates write beside their targets, in the image and temporary folders,
    but for the marks of records (gate_host.marks)."""
    found = (glob.glob(os.path.join(folder, "images", "*", ".*")) + glob.glob(os.path.join(folder, "images", ".*")) +
             [f for f in glob.glob(os.path.join(folder, "temp", ".*")) if os.path.isfile(f)])
    return sorted(set(found) - set(marks(folder)))


def data_set_of(path):
    """The bare data set of a DICOM file (what storescu sends of it)."""
    data = open(path, "rb").read()
    meta_end = 132 + 12 + int.from_bytes(data[140:144], "little")
    return data[meta_end:]


def send_part(port, uid, body, whole):
    """A raw peer: associates, sends the C-STORE command and the data set (all of
    it, or its first units without the last one); returns the open peer."""
    peer = hp.Peer(port)
    if not peer.associate():
        raise AssertionError("association not accepted")
    peer.send(hp.unit(0x04, hp.pdv(1, 3, hp.store_command(uid.encode()))))
    end = len(body) if whole else len(body) // 2
    for at in range(0, end, UNIT):
        last = whole and at + UNIT >= end
        peer.send(hp.unit(0x04, hp.pdv(1, 2 if last else 0, body[at:min(at + UNIT, end)])))
    return peer


def killed_mid_data_set(control_host, folder, his_long, uid, body):
    """The host is killed once it has written half the data set (far more than a unit)."""
    gate = Gate(control_host, folder, his_long)
    try:
        peer = send_part(gate.port, uid, body, whole=False)
        wait_until(lambda: any(os.path.getsize(f) >= len(body) // 2 for f in gate.hidden_files()),
                   "the gate to write half the data set")
        gate.kill()
        peer.close()
    finally:
        gate.kill()
    return True


CASES = [
    # name, his_long
    ("killed mid data set", 0),
    ("killed mid data set, temporary files", 1),
]


def run_case(control_host, work, n, name, his_long):
    folder = os.path.join(work, f"case{n}")
    uid = f"1.2.3.96.{n}"
    source = os.path.join(work, f"{uid}.dcm")
    hp.make_ct_file(source, uid, 256, 512)  # a data set of 256 KB: two units and more
    body = data_set_of(source)
    os.makedirs(folder)
    killed_mid_data_set(control_host, folder, his_long, uid, body)
    if not hidden_files(folder):
        return [f"{name}: the killed gate left no file to clean (nothing checked)"]
    failures = []
    gate = Gate(control_host, folder, his_long)
    try:
        left = gate.hidden_files()
        if left:
            failures.append(f"{name}: left after the restart: {left}")
        if gate.temporary_files():
            failures.append(f"{name}: reserved temporary files left: {gate.temporary_files()}")
        if not store(gate.port, source):
            failures.append(f"{name}: the resend failed")
        stored = stored_files(gate, his_long, uid)
        if len(stored) != 1 or open(stored[0], "rb").read() != body:
            failures.append(f"{name}: the resend is not stored whole once: {stored}")
        if len(gate.records()) != 1:
            failures.append(f"{name}: {len(gate.records())} records")
    finally:
        gate.finish()
    return failures


def storescu(port, source):
    """storescu sends `source` to the gate; what it printed."""
    sent = subprocess.run(["storescu", "-v", "-aec", "STORE", "-to", str(DEADLINE), "127.0.0.1", str(port), source],
                          capture_output=True, text=True, timeout=DEADLINE * 2, env=dict(os.environ, TCP_NODELAY="1"))
    return sent.stdout + sent.stderr


def store(port, source):
    """True when storescu's store of `source` was answered success."""
    return "Received Store Response (Success)" in storescu(port, source)


def small_case(work, case, uid):
    """A fresh folder for a case and a small CT file of `uid`: (folder, file, its data set)."""
    folder = os.path.join(work, case)
    source = os.path.join(work, f"{uid}.dcm")
    hp.make_ct_file(source, uid, 64, 64)
    os.makedirs(folder)
    return folder, source, data_set_of(source)


def stored_files(gate, his_long, uid):
    return glob.glob(os.path.join(gate.folder, "images", "CT", uid)) if his_long == 0 else gate.temporary_files()


# The file-system steps of one store, in the order the gate takes them (as
# strace -f shows them): the system call strace kills the host in, which of its
# calls that is in its thread, whether that is the control's thread (strace then
# traces that thread alone) rather than any, whether the object is stored and
# recorded once the gate is started again (the kill came after the file took
# its name) or not at all, and whether storescu had its answer.
# A call counted (n, m): n with his_long 0, m with his_long 1, whose control
# first reserves the temporary file's name (its own flock and link).
CARRIED_STEPS = [
    # name, system call, n, control's thread, stored, answered
    ("creating the receiving file", "flock", 1, False, False, False),  # born unnamed: nothing to see yet
    ("naming the receiving file", "linkat", 1, False, False, False),
    ("carrying the record", "fsetxattr", 1, False, False, False),
    ("making the mark", "linkat", 2, False, False, False),
    ("syncing the data set", "fsync", 1, False, False, False),
    ("renaming the file into place", "rename", 1, False, False, False),
    ("syncing the file's folder", "fsync", 2, False, True, False),
    ("writing the record", "flock", (1, 2), True, True, False),
    ("linking the record", "link", (1, 2), False, True, False),
    ("dropping the record's hidden name", "unlinkat", 1, False, True, False),
    ("answering", "sendto", 2, False, True, False),  # the first is the association's acceptance
]
# The same where the file system refuses the record's attribute: the record is
# written and synced beside the records while the data set arrives.
PENDING_STEPS = [
    ("creating the receiving file", "flock", 1, False, False, False),
    ("naming the receiving file", "linkat", 1, False, False, False),
    ("creating the pending record", "flock", 2, False, False, False),
    ("syncing the pending record", "fsync", 1, False, False, False),
    ("naming the pending record", "linkat", 2, False, False, False),
    ("syncing the data set", "fsync", 2, False, False, False),
    ("renaming the file into place", "rename", 1, False, False, False),
    ("syncing the file's folder", "fsync", 3, False, True, False),
    ("linking the record", "link", (1, 2), False, True, False),
    ("answering", "sendto", 2, False, True, False),
    ("dropping the pending record's name", "unlinkat", 1, False, True, True),
]
# strace options that make every attribute set fail as on a file system without them.
NO_ATTRIBUTES = ["-e", "inject=fsetxattr:error=EOPNOTSUPP"]


def attach(pid, syscall, n):
    """strace attached to the thread `pid` alone, killing the process at its n-th
    call of `syscall`; None when it cannot attach."""
    tracer = subprocess.Popen(["strace", "-p", str(pid), "-o", "/dev/null", "-e", f"trace={syscall}",
                               "-e", f"inject={syscall}:signal=KILL:when={n}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if "attached" in tracer.stderr.readline():
        return tracer
    tracer.kill()
    tracer.wait(DEADLINE)
    return None


def killed_at_step(control_host, folder, his_long, source, syscall, n, on_control, answered, carrying):
    """storescu sends `source`; strace kills the host at the n-th call of
    `syscall`. False when strace cannot run the host here."""
    strace = shutil.which("strace")
    if not strace:
        return False
    options = [] if carrying else ["-e", f"trace=fsetxattr,{syscall}", *NO_ATTRIBUTES]
    try:
        if on_control:
            gate = Gate(control_host, folder, his_long)
        else:
            gate = Gate(control_host, folder, his_long,
                        [strace, "-f", "-o", "/dev/null", "-e", f"trace={syscall}", *options,
                         "-e", f"inject={syscall}:signal=KILL:when={n}"])
    except AssertionError:
        return False
    tracer = attach(gate.proc.pid, syscall, n) if on_control else None
    try:
        if on_control and tracer is None:
            return False
        if store(gate.port, source) != answered:
            raise AssertionError("storescu was answered success" if not answered else "storescu had no success")
        if gate.proc.wait(DEADLINE) != -signal.SIGKILL:
            raise AssertionError("the host was not killed there")
    finally:
        gate.kill()
        if tracer:
            tracer.wait(DEADLINE)
            tracer.stderr.close()
    return True


def check_state(gate, his_long, uid, body, stores):
    """What is wrong with the files and records of `uid` after `stores` stores:
    each file stored holds the data set and has exactly one record naming it (a
    gate opened with his_long = 0 replaces its file, and keeps one record per
    store)."""
    failures = []
    paths = [path for instance, path in gate.recorded() if instance == uid]
    if len(paths) != stores:
        failures.append(f"{len(paths)} records, expected {stores}")
    if his_long == 0:
        target = os.path.join(gate.folder, "images", "CT", uid)
        files = [target] if os.path.exists(target) else []
        if len(files) != min(stores, 1) or any(p != target for p in paths):
            failures.append(f"files {files}, records of {paths}")
    else:
        files = [p for p in paths if os.path.exists(p)]
        if len(set(files)) != len(paths):
            failures.append(f"records of {paths}, of them stored {files}")
    for f in files:
        if open(f, "rb").read() != body:
            failures.append(f"{f} does not hold the data set sent")
        if mode_of(f) != FILE_MODE:
            failures.append(f"{f} has mode {mode_of(f):o}, not {FILE_MODE:o}")
    for r in gate.records():
        if mode_of(r) != FILE_MODE:
            failures.append(f"record {r} has mode {mode_of(r):o}, not {FILE_MODE:o}")
    return failures


def left_behind(gate, carrying=True):
    """Receiving files, pending records, files no record names, and marks but
    those of the records waiting."""
    named = {path for _, path in gate.recorded()}
    unnamed = [f for f in gate.temporary_files() + glob.glob(os.path.join(gate.folder, "images", "CT", "*"))
               if f not in named]
    left = gate.hidden_files() + gate.pending() + unnamed
    return ([f"left: {left}"] if left else []) + marks_against_records(gate.folder, carrying)


def drained(control_host, gate, his_long, uid, stores):
    """The host takes every record: `stores` events for `uid`, then nothing left
    beside the files (no record, no mark)."""
    taken = take_records(control_host, gate.folder, taker(his_long))
    failures = [] if taken == [uid] * stores else [f"the host was given {taken}, not {stores} x {uid}"]
    left = gate.hidden_files() + gate.pending() + gate.records() + marks(gate.folder)
    return failures + ([f"left once every record was taken: {left}"] if left else [])


def run_step(control_host, work, n, step, syscall, call, on_control, stored, answered, his_long, carrying):
    """Killed at one step, started again, then the resend, then every record taken."""
    name = f"killed at {step} (his_long {his_long}{'' if carrying else ', no attributes'})"
    call = call[his_long] if isinstance(call, tuple) else call
    uid = f"1.2.3.95.{n}.{his_long}.{int(carrying)}"
    folder, source, body = small_case(work, f"step{n}-{his_long}-{int(carrying)}", uid)
    if not killed_at_step(control_host, folder, his_long, source, syscall, call, on_control, answered, carrying):
        return None
    # Without attributes the restarted gate must not carry records either.
    prefix = [] if carrying else ["strace", "-f", "-o", "/dev/null", "-e", "trace=fsetxattr", *NO_ATTRIBUTES]
    gate = Gate(control_host, folder, his_long, prefix)
    try:
        failures = [f"{name}, restarted: {f}"
                    for f in check_state(gate, his_long, uid, body, 1 if stored else 0) + left_behind(gate, carrying)]
        if not store(gate.port, source):
            failures.append(f"{name}: the resend failed")
        failures += [f"{name}, resent: {f}"
                     for f in check_state(gate, his_long, uid, body, 2 if stored else 1) + left_behind(gate, carrying)]
    finally:
        gate.finish()
    failures += [f"{name}, taken: {f}" for f in drained(control_host, gate, his_long, uid, 2 if stored else 1)]
    return failures


def taker(his_long):
    """The CreateGate arguments of a host that takes records."""
    return f"TAKER 127.0.0.1 {{port}} 1 {his_long}"


def check_taking_killed(control_host, work):
    """A stored object's record is taken by a host killed at each step of
    GetFile (gate_host.TAKING_STEPS); then the host started again is given the
    record once more, and nothing is left but the file."""
    failures = []
    for n, step in enumerate(TAKING_STEPS, 1):
        for his_long in (0, 1):
            name = f"taking the record killed at {step[0]} (his_long {his_long})"
            uid = f"1.2.3.92.{n}.{his_long}"
            folder, source, body = small_case(work, f"taking{n}-{his_long}", uid)
            gate = Gate(control_host, folder, his_long)
            try:
                if not store(gate.port, source):
                    raise AssertionError("the store failed")
            finally:
                gate.finish()
            failures += [f"{name}: {f}" for f in taking_killed(control_host, folder, taker(his_long), step, uid)]
            stored = gate.temporary_files() if his_long else [os.path.join(folder, "images", "CT", uid)]
            if len(stored) != 1 or open(stored[0], "rb").read() != body:
                failures.append(f"{name}: the stored file is not there whole: {stored}")
    return failures


def check_record_lost(control_host, work):
    """A record written (unsynced) to the record folder and lost while the host
    was down, as at a power loss: the next start makes it again from the mark,
    and taking it leaves nothing."""
    failures = []
    for his_long in (0, 1):
        name = f"record lost while the host was down (his_long {his_long})"
        uid = f"1.2.3.91.{his_long}"
        folder, source, body = small_case(work, f"lost-{his_long}", uid)
        gate = Gate(control_host, folder, his_long)
        try:
            if not store(gate.port, source):
                raise AssertionError("the store failed")
        finally:
            gate.finish()
        for record in gate.records():
            os.remove(record)
        gate = Gate(control_host, folder, his_long)
        try:
            failures += [f"{name}: {f}" for f in check_state(gate, his_long, uid, body, 1) + left_behind(gate)]
        finally:
            gate.finish()
        failures += [f"{name}, taken: {f}" for f in drained(control_host, gate, his_long, uid, 1)]
    return failures


def check_unwritable_record_folder(control_host, work):
    """The record folder cannot take a record (a file stands where it belongs):
    storescu is answered 0xA700 and nothing is stored or left; with the folder
    back, the resend is stored with one record."""
    failures = []
    for his_long in (0, 1):
        name = f"record folder unwritable (his_long {his_long})"
        uid = f"1.2.3.94.{his_long}"
        folder, source, body = small_case(work, f"no-record-folder-{his_long}", uid)
        gate = Gate(control_host, folder, his_long)
        new = os.path.join(folder, "temp", "new")
        try:
            shutil.rmtree(new)
            open(new, "w").close()
            heard = storescu(gate.port, source)
            if "Refused: OutOfResources" not in heard:
                failures.append(f"{name}: not answered 0xA700:\n{heard}")
            os.remove(new)
            os.makedirs(new)
            failures += [f"{name}: {f}" for f in check_state(gate, his_long, uid, body, 0) + left_behind(gate)]
            if not store(gate.port, source):
                failures.append(f"{name}: the resend failed")
            failures += [f"{name}, resent: {f}" for f in check_state(gate, his_long, uid, body, 1) + left_behind(gate)]
        finally:
            gate.finish()
    return failures


def check_unwritable_record_folder_keeps_earlier_file(control_host, work):
    """A stored instance sent again while the record folder cannot take a
    record: answered 0xA700, and the file stored first stays in place whole."""
    uid = "1.2.3.94.9"
    folder, source, body = small_case(work, "no-record-folder-earlier", uid)
    gate = Gate(control_host, folder, 0)
    new = os.path.join(folder, "temp", "new")
    target = os.path.join(folder, "images", "CT", uid)
    try:
        if not store(gate.port, source):
            raise AssertionError("the first store failed")
        shutil.rmtree(new)
        open(new, "w").close()
        heard = storescu(gate.port, source)
    finally:
        gate.finish()
    failures = [] if "Refused: OutOfResources" in heard else [f"not answered 0xA700:\n{heard}"]
    if not os.path.exists(target) or open(target, "rb").read() != body:
        failures.append("the file stored first is gone")
    return [f"record folder unwritable, an earlier file: {f}" for f in failures]


MANY = 30  # storescu at once
KILLED_AT = MANY // 3  # the record commit the host is killed at


def check_kill_among_many(control_host, work):
    """MANY storescu send an instance each at once; strace kills the host as its
    control's thread (which commits every record, each by one link: strace
    counts each thread's calls apart) commits the KILLED_AT-th record, so some
    stores are recorded, one is in its commit and the rest are not, however fast
    the machine is (the start makes the records of the stores placed and waiting
    for their commit from their marks). Started again, the gate holds each
    instance with one record or not at all, and nothing else; sent again, every
    instance is stored and recorded once more. None when there is no strace."""
    strace = shutil.which("strace")
    if not strace:
        return None
    failures = []
    for his_long in (0, 1):
        name = f"killed among {MANY} stores (his_long {his_long})"
        folder = os.path.join(work, f"many-{his_long}")
        os.makedirs(folder)
        bodies = {}
        for i in range(MANY):
            uid = f"1.2.3.93.{his_long}.{i}"
            source = os.path.join(folder, f"{uid}.dcm")
            hp.make_ct_file(source, uid, 128, 128)
            bodies[uid] = (source, data_set_of(source))
        gate = Gate(control_host, folder, his_long,
                    [strace, "-f", "-o", "/dev/null", "-e", "trace=link",
                     "-e", f"inject=link:signal=KILL:when={KILLED_AT}"])
        try:
            senders = [subprocess.Popen(["storescu", "-aec", "STORE", "-to", str(DEADLINE), "127.0.0.1",
                                         str(gate.port), source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, TCP_NODELAY="1")) for source, _ in bodies.values()]
            for sender in senders:
                sender.wait(DEADLINE * 2)
            try:
                killed = gate.proc.wait(DEADLINE) == -signal.SIGKILL
            except subprocess.TimeoutExpired:
                killed = False
            if not killed:
                raise AssertionError(f"the host was not killed at its record commit {KILLED_AT}")
        finally:
            gate.kill()
        gate = Gate(control_host, folder, his_long)
        try:
            recorded = [instance for instance, _ in gate.recorded()]
            for uid, (_, body) in bodies.items():
                stores = recorded.count(uid)
                if stores > 1:
                    failures.append(f"{name}, restarted: {uid} has {stores} records")
                failures += [f"{name}, restarted: {uid}: {f}" for f in check_state(gate, his_long, uid, body, stores)]
            failures += [f"{name}, restarted: {f}" for f in left_behind(gate)]
            with ThreadPoolExecutor(8) as pool:
                answered = list(pool.map(lambda b: store(gate.port, b[0]), bodies.values()))
            if not all(answered):
                failures.append(f"{name}: {answered.count(False)} resends failed")
            for uid, (_, body) in bodies.items():
                stores = recorded.count(uid) + 1
                failures += [f"{name}, resent: {uid}: {f}" for f in check_state(gate, his_long, uid, body, stores)]
            failures += [f"{name}, resent: {f}" for f in left_behind(gate)]
        finally:
            gate.finish()
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    control_host = sys.argv[1]
    work = tempfile.mkdtemp(prefix="dicom-gate-crash-")
    failures, skipped = [], []
    try:
        for n, (name, his_long) in enumerate(CASES, 1):
            try:
                failures += run_case(control_host, work, n, name, his_long)
            except AssertionError as error:
                failures.append(f"{name}: {error}")
        for check in (check_unwritable_record_folder, check_unwritable_record_folder_keeps_earlier_file,
                      check_kill_among_many, check_record_lost):
            try:
                found = check(control_host, work)
            except AssertionError as error:
                found = [f"{check.__name__}: {error}"]
            if found is None:
                print(f"SKIP no strace: {check.__name__} is not checked")
                skipped.append(check.__name__)
            else:
                failures += found
        steps = [(step, True) for step in CARRIED_STEPS] + [(step, False) for step in PENDING_STEPS]
        for n, (step, carrying) in enumerate(steps, 1):
            for his_long in (0, 1):
                try:
                    found = run_step(control_host, work, n, *step, his_long, carrying)
                except AssertionError as error:
                    found = [f"killed at {step[0]} (his_long {his_long}): {error}"]
                if found is None:
                    print("SKIP strace cannot run the host here: the kills at each step are not checked")
                    skipped.append("kills at each step")
                    break
                failures += found
            if "kills at each step" in skipped:
                break
        if "kills at each step" not in skipped:
            try:
                failures += check_taking_killed(control_host, work)
            except AssertionError as error:
                failures.append(f"check_taking_killed: {error}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, skipped)


if __name__ == "__main__":
    sys.exit(main())
