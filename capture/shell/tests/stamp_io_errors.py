#!/usr/bin/python3
"""The file shell's stamping with an I/O error (ENOSPC, then EIO) injected by strace
into each write, sync, rename, link and unlink of a job (the steps learnt from a
traced job; of a run of writes to one file the first and the last), the control
host left running. strace is attached to the running
host for the first job only and then detached, so the error stops; the same host
then runs a second job into the same folder.

A step up to the sync that makes the job's output durable in its folder must fail
the job: PassInfo without a destination, the source as it was, no output beside
it. A later step (removing the source, its sync, removing the job's note) leaves
the job done: its output in place, and the removal finished by the next job.
Either way the cause is logged, and after the second job each instance is there
exactly once and no note or temporary file is left.

    stamp_io_errors.py CONTROL_HOST
"""
import glob
import hashlib
import os
import re
import shlex
import signal
import subprocess
import sys
import time

from stamp_folders import STAMPED_PATIENT_ID, instances, make_source

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
import kill_steps  # noqa: E402

DEADLINE = 60
CALLS = "write,writev,pwrite64,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat"
ERRORS = {"ENOSPC": "No space left on device", "EIO": "Input/output error"}
UIDS = ("1.2.826.0.1.3680043.2.79.1", "1.2.826.0.1.3680043.2.79.2")


def wait_until(predicate, seconds=DEADLINE):
    end = time.time() + seconds
    while not predicate():
        if time.time() > end:
            return False
        time.sleep(0.05)
    return True


class Case:
    """One host with two jobs into one folder: the first with strace attached."""

    def __init__(self, work, name, same):
        self.folder = os.path.join(work, name)
        self.go = os.path.join(work, name + "-go")
        os.makedirs(os.path.join(self.folder, "in"))
        os.makedirs(os.path.join(self.folder, "out"))
        os.makedirs(self.go)
        self.same = same
        self.sources, self.outputs = [], []
        for n, uid in enumerate(UIDS, 1):
            source = os.path.join(self.folder, "in", "%d.dcm" % n)
            make_source(source, uid)
            self.sources.append(source)
            self.outputs.append(source if same else os.path.join(self.folder, "out", "%d.dcm" % n))
        self.source_digest = digest(self.sources[0])

    def start(self, control_host, main_writes):
        # The host's own writes (one per output line) come first, so that its
        # thread's Nth write is behind it before the job's thread starts.
        lines = ['waitfile "%s" %d' % (os.path.join(self.go, "1"), DEADLINE * 1000)]
        lines += ['GetSize "%s"' % os.path.join(self.go, "none")] * main_writes
        lines += ['PassCommand 1 "%s"' % STAMPED_PATIENT_ID]
        for n in (0, 1):
            if n == 1:
                lines.append('waitfile "%s" %d' % (os.path.join(self.go, "2"), DEADLINE * 2000))
            lines += ['PassCommand 45 "%s"' % UIDS[n], 'PassCommand 46 "%s"' % self.sources[n],
                      'PassCommand 47 "%s"' % self.outputs[n], 'PassCommand 49 ""', "BeginWait",
                      "waitfor PassInfo %d %d" % (2 * n + 2, DEADLINE * 1000)]
        lines.append("quit")
        self.out = os.path.join(self.go, "host.out")
        self.err = os.path.join(self.go, "host.err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.host = subprocess.Popen([control_host, "NIMBREL.VEDEZEdadUdezaCtrl.1", "-"], stdin=subprocess.PIPE,
                                         stdout=out, stderr=err, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                         text=True, start_new_session=True)
        self.host.stdin.write("\n".join(lines) + "\n")
        self.host.stdin.close()

    def attach(self, strace, options):
        """strace attached to the host; True once every thread is traced."""
        self.strace_err = os.path.join(self.go, "strace.err")
        with open(self.strace_err, "w") as err:
            self.strace = subprocess.Popen([strace, *options, "-p", str(self.host.pid)], stdout=subprocess.DEVNULL,
                                           stderr=err, start_new_session=True)
        return wait_until(lambda: "attached" in open(self.strace_err).read() or self.strace.poll() is not None)

    def events(self):
        """The PassInfo events so far, as (uid, destination)."""
        found = []
        for line in open(self.out, errors="replace"):
            words = shlex.split(line)
            if words[:2] == ["event", "PassInfo"] and len(words) == 6:
                found.append((words[3], words[4]))
        return found

    def run_first_job(self):
        open(os.path.join(self.go, "1"), "w").close()
        return wait_until(lambda: len(self.events()) >= 2 or self.host.poll() is not None)

    def detach(self):
        """strace goes, the host runs on: the error stops."""
        self.strace.send_signal(signal.SIGINT)
        try:
            self.strace.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            kill_steps.stop_group(self.strace)
            return False
        return self.host.poll() is None

    def run_second_job(self):
        open(os.path.join(self.go, "2"), "w").close()
        try:
            return self.host.wait(DEADLINE * 2) == 0
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        for proc in (getattr(self, "strace", None), getattr(self, "host", None)):
            if proc is not None and proc.poll() is None:
                kill_steps.stop_group(proc)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def learn(control_host, work, strace, same):
    """The first job's steps in order, as (call, n, traced line); the index of the
    step that makes the output durable (the first sync of its folder after the
    last rename onto it), None when there is none; how many writes the host's own
    thread makes first."""
    case = Case(work, "learn-%s" % same, same)
    trace = os.path.join(case.go, "trace")
    try:
        case.start(control_host, 0)
        if not case.attach(strace, kill_steps.trace_options(trace, CALLS) + ["-s", "0"]):
            return [], None, 0
        case.run_first_job()
        case.detach()
        case.run_second_job()
    finally:
        case.stop()
    # The lines kill_steps.steps counts as steps, in the same order.
    marker = case.folder + os.sep
    lines = []
    for line in open(trace):
        pid, _, call = line.partition(" ")
        call = call.strip()
        if pid.isdigit() and "(" in call and not call.startswith(("<...", "---", "+++")) and marker in call:
            lines.append(call)
    steps = [(call, n, line) for (_, call, n), line in zip(kill_steps.steps(trace, marker), lines)]
    output, folder = case.outputs[0], os.path.dirname(case.outputs[0])
    renames = [i for i, (call, _, line) in enumerate(steps)
               if call.startswith("rename") and renamed_to(line) == output]
    durable = next((i for i, (call, _, line) in enumerate(steps) if renames and i > renames[-1] and
                    call in ("fsync", "fdatasync") and "<%s>" % folder in line), None)
    writes = max([n for call, n, _ in steps if call.startswith(("write", "pwrite"))], default=0)
    return steps, durable, writes + 4


