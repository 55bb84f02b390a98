#!/usr/bin/python3
"""A resend refused because its record cannot be committed never takes away the
object stored before it: a control host runs a gate under strace, whose second
`link` (the second record's commit, as when the record folder is full) fails
with ENOSPC. The first object is stored and recorded; the resend of its instance
(other bytes, same UID) is refused (storescu hears 0xA700, the plain TCP sender
2), and the file stored first must then be in place exactly as it was (bytes,
inode, mode, the record it carries) with its record waiting, and nothing else
left beside it; a third send, once the error is gone, replaces it and adds a
record. Cases: the DICOM gate opened with his_long = 0, with records carried by
the file and with attributes refused (pending records); the plain TCP gate with
a file placed without a record (its mark and record lost, as at a power loss),
which a resend may replace.

    refused_resend.py CONTROL_HOST
"""
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402
from gate_host import (DEADLINE, FILE_MODE, GateHost, carried, marks, marks_against_records, mode_of,  # noqa: E402
                       not_reserved, records_waiting, report)

SKIPPED = 77
CT_CLASS = "1.2.840.10008.5.1.4.1.1.2"
# The second link of the host fails: the first store's record commit is its first.
FULL_RECORD_FOLDER = ["-e", "inject=link:error=ENOSPC:when=2"]
NO_ATTRIBUTES = ["-e", "inject=fsetxattr:error=EOPNOTSUPP"]


def data_set_of(path):
    """The bare data set of a DICOM file (what storescu sends of it)."""
    data = open(path, "rb").read()
    return data[132 + 12 + int.from_bytes(data[140:144], "little"):]


def storescu(port, path):
    sent = subprocess.run(["storescu", "-v", "-aec", "STORE", "-to", str(DEADLINE), "127.0.0.1", str(port), path],
                          capture_output=True, text=True, timeout=DEADLINE * 2)
    out = sent.stdout + sent.stderr
    if "Received Store Response (Success)" in out:
        return "success"
    return "0xA700" if "Refused: OutOfResources" in out else out


def tcp_send(port, uid, path):
    """The plain TCP sender's view: 'sent' (closed without a reply) or the reply byte."""
    head = b"".join(t.encode() + b"\0" * (128 - len(t)) for t in ("CT01", uid, CT_CLASS))
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as s:
        s.sendall(head + data_set_of(path))
        s.shutdown(socket.SHUT_WR)
        s.settimeout(DEADLINE)
        reply = s.recv(16)
    return "success" if not reply else f"reply {reply[0]}"


def lose_record(folder, target):
    """The mark of the file at target and its record gone, as a power loss may
    leave a file placed without its record: the file still carries it."""
    for mark in marks(folder):
        os.remove(mark)
    for record in glob.glob(os.path.join(folder, "temp", "new", "*.dat")):
        os.remove(record)
    if carried(target) is None:
        raise AssertionError("the stored file carries no record")


class Case:
    def __init__(self, name, gate, send, refused, carrying=True, placed_without_record=False):
        self.name, self.gate, self.send, self.refused = name, gate, send, refused
        self.carrying, self.placed_without_record = carrying, placed_without_record


CASES = [
    Case("DICOM gate, record carried by the file", "STORE 127.0.0.1 {port} 1 0", "dicom", "0xA700"),
    Case("DICOM gate, attributes refused", "STORE 127.0.0.1 {port} 1 0", "dicom", "0xA700", carrying=False),
    Case("plain TCP gate, a file placed without a record", "STORE 127.0.0.1 {port} 0 0", "tcp", "reply 2",
         placed_without_record=True),
]


def snapshot(path):
    info = os.stat(path)
    return open(path, "rb").read(), info.st_ino, mode_of(path), carried(path)


def left_beside(folder, target):
    """Hidden files beside the target (receiving files, an earlier file kept)
    but the marks, and pending records in the record folder."""
    beside = [f for f in glob.glob(os.path.join(os.path.dirname(target), ".*")) if f not in marks(folder)]
    pending = not_reserved(glob.glob(os.path.join(folder, "temp", "new", ".*")), folder)
    return beside + pending


def run_case(control_host, work, n, case):
    folder = os.path.join(work, f"case{n}")
    uid = f"1.2.3.97.{n}"
    first, second, third = (os.path.join(work, f"{uid}-{k}.dcm") for k in range(3))
    for path, size in ((first, 16), (second, 32), (third, 48)):  # one instance, other bytes each time
        hp.make_ct_file(path, uid, size, size)
    target = os.path.join(folder, "images", "CT", uid)
    os.makedirs(folder)
    strace = shutil.which("strace")
    if not strace:
        return None
    prefix = [strace, "-f", "-o", "/dev/null", "-e", "trace=link,fsetxattr", *FULL_RECORD_FOLDER,
              *([] if case.carrying else NO_ATTRIBUTES)]
    done = os.path.join(folder, "gate.done")
    try:
        host = GateHost(control_host, folder, case.gate, [f'waitfile "{done}" 600000'], prefix)
    except AssertionError:
        return None
    send = (lambda path: storescu(host.port, path)) if case.send == "dicom" else \
        (lambda path: tcp_send(host.port, uid, path))
    failures = []
    try:
        heard = send(first)
        if heard != "success":
            return [f"the first store was not answered success: {heard}"]
        if case.placed_without_record:
            lose_record(folder, target)
        before, records = snapshot(target), sorted(records_waiting(folder))
        if case.carrying != (before[3] is not None):
            failures.append(f"the stored file carries {before[3]!r}")

        heard = send(second)
        if heard != case.refused:
            failures.append(f"the resend was answered {heard}, not {case.refused}")
        if not os.path.exists(target):
            failures.append("the file stored first is gone")
        elif snapshot(target) != before:
            failures.append("the file stored first was changed: " +
                            ", ".join(what for what, a, b in zip(("bytes", "inode", "mode", "record carried"),
                                                                 snapshot(target), before) if a != b))
        if sorted(records_waiting(folder)) != records:
            failures.append(f"{len(records_waiting(folder))} records waiting, not the {len(records)} before")
        left = left_beside(folder, target)
        if left:
            failures.append(f"left beside the file: {left}")
        failures += marks_against_records(folder, case.carrying)

        # The error is gone: the instance is stored again, replacing the file.
        heard = send(third)
        if heard != "success":
            failures.append(f"the third send was answered {heard}")
        elif open(target, "rb").read() != data_set_of(third) or mode_of(target) != FILE_MODE:
            failures.append("the third send is not in place whole")
        if len(records_waiting(folder)) != len(records) + 1:
            failures.append(f"{len(records_waiting(folder))} records after the third send, not {len(records) + 1}")
        failures += [f"after the third send: {f}" for f in marks_against_records(folder, case.carrying)]
        left = left_beside(folder, target)
        if left:
            failures.append(f"left beside the file after the third send: {left}")
    finally:
        open(done, "w").close()
        host.proc.stdout.read()
        host.kill()
    return [f"{case.name}: {f}" for f in failures]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    control_host = sys.argv[1]
    work = tempfile.mkdtemp(prefix="refused-resend-")
    failures, skipped = [], []
    try:
        for n, case in enumerate(CASES, 1):
            try:
                found = run_case(control_host, work, n, case)
            except AssertionError as error:
                found = [f"{case.name}: {error}"]
            if found is None:
                print("SKIP strace cannot run the host here")
                return SKIPPED
            failures += found
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, skipped)


if __name__ == "__main__":
    sys.exit(main())
