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


def carried(path):
    try:
        return os.getxattr(path, RECORD_ATTRIBUTE, follow_symlinks=False)
    except OSError:
        return None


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
        self.folder, self.port = folder, free_port()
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
        for line in self.proc.stdout:
            if line.startswith("result CreateGate"):
                if "True" not in line:
                    raise AssertionError("CreateGate failed: " + line)
                return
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
