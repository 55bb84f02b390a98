"""A control host running the storage control with one gate, for the tests that
kill gates while they receive (dicom_gate_crash.py, tcp_gate_crash.py).

The host reads its script from standard input: the folders, the CreateGate line,
then the lines given (a wait, the close, quit); it runs with the umask UMASK. It runs in a process group of its
own, so that killing the group reaches the host even when it runs under a prefix
such as strace. Constructing waits for CreateGate's result and raises
AssertionError when the gate did not open.
"""
import collections
import glob
import os
import signal
import socket
import subprocess
import time

DEADLINE = 60  # seconds for anything a host or peer must do
# The hosts' umask: the files a gate leaves to its host must have the mode any
# new file gets under it (0666 less the umask), FILE_MODE.
UMASK = 0o027
FILE_MODE = 0o666 & ~UMASK


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HeldPort:
    """A loopback port nobody else is given until release(). A port picked free and
    let go at once is, on a busy machine, now and then taken before the host's gate
    binds it (by an outgoing connection of any process, or another bind of port 0),
    and the gate then does not open. Held here by a socket bound with SO_REUSEADDR
    and not listening, the kernel gives the port to neither, while a gate (which
    sets SO_REUSEADDR too) can still bind and listen on it. Release it once the
    gate is open or has failed: from then on the listening gate keeps it."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]

    def release(self):
        self.socket.close()


def wait_until(condition, what, seconds=DEADLINE):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


def report(failures, skipped):
    """Prints each failure, or "ok" with the cases skipped; the exit status."""
    for f in failures:
        print("FAIL", f)
    if failures:
        return 1
    print("ok" + (f" (skipped: {', '.join(skipped)})" if skipped else ""))
    return 0


def mode_of(path):
    return os.stat(path).st_mode & 0o7777


# The attribute by which a received file carries its record, and the mark, a
# second name of the file beside it, that stays until the host took the record.
RECORD_ATTRIBUTE = "user.kelvane.record"
MARK = ".*.unrecorded-*"


def marks(folder):
    """The marks beside the images and temporary files under `folder`."""
    return (glob.glob(os.path.join(folder, "images", "*", MARK)) + glob.glob(os.path.join(folder, "images", MARK)) +
            glob.glob(os.path.join(folder, "temp", MARK)))


RECORD_SIZE = 1544


def carried(path):
    """The record the file at path carries (the attribute holds it, then the
    file's inode number), or None."""
    try:
        return os.getxattr(path, RECORD_ATTRIBUTE, follow_symlinks=False)[:RECORD_SIZE]
    except OSError:
        return None


# Empty record files the control keeps made ahead of its next commits (two at
# most), in the record folder beside the records.
RESERVED_RECORD = ".unrecorded-0-" + "[A-Za-z0-9]" * 6
RESERVED_RECORD_FILES = 2


def reserved_record_files(folder):
    return glob.glob(os.path.join(folder, "temp", "new", RESERVED_RECORD))


def not_reserved(paths, folder):
    """`paths` but the record files made ahead in `folder`, followed by what is
    wrong with those: more than the control keeps, or one that holds bytes."""
    reserved = reserved_record_files(folder)
    faults = [f"{len(reserved)} record files made ahead: {reserved}"] if len(reserved) > RESERVED_RECORD_FILES else []
    faults += [f"a record file made ahead holds bytes: {r}" for r in reserved if os.path.getsize(r)]
    return sorted(set(paths) - set(reserved)) + faults


def records_waiting(folder):
    return [open(r, "rb").read() for r in glob.glob(os.path.join(folder, "temp", "new", "*.dat"))]


def marks_against_records(folder, carrying=True):
    """What is wrong between the marks and the records waiting: each mark carries
    a waiting record, each waiting record has a mark (none at all where the
    files cannot carry records)."""
    found = collections.Counter(carried(m) for m in marks(folder))
    waiting = set(records_waiting(folder))
    if not carrying:
        return [f"marks where records cannot be carried: {marks(folder)}"] if found else []
    failures = []
    if None in found:
        failures.append(f"marks that carry no record: {marks(folder)}")
    if set(found) - {None} != waiting:
        failures.append(f"{sum(found.values())} marks for {len(waiting)} distinct records waiting: "
                        f"{sorted(os.path.basename(m) for m in marks(folder))}")
    return failures


def host_environment():
    return dict(os.environ, QT_QPA_PLATFORM="offscreen")


class GateHost:
    def __init__(self, control_host, folder, gate, then, prefix=()):
        """gate: the CreateGate arguments after the port's place is filled
        ("STORE 127.0.0.1 {port} 1 0"); then: the script's lines after it;
        prefix: "{stdout}" in it stands for the host's standard output as strace
        names it (to kill the host as it writes there)."""
        held = HeldPort()
        self.folder, self.port = folder, held.port
        script = "\n".join([f'temppath = "{folder}/temp/"', f'imagepath = "{folder}/images/"',
                            "CreateGate " + gate.format(port=self.port), *then, "quit", ""])
        out, into = os.pipe()
        stdout = f"pipe:[{os.fstat(into).st_ino}]"
        self.proc = subprocess.Popen([p.replace("{stdout}", stdout) for p in prefix] +
                                     [control_host, "KELVANE.KelvaneCtrl.1", "-"],
                                     stdin=subprocess.PIPE, stdout=into, stderr=subprocess.DEVNULL,
                                     env=host_environment(), text=True, start_new_session=True, umask=UMASK)
        os.close(into)
        self.proc.stdout = os.fdopen(out, "r")
        self.proc.stdin.write(script)
        self.proc.stdin.close()
        try:
            for line in self.proc.stdout:
                if line.startswith("result CreateGate"):
                    if "True" not in line:
                        raise AssertionError("CreateGate failed: " + line)
                    return
        finally:
            held.release()
        raise AssertionError("the host ended before its gate was open")

    def kill(self):
        # The whole group: under strace the host is strace's child, and killing
        # strace alone would leave the host running, detached.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(DEADLINE)
        self.proc.stdout.close()


def take_records(control_host, folder, gate, prefix=()):
    """A host on `folder` with the gate `gate` (CreateGate's arguments) takes
    (GetFile) as many records as wait there; the instance UIDs its GetFile
    events named. AssertionError when it did not end on its own."""
    waiting = len(glob.glob(os.path.join(folder, "temp", "new", "*.dat")))
    host = GateHost(control_host, folder, gate, ["GetFile"] * waiting, prefix)
    try:
        out = host.proc.stdout.read()
        host.proc.wait(DEADLINE)
    finally:
        host.kill()
    return [line.split()[6].strip('"') for line in out.splitlines() if line.startswith("event GetFile")]


# The steps of taking a record (GetFile): strace kills the host as it tells the
# host (its event's line, after the results of temppath, imagepath and
# CreateGate), as it removes the record's mark, and as it deletes the record;
# whether the mark and the record are left then.
TAKING_STEPS = [
    # name, strace options ({mark}, {record}: their paths), mark left, record left
    ("raising the event", ["-P", "{stdout}", "-e", "trace=write", "-e", "inject=write:signal=KILL:when=4"], True, True),
    ("removing the record's attribute", ["-e", "trace=lremovexattr", "-e", "inject=lremovexattr:signal=KILL"],
     True, True),
    ("removing the mark", ["-P", "{mark}", "-e", "trace=unlink,unlinkat",
                           "-e", "inject=unlink,unlinkat:signal=KILL"], True, True),
    ("deleting the record", ["-P", "{record}", "-e", "trace=unlink,unlinkat",
                             "-e", "inject=unlink,unlinkat:signal=KILL"], False, True),
]


def taking_killed(control_host, folder, gate, step, uid):
    """`folder` holds one stored object `uid` with its record and mark; a host
    with the gate `gate` takes the record and is killed at `step` (of
    TAKING_STEPS). What is wrong: the mark and record left, then the host
    started again must be given the record once more and leave neither."""
    name, options, mark_left, record_left = step
    stored, records = marks(folder), glob.glob(os.path.join(folder, "temp", "new", "*.dat"))
    if len(stored) != 1 or len(records) != 1:
        return [f"stored with marks {stored} and records {records}"]
    paths = {"mark": stored[0], "record": records[0], "stdout": "{stdout}"}
    taken = take_records(control_host, folder, gate,
                         ["strace", "-f", "-o", "/dev/null"] + [o.format(**paths) for o in options])
    failures = []
    left = (os.path.exists(paths["mark"]), os.path.exists(paths["record"]))
    if left != (mark_left, record_left):
        failures.append(f"mark and record left {left}, not {(mark_left, record_left)} (events {taken})")
    taken = take_records(control_host, folder, gate)
    if taken != [uid]:
        failures.append(f"started again, the host was given {taken}, not {uid}")
    left = marks(folder) + glob.glob(os.path.join(folder, "temp", "new", "*")) + \
        glob.glob(os.path.join(folder, "temp", "new", ".*"))
    return failures + ([f"left once the record was taken: {left}"] if left else [])
