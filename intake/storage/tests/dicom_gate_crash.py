#!/usr/bin/python3
"""The DICOM gate with its process killed while it receives: a control host runs
the storage control with a DICOM gate; a raw peer sends part of a data set (or
all of it, the host then killed at the sync of the file by strace); the host is
killed with SIGKILL and started again on the same folders. The file it was
writing must be gone once the gate is open again (beside an image's target, or
in the temporary folder with the temporary file reserved for it), and the
instance sent again by storescu must be stored with one record.

    dicom_gate_crash.py CONTROL_HOST
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402
from gate_host import DEADLINE, GateHost, report, wait_until  # noqa: E402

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


def hidden_files(folder):
    """Files gates write beside their targets, in the image and temporary folders."""
    return (glob.glob(os.path.join(folder, "images", "*", ".*")) + glob.glob(os.path.join(folder, "images", ".*")) +
            [f for f in glob.glob(os.path.join(folder, "temp", ".*")) if os.path.isfile(f)])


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


def killed_at_sync(control_host, folder, his_long, uid, body):
    """The whole data set is written; the host is killed at the file's sync."""
    strace = shutil.which("strace")
    if not strace:
        print("SKIP no strace: the kill at the sync is not checked")
        return False
    try:
        gate = Gate(control_host, folder, his_long,
                    [strace, "-f", "-o", "/dev/null", "-e", "trace=fsync,fdatasync",
                     "-e", "inject=fsync,fdatasync:signal=KILL"])
    except AssertionError:
        print("SKIP strace cannot run the host here (no ptrace): the kill at the sync is not checked")
        return False
    try:
        peer = send_part(gate.port, uid, body, whole=True)
        if gate.proc.wait(DEADLINE) != -signal.SIGKILL:
            raise AssertionError("the host was not killed at its sync")
        if peer.status(1.0) is not None:
            raise AssertionError("the peer got an answer")
        peer.close()
    finally:
        gate.kill()
    return True


CASES = [
    # name, his_long, how the host dies
    ("killed mid data set", 0, killed_mid_data_set),
    ("killed mid data set, temporary files", 1, killed_mid_data_set),
    ("killed at the data set's sync", 0, killed_at_sync),
    ("killed at the data set's sync, temporary files", 1, killed_at_sync),
]


def run_case(control_host, work, n, name, his_long, kill):
    folder = os.path.join(work, f"case{n}")
    uid = f"1.2.3.96.{n}"
    source = os.path.join(work, f"{uid}.dcm")
    hp.make_ct_file(source, uid, 256, 512)  # a data set of 256 KB: two units and more
    body = data_set_of(source)
    os.makedirs(folder)
    if not kill(control_host, folder, his_long, uid, body):
        return [], True
    if not hidden_files(folder):
        return [f"{name}: the killed gate left no file to clean (nothing checked)"], False
    failures = []
    gate = Gate(control_host, folder, his_long)
    try:
        left = gate.hidden_files()
        if left:
            failures.append(f"{name}: left after the restart: {left}")
        if gate.temporary_files():
            failures.append(f"{name}: reserved temporary files left: {gate.temporary_files()}")
        sent = subprocess.run(["storescu", "-aec", "STORE", "-to", str(DEADLINE), "127.0.0.1", str(gate.port), source],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=DEADLINE * 2)
        if sent.returncode != 0:
            failures.append(f"{name}: the resend failed ({sent.returncode})")
        stored = (glob.glob(os.path.join(folder, "images", "CT", uid)) if his_long == 0
                  else gate.temporary_files())
        if len(stored) != 1 or open(stored[0], "rb").read() != body:
            failures.append(f"{name}: the resend is not stored whole once: {stored}")
        if len(gate.records()) != 1:
            failures.append(f"{name}: {len(gate.records())} records")
    finally:
        gate.finish()
    return failures, False


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    control_host = sys.argv[1]
    work = tempfile.mkdtemp(prefix="dicom-gate-crash-")
    failures, skipped = [], []
    try:
        for n, (name, his_long, kill) in enumerate(CASES, 1):
            try:
                found, skip = run_case(control_host, work, n, name, his_long, kill)
                failures += found
                if skip:
                    skipped.append(name)
            except AssertionError as error:
                failures.append(f"{name}: {error}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, skipped)


if __name__ == "__main__":
    sys.exit(main())
