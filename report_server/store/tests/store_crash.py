#!/usr/bin/python3
"""The report server's image store against clients that drop their link and a
server killed at every step of a store (strace injects SIGKILL into each sync,
rename, unlink or file copy touching the database or the image folder, on
whichever of the server's threads makes it: steps learnt from a traced store,
each named by its system call, the path it touches and its number among that
thread's calls of it on that path).
Whatever the cut, the next offer of the study must be answered with the study
asked for again, and stored whole: every file in its folder byte for byte, no
copy left half-done, and a third offer finds it stored.

A send request whose job file is being written when the server is killed
leaves no part of it once the server has started again.

A file that can never be read (a deflated DICOM file) is refused with its true
reason, once: the study is stored without it and not asked for again.

    store_crash.py DUNMARK DUNMARK_USERS
"""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys

import pydicom

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts", "testing"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "intake", "storage", "tests"))
import kill_steps  # noqa: E402
from gate_host import DEADLINE, free_port, wait_until  # noqa: E402
import store_client  # noqa: E402
from store_client import long, read_until, text  # noqa: E402

PYDICOM_FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
STUDY = "1.2.826.0.1.3680043.2.77.1"


def instances_of(study):
    return [study + ".1.%d" % n for n in (1, 2, 3)]


INSTANCES = instances_of(STUDY)
# The system calls that make a store durable or move its bytes.
STEPS = "fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,copy_file_range,sendfile"


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class Server:
    """Dunmark on a program folder, in a process group of its own (so that a kill
    reaches it under strace too)."""

    def __init__(self, dunmark, folder, prefix=()):
        self.folder, self.port = folder, free_port()
        env = dict(os.environ, PROGRAM_FOLDER=folder, SETTINGS_ROOT=os.path.join(folder, "settings"),
                   DUNMARK_PORT=str(self.port), QT_QPA_PLATFORM="offscreen")
        self.log = open(os.path.join(folder, "server.log"), "a")
        self.proc = subprocess.Popen(list(prefix) + [dunmark], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        wait_until(lambda: listening(self.port) or self.proc.poll() is not None, "the server to listen")

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        kill_steps.stop_group(self.proc, DEADLINE)
        self.log.close()


def make_files(work, study=STUDY):
    """Three CT images of one study, each with its own instance UID."""
    paths = []
    for uid in instances_of(study):
        ds = pydicom.dcmread(os.path.join(PYDICOM_FILES, "CT_small.dcm"))
        ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = uid
        path = os.path.join(work, uid + ".dcm")
        ds.save_as(path)
        paths.append(path)
    return paths


def round_trip(s):
    """The user list asked for and read to its end: the server answers in order,
    so everything sent before has been handled."""
    text(s, 2950)
    read_until(s, 2999)


def offer(port, files, stop_after=None, name="crash", before_drop=None, study=STUDY):
    """Offers the study; when it is asked for, sends it (its images from
    `files`), dropping the link right after the command and occurrence
    `stop_after` ((5069, 2): after the second image; None: the whole study and
    5099), once before_drop(socket) has returned. The list of studies asked for."""
    s = store_client.connect(port, name)
    asked = []
    try:
        text(s, 5000)
        text(s, 5001, study)
        text(s, 5049)
        while True:
            uid = read_until(s, 5050)
            if not uid:
                return asked
            asked.append(uid)
            sent = []

            def step(command, value="", as_long=False):
                (long if as_long else text)(s, command, value)
                sent.append(command)
                if stop_after == (command, sent.count(command)):
                    if before_drop:
                        before_drop(s)
                    raise EOFError

            step(5050)
            for code, value in [(5051, "S1"), (5052, "P77"), (5053, "crash study"), (5054, "20261214"),
                                (5055, "CHEST"), (5056, "CT"), (5059, uid), (5060, "CT"), (5064, study + ".1"),
                                (5065, "series")]:
                step(code, value)
            for instance, path in zip(instances_of(study), files):
                step(5066, instance)
                step(5068, "1.2.840.10008.5.1.4.1.1.2")
                step(5070, os.path.getsize(path), as_long=True)
                step(5069, path)
            for code, value in [(5071, "Lee"), (5072, "M"), (5073, "19700102"), (5074, "1"), (5075, "Road 5")]:
                step(code, value)
            step(5099)
    except EOFError:
        return asked
    finally:
        s.close()


def sql(folder, query):
    return subprocess.run(["sqlite3", "-cmd", ".timeout 5000", os.path.join(folder, "server.mdb"), query], capture_output=True, text=True,
                          timeout=DEADLINE).stdout.strip()


def study_folder(folder):
    ssid = sql(folder, f"SELECT ssid FROM studykey WHERE StudyUID = '{STUDY}';")
    return os.path.join(folder, "image", ssid or "none")


def leftovers(folder):
    return glob.glob(os.path.join(folder, "image", "*", ".*"))


def check_stored_whole(dunmark, folder, files, failures, what):
    """The study is asked for again, stored whole, then no longer asked for."""
    server = Server(dunmark, folder)
    try:
        asked = offer(server.port, files)
        if asked != [STUDY]:
            failures.append(f"{what}: the next offer asked for {asked}, not the study")
        held = os.path.join(study_folder(folder))
        for instance, path in zip(INSTANCES, files):
            target = os.path.join(held, instance)
            if not os.path.exists(target) or open(target, "rb").read() != open(path, "rb").read():
                failures.append(f"{what}: {instance} is not stored whole")
        if leftovers(folder):
            failures.append(f"{what}: copies left behind: {leftovers(folder)}")
        rows = sql(folder, "SELECT count(*) FROM image;")
        if rows != "3":
            failures.append(f"{what}: {rows} image rows")
        asked = offer(server.port, files)
        if asked:
            failures.append(f"{what}: a third offer asked for {asked} again")
    finally:
        server.stop()


def fresh_folder(work, name, template):
    folder = os.path.join(work, name)
    shutil.copytree(template, folder)
    return folder


def check_link_drops(dunmark, work, template, files, failures):
    """The client drops its link once the server has handled what it sent (a
    round trip on the link; the study key, written at 5060, read back with
    sqlite3 too)."""
    for stop_after in ((5060, 1), (5065, 1), (5069, 2), (5075, 1)):
        what = "link dropped after %d (#%d)" % stop_after
        folder = fresh_folder(work, "drop-%d" % stop_after[0], template)
        server = Server(dunmark, folder)
        try:
            def handled(s):
                round_trip(s)
                if stop_after[0] == 5060 and sql(folder, "SELECT count(*) FROM studykey;") != "1":
                    failures.append(f"{what}: no study key")
            if offer(server.port, files, stop_after, before_drop=handled) != [STUDY]:
                failures.append(f"{what}: the study was not asked for")
        finally:
            server.stop()
        check_stored_whole(dunmark, folder, files, failures, what)


PATHS = re.compile(r'<(/[^>]*)>|"(/[^"]*)"')


def path_steps(trace_file, folder):
    """The traced calls that touch the program folder, each as (system call,
    its path with the folder written {F}, n): n counts the calls of that system
    call by the same thread that touch that path, as strace counts them for an
    injection with -P."""
    counts, found = {}, []
    for pid, name, call in kill_steps.calls(trace_file):
        paths = list(dict.fromkeys(a or b for a, b in PATHS.findall(call)))
        for path in paths:
            counts[pid, name, path] = counts.get((pid, name, path), 0) + 1
        ours = [p for p in paths if p == folder or p.startswith(folder + "/")]
        if ours:
            found.append((name, "{F}" + ours[0][len(folder):], counts[pid, name, ours[0]]))
    return found


def kill_at(step, folder):
    """strace's options that kill the server at a step, in a program folder."""
    call, path, n = step
    return ["-f", "-o", "/dev/null", "-P", path.replace("{F}", folder, 1), "-e", "trace=" + call,
            "-e", f"inject={call}:signal=KILL:when={n}"]


def learn_steps(dunmark, work, template, files, strace):
    """One whole store under strace: the steps of every thread that touch the
    program folder, but those a start without a store makes."""
    def traced_run(name, store):
        folder = fresh_folder(work, name, template)
        trace = os.path.join(work, name + ".trace")
        server = Server(dunmark, folder, [strace, *kill_steps.trace_options(trace, STEPS)])
        try:
            if store:
                offer(server.port, files)
        finally:
            server.stop()
        return path_steps(trace, folder)

    started = set(traced_run("learn-start", False))
    return [step for step in traced_run("learn-store", True) if step not in started]


def check_server_kills(dunmark, work, template, files, failures, strace):
    steps = learn_steps(dunmark, work, template, files, strace)
    calls = {call for call, _, _ in steps}
    if len(steps) < 10 or not {"rename", "fdatasync", "fsync", "copy_file_range"} <= calls:
        failures.append(f"only these steps were seen in a store: {steps}")
    for k, step in enumerate(steps, 1):
        what = f"server killed at step {k} of {len(steps)} ({step[0]} {step[1]} #{step[2]})"
        folder = fresh_folder(work, f"kill-{k}", template)
        server = Server(dunmark, folder, [strace, *kill_at(step, folder)])
        try:
            try:
                offer(server.port, files)
            except (OSError, EOFError, ConnectionError):
                pass  # the link drops with the server
            wait_until(lambda: not server.alive(), "the server to be killed")
        except AssertionError:
            failures.append(f"{what}: the server was not killed")
        finally:
            server.stop()
        check_stored_whole(dunmark, folder, files, failures, what)


def check_unreadable_file(dunmark, work, template, failures):
    """A deflated DICOM file the store cannot read: the log says why, once, and
    the study is stored without it and not asked for again."""
    folder = fresh_folder(work, "deflated", template)
    deflated = os.path.join(PYDICOM_FILES, "image_dfl.dcm")
    uid = str(pydicom.dcmread(deflated).SOPInstanceUID)
    server = Server(dunmark, folder)
    try:
        s = store_client.connect(server.port, "deflated")
        try:
            for round in (1, 2):
                text(s, 5000)
                text(s, 5001, STUDY)
                text(s, 5049)
                asked = read_until(s, 5050)
                if round == 2:
                    if asked:
                        failures.append("deflated: the study was asked for again")
                    break
                if asked != STUDY:
                    failures.append("deflated: the study was not asked for")
                    break
                for code, value in [(5050, ""), (5059, STUDY), (5060, "OT"), (5064, STUDY + ".1"), (5065, "s"),
                                    (5066, uid), (5068, "1.2.840.10008.5.1.4.1.1.7"), (5069, deflated)]:
                    text(s, code, value)
                text(s, 5099)
                read_until(s, 5050)
        finally:
            s.close()
    finally:
        server.stop()
    log = open(os.path.join(folder, "server.log"), errors="replace").read()
    reasons = [line for line in log.splitlines() if "image_dfl.dcm" in line]
    if len(reasons) != 1 or "cannot be read" not in reasons[0] or "not the DICOM object" in reasons[0]:
        failures.append(f"deflated: the log says {reasons}")
    if sql(folder, f"SELECT count(*) FROM study WHERE StudyUID = '{STUDY}';") != "1":
        failures.append("deflated: the study is not recorded as stored")


def check_job_part(dunmark, users_tool, work, template, files, failures, strace):
    """The server is killed as it links a send job's file under its name (the
    first link into the temp folder: its writer file, written and synced, is
    placed)."""
    folder = fresh_folder(work, "job-part", template)
    subprocess.run([users_tool, "--password-env", "PW", os.path.join(folder, "user.config"), "lee", "T01"],
                   env=dict(os.environ, PW="pw"), check=True, capture_output=True, timeout=DEADLINE)
    server = Server(dunmark, folder)
    try:
        offer(server.port, files)
    finally:
        server.stop()
    temp = os.path.join(folder, "temp")
    trace = os.path.join(work, "job-part.trace")
    server = Server(dunmark, folder, [strace, "-f", "-y", "-o", trace, "-P", temp, "-e", "trace=link,linkat",
                                      "-e", "inject=link,linkat:signal=KILL:when=1"])
    try:
        try:
            store_client.send_study(server.port, "ws", "lee", "pw", "127.0.0.1", str(free_port()), STUDY)
        except Exception:  # the link drops with the server
            pass
        wait_until(lambda: not server.alive(), "the server to be killed as it writes the job")
    finally:
        server.stop()
    killed_at = [line for line in open(trace) if "link" in line and temp in line and ".send" in line]
    if not killed_at:
        failures.append("job part: the server was not killed as it named a job (the step was not reached)")
    if glob.glob(os.path.join(temp, "*.send")):
        failures.append(f"job part: a job was named though the server was killed first: {os.listdir(temp)}")
    Server(dunmark, folder).stop()
    if glob.glob(os.path.join(temp, ".*")):
        failures.append(f"job part: left after a restart: {os.listdir(temp)}")


def run(arguments, strace, work, failures):
    dunmark, users_tool = arguments
    files = make_files(work)
    # A program folder whose database exists: every case starts from a copy.
    template = os.path.join(work, "template")
    os.makedirs(template)
    Server(dunmark, template).stop()
    check_link_drops(dunmark, work, template, files, failures)
    check_unreadable_file(dunmark, work, template, failures)
    if strace:
        check_server_kills(dunmark, work, template, files, failures, strace)
        check_job_part(dunmark, users_tool, work, template, files, failures, strace)


if __name__ == "__main__":
    sys.exit(kill_steps.run_script(__doc__, 2, "store-crash-", run))
