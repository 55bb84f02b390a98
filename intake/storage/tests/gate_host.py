"""A control host running the storage control with one gate, for the tests that
kill gates while they receive (dicom_gate_crash.py, tcp_gate_crash.py).

The host reads its script from standard input: the folders, the CreateGate line,
then the lines given (a wait, the close, quit); it runs with the umask UMASK. It runs in a process group of its
own, so that killing the group reaches the host even when it runs under a prefix
such as strace. Constructing waits for CreateGate's result and raises
AssertionError when the gate did not open.
"""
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


def host_environment():
    return dict(os.environ, QT_QPA_PLATFORM="offscreen")


class GateHost:
    def __init__(self, control_host, folder, gate, then, prefix=()):
        """gate: the CreateGate arguments after the port's place is filled
        ("STORE 127.0.0.1 {port} 1 0"); then: the script's lines after it."""
        self.folder, self.port = folder, free_port()
        script = "\n".join([f'temppath = "{folder}/temp/"', f'imagepath = "{folder}/images/"',
                            "CreateGate " + gate.format(port=self.port), *then, "quit", ""])
        self.proc = subprocess.Popen(list(prefix) + [control_host, "KELVANE.KelvaneCtrl.1", "-"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=host_environment(), text=True, start_new_session=True, umask=UMASK)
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
