#!/usr/bin/python3
"""A gate receiving while another control host starts on the same folders again
and again: every gate that opens clears what dead receivers left (receiving
files, pending records, record files made ahead, print folders), and must take
nothing of a receiver that is alive. The receiving host runs under strace,
which holds each of its flock calls a while (a writer that made a file before
locking it is then seen with it unlocked by the starts beside it); the other
host starts over and over until every object has been sent. Each object must
be answered stored, be stored whole once with one record, and nothing must be
left beside it. Cases: the DICOM gate storing under the image folder and as
temporary files, with records carried by the files and where the file system
refuses them, and the plain TCP gate.

    starts_beside_gate.py CONTROL_HOST
"""
import os
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import print_delivery as pd  # noqa: E402
from dicom_gate_crash import NO_ATTRIBUTES, Gate, check_state, left_behind, small_case, store  # noqa: E402
from gate_host import GateHost, report  # noqa: E402
from tcp_gate_crash import CT_FILE, Receiver, header, raw_send  # noqa: E402

SKIPPED = 77
OBJECTS = 12         # sent one after the other in each case
JOBS = 6             # print jobs of pd.PAGES pages each, one after the other
HOLD_US = 400000     # how long strace holds each flock of the receiving host


class Starter:
    """Starts a control host with a DICOM gate on `folder` over and over (each
    start clears the folders) on a thread of its own, until stop()."""

    def __init__(self, control_host, folder):
        self.control_host, self.folder, self.starts, self.errors = control_host, folder, 0, []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stopping.is_set():
            try:
                host = GateHost(self.control_host, self.folder, "BESIDE 127.0.0.1 {port} 1 0", [])
            except AssertionError as error:
                self.errors.append(str(error))
                continue
            host.proc.stdout.read()  # the script ends with quit
            host.kill()
            self.starts += 1

    def stop(self):
        self.stopping.set()
        self.thread.join()


def held_locks(carrying=True):
    return ["strace", "-f", "-o", "/dev/null", "-e", "trace=flock" + ("" if carrying else ",fsetxattr"),
            "-e", f"inject=flock:delay_enter={HOLD_US}", *([] if carrying else NO_ATTRIBUTES)]


def dicom_case(control_host, work, name, his_long, carrying):
    failures = []
    gate = Gate(control_host, os.path.join(work, name), his_long, held_locks(carrying))
    starter = Starter(control_host, gate.folder)
    sent = []
    try:
        for n in range(OBJECTS):
            uid = f"1.2.3.97.{his_long}.{int(carrying)}.{n}"
            _, source, body = small_case(work, f"{name}-{n}", uid)
            if not store(gate.port, source):
                failures.append(f"{uid} was not answered stored")
            sent.append((uid, body))
    finally:
        starter.stop()
        gate.finish()
    # The objects are checked by a host that does not hold its locks.
    gate = Gate(control_host, gate.folder, his_long,
                [] if carrying else ["strace", "-f", "-o", "/dev/null", "-e", "trace=fsetxattr", *NO_ATTRIBUTES])
    try:
        for uid, body in sent:
            failures += [f"{uid}: {f}" for f in check_state(gate, his_long, uid, body, 1)]
        failures += left_behind(gate, carrying)
    finally:
        gate.finish()
    return failures, starter


def tcp_case(control_host, work, name):
    failures = []
    data = open(CT_FILE, "rb").read()
    host = Receiver(control_host, os.path.join(work, name), held_locks())
    starter = Starter(control_host, host.folder)
    uids = [f"9.11.{n}" for n in range(OBJECTS)]
    try:
        for uid in uids:
            heard = raw_send(host.port, header(uid), data)
            if heard != "none":
                failures.append(f"{uid}: the sender heard {heard}")
    finally:
        starter.stop()
        host.kill()
    host = Receiver(control_host, host.folder)
    try:
        for uid in uids:
            failures += [f"{uid}: {f}" for f in host.stored_once(uid, data)]
        if host.receiving_files():
            failures.append(f"left: {host.receiving_files()}")
    finally:
        host.kill()
    return failures, starter


def print_case(control_host, work, name):
    """Print jobs, each on an association of its own whose pages wait in a
    folder of the association's: every page reaches the host once."""
    failures = []
    job = pd.Job(os.path.join(work, f"{name}-job"))
    host = pd.PrintHost(control_host, os.path.join(work, name), held_locks())
    starter = Starter(control_host, host.folder)
    try:
        for n in range(JOBS):
            answers = job.send(host.port)
            if answers.failed():
                failures.append(f"print job {n} answered {answers}")
    finally:
        starter.stop()
        host.finish()
    prints = pd.print_files(host.folder)
    if len(prints) != JOBS * pd.PAGES:
        failures.append(f"{len(prints)} print files, not {JOBS * pd.PAGES}")
    left = [f for f in pd.left_in_temp(host.folder) if not f.endswith(".done")]
    return failures + ([f"left: {left}"] if left else []), starter


CASES = [
    # name, what runs it
    ("dicom", lambda c, w, n: dicom_case(c, w, n, 0, True)),
    ("dicom-temporary", lambda c, w, n: dicom_case(c, w, n, 1, True)),
    ("dicom-no-attributes", lambda c, w, n: dicom_case(c, w, n, 0, False)),
    ("tcp", tcp_case),
    ("print", print_case),
]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not shutil.which("strace"):
        print("SKIP no strace")
        return SKIPPED
    control_host = sys.argv[1]
    work = tempfile.mkdtemp(prefix="starts-beside-gate-")
    failures = []
    try:
        for name, run in CASES:
            try:
                found, starter = run(control_host, work, name)
            except AssertionError as error:
                failures.append(f"{name}: {error}")
                continue
            failures += [f"{name}: {f}" for f in found + starter.errors]
            # Nothing was checked unless the other host started while objects came in.
            if starter.starts < 2:
                failures.append(f"{name}: the other host started {starter.starts} times while objects came in")
            print(f"{name}: {starter.starts} starts beside it", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, [])


if __name__ == "__main__":
    sys.exit(main())