def renamed_to(line):
    """The path a traced rename gives its file: its last path argument, taken in
    the folder its descriptor names for renameat and renameat2 (-y shows it)."""
    if line.startswith("rename("):
        return re.findall(r'"([^"]*)"', line)[-1]
    in_folder = re.findall(r'\d+<([^>]*)>, "([^"]*)"', line)
    return os.path.join(*in_folder[-1]) if in_folder else None


def chosen(steps):
    """The steps injected into: every step but the writes inside a run of writes
    to one file, of which the first and the last stand for the run (the stream
    writes its buffer, and a run's writes differ only in where the file stands)."""
    def file_of(k):
        call, _, line = steps[k]
        return re.match(r"[a-z0-9]+\(\d+<([^>]*)>", line).group(1) if call.startswith(("write", "pwrite")) else None
    return [k for k in range(len(steps))
            if file_of(k) is None or k == 0 or k == len(steps) - 1 or
            file_of(k - 1) != file_of(k) or file_of(k + 1) != file_of(k)]


def check(control_host, work, strace, same, k, steps, durable, main_writes, error, failures):
    call, n, line = steps[k]
    where = "in place" if same else "into another folder"
    what = f"{where}, {error} at step {k + 1} of {len(steps)} ({call} {n}: {line[:100]})"
    case = Case(work, f"{error}-{same}-{k}", same)
    source, output = (os.path.relpath(p, case.folder) for p in (case.sources[0], case.outputs[0]))
    trace = os.path.join(case.go, "trace")
    options = ["-f", "-y", "-s", "0", "-o", trace, "-e", "trace=" + call,
               "-e", f"inject={call}:error={error}:when={n}"]
    # Up to the output's durability the job fails; after it, the job is done.
    done = durable is not None and k > durable
    try:
        case.start(control_host, main_writes)
        if not case.attach(strace, options):
            failures.append(f"{what}: strace did not attach")
            return
        if not case.run_first_job():
            failures.append(f"{what}: the first job did not end ({case.events()})")
            return
        if not case.detach():
            failures.append(f"{what}: the host did not run on after the error")
            return
        injected = [t for t in open(trace) if "INJECTED" in t]
        if not any(case.folder in t for t in injected):
            failures.append(f"{what}: nothing of the job was injected ({injected})")
            return
        dest = case.events()[0][1]
        first = instances(case.folder, UIDS[0])
        if done and (dest.lower() != case.outputs[0].lower() or (output, True) not in first):
            failures.append(f"{what}: a job whose output was durable is reported {dest!r}, instance {first}")
        if not done:
            if dest:
                failures.append(f"{what}: reported done ({dest}) though its output is not durable")
            # In place the file is the one copy, stamped when only its sync failed.
            if (not same and (first != [(source, False)] or digest(case.sources[0]) != case.source_digest) or
                    same and [name for name, _ in first] != [source]):
                failures.append(f"{what}: the failed job left the instance as {first}")
        if not case.run_second_job():
            failures.append(f"{what}: the second job did not end ({case.events()})")
            return
        if ERRORS[error] not in open(case.err, errors="replace").read():
            failures.append(f"{what}: the cause ({ERRORS[error]}) is not logged")
    finally:
        case.stop()
    left = [os.path.relpath(p, case.folder) for p in glob.glob(os.path.join(case.folder, "*", ".*"))]
    if left:
        failures.append(f"{what}: left behind: {left}")
    first = [name for name, _ in instances(case.folder, UIDS[0])]
    if first != [source if not done else output]:
        failures.append(f"{what}: the first instance is held {first}")
    second = instances(case.folder, UIDS[1])
    if second != [(os.path.relpath(case.outputs[1], case.folder), True)]:
        failures.append(f"{what}: the second job's instance is held {second}")


def run(arguments, strace, work, failures):
    control_host = arguments[0]
    if not strace:
        return
    for same in (False, True):
        steps, durable, main_writes = learn(control_host, work, strace, same)
        if not steps:
            failures.append(f"no step seen in a job (same path: {same})")
            continue
        if durable is None:
            failures.append(f"no sync of the output's folder after its rename (same path: {same}): {steps}")
        print("%s: %d steps, %d injected, the output durable at step %s: %s" %
              ("in place" if same else "into another folder", len(steps), len(chosen(steps)),
               None if durable is None else durable + 1, ", ".join("%s %d" % (call, n) for call, n, _ in steps)))
        for error in ERRORS:
            for k in chosen(steps):
                check(control_host, work, strace, same, k, steps, durable, main_writes, error, failures)


if __name__ == "__main__":
    sys.exit(kill_steps.run_script(__doc__, 1, "stamp-io-", run))
