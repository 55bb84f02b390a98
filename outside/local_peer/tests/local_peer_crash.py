#!/usr/bin/python3
"""The local peer killed at each step of a study send to a plain TCP gate
(strace injects SIGKILL into its connect for each file, or into each sync or
journal removal of its database, steps learnt from a traced send), then
started again on the same folder: the request must end "done" with every file once and whole on the gate
(the storage control's own gate, run in the control host).

    local_peer_crash.py LOCAL_PEER CONTROL_HOST
"""
import os
import shutil
import socket
import subprocess
import sys

import pydicom

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts", "testing"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "intake", "storage", "tests"))
import kill_steps  # noqa: E402
import link_wire  # noqa: E402
from gate_host import DEADLINE, free_port, wait_until  # noqa: E402
from tcp_gate_crash import Receiver  # noqa: E402

PYDICOM_FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
STUDY = "1.2.826.0.1.3680043.2.78.1"
INSTANCES = [STUDY + ".1.%d" % n for n in (1, 2, 3)]
DB_STEPS = "fsync,fdatasync,unlink,unlinkat"


class Peer:
    """LocalDatabaseService on a program folder, in a process group of its own."""

    def __init__(self, program, folder, prefix=(), may_die=False):
        """may_die: a peer killed before it listens is no error."""
        self.folder, self.port = folder, free_port()
        self.listening = False
        env = dict(os.environ, PROGRAM_FOLDER=folder, LOCAL_PEER_PORT=str(self.port), QT_QPA_PLATFORM="offscreen")
        self.proc = subprocess.Popen(list(prefix) + [program], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True, text=True)
        for line in self.proc.stdout:
            if line.startswith("LISTENING"):
                self.listening = True
                return
        if not may_die:
            raise AssertionError("the peer ended before it listened")

    def ask_send(self, gate_port):
        with socket.create_connection(("127.0.0.1", self.port), timeout=DEADLINE) as s:
            for command, kind, payload in [(0, link_wire.TEXT, b"crash::testhost"), (1200, link_wire.TEXT, b"WS2"),
                                           (1201, link_wire.TEXT, b"127.0.0.1"),
                                           (1202, link_wire.LONG, link_wire.long_payload(gate_port)),
                                           (17, link_wire.TEXT, STUDY.encode())]:
                s.sendall(link_wire.message(command, kind, payload))
            # The request is recorded once the link has been read; the peer may be
            # killed on the way (a step of that record).
            wait_until(lambda: not self.alive() or request(self.folder) != "", "the request to be recorded")

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        kill_steps.stop_group(self.proc, DEADLINE)
        self.proc.stdout.close()


def sql(folder, query):
    result = subprocess.run(["sqlite3", "-cmd", ".timeout 5000", os.path.join(folder, "local.db"), query],
                            capture_output=True, text=True, timeout=DEADLINE)
    return result.stdout.strip()


def request(folder):
    return sql(folder, "SELECT state || '|' || sent || '|' || failed FROM send_request;")


def make_template(program, work):
    """A peer folder with the study's three images, already indexed."""
    folder = os.path.join(work, "template")
    os.makedirs(os.path.join(folder, "image"))
    for n, uid in enumerate(INSTANCES, 1):
        ds = pydicom.dcmread(os.path.join(PYDICOM_FILES, "CT_small.dcm"))
        ds.StudyInstanceUID = STUDY
        ds.SeriesInstanceUID = STUDY + ".1"
        ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = uid
        ds.InstanceNumber = n
        ds.save_as(os.path.join(folder, "image", "%d.dcm" % n))
    Peer(program, folder).stop()
    return folder


def learn(program, control_host, work, template, strace, syscalls, marker):
    """One whole send under strace: the peer's main thread's steps (system call
    and its number among the thread's calls of it) whose call names
    marker(folder, gate port)."""
    folder = os.path.join(work, "learn-" + syscalls)
    shutil.copytree(template, folder)
    trace = os.path.join(work, "learn.trace")
    gate = Receiver(control_host, os.path.join(folder, "gate"))
    peer = Peer(program, folder, [strace, *kill_steps.trace_options(trace, syscalls)])
    try:
        peer.ask_send(gate.port)
        wait_until(lambda: request(folder).split("|")[0] not in ("", "waiting"), "the send to end")
    finally:
        peer.stop()
        gate.kill()
    return [(call, n) for thread, call, n in kill_steps.steps(trace, marker(folder, gate.port)) if thread == 0]


def check_kill(program, control_host, work, template, strace, failures, name, syscall, when):
    what = f"killed at {name}"
    folder = os.path.join(work, "".join(c if c.isalnum() else "-" for c in name))
    shutil.copytree(template, folder)
    gate = Receiver(control_host, os.path.join(folder, "gate"))
    try:
        peer = Peer(program, folder, [strace, *kill_steps.kill_options(syscall, when)], may_die=True)
        try:
            if peer.listening:
                peer.ask_send(gate.port)
            # The step is reached in every send (a kill at the last ones follows
            # the finished row).
            try:
                wait_until(lambda: not peer.alive(), "the peer to be killed")
            except AssertionError:
                failures.append(f"{what}: the peer was not killed (the send ended {request(folder)})")
        finally:
            peer.stop()
        recorded = request(folder) != ""
        peer = Peer(program, folder)
        try:
            if not recorded:
                peer.ask_send(gate.port)
            wait_until(lambda: request(folder).split("|")[0] not in ("", "waiting"), "the send to end")
            if request(folder) != "done|3|0":
                failures.append(f"{what}: the request ended {request(folder)}")
        finally:
            peer.stop()
        for n, uid in enumerate(INSTANCES, 1):
            target = gate.target(uid)
            source = os.path.join(folder, "image", "%d.dcm" % n)
            if not os.path.exists(target) or open(target, "rb").read() != open(source, "rb").read():
                failures.append(f"{what}: {uid} is not on the gate whole")
            if len(gate.records(uid)) != 1:
                failures.append(f"{what}: {uid} has {len(gate.records(uid))} records on the gate")
    finally:
        gate.kill()


def run(arguments, strace, work, failures):
    program, control_host = arguments
    if not strace:
        return
    template = make_template(program, work)
    # Killed as it connects for file N (files before it delivered; the
    # other connects are name look-ups), and at each database step from its
    # start to the finished row.
    to_gate = learn(program, control_host, work, template, strace, "connect",
                    lambda folder, port: f"sin_port=htons({port})")
    if len(to_gate) != len(INSTANCES):
        failures.append(f"{len(to_gate)} connects to the gate seen in a send of {len(INSTANCES)} files")
    db = learn(program, control_host, work, template, strace, DB_STEPS,
               lambda folder, port: folder)
    if len(db) < 2:
        failures.append(f"only {len(db)} database steps were seen in a send")
    cases = [(f"the connect of file {k}", call, n) for k, (call, n) in enumerate(to_gate, 1)]
    cases += [(f"database step {k} of {len(db)} ({call} {n})", call, n) for k, (call, n) in enumerate(db, 1)]
    for name, syscall, when in cases:
        try:
            check_kill(program, control_host, work, template, strace, failures, name, syscall, when)
        except AssertionError as error:
            failures.append(f"killed at {name}: {error}")


if __name__ == "__main__":
    sys.exit(kill_steps.run_script(__doc__, 2, "local-peer-crash-", run))
