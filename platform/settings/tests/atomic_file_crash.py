#!/usr/bin/python3
"""A program that replaces a file through the atomic file writer (the report
server's user tool, DunmarkUsers), killed at each step of its write (strace
injects SIGKILL into each sync or rename touching its folder, steps learnt
from a traced run), then run again: no temporary
".tmp-XXXXXX" is left beside the file, and the file holds the users of the runs
that finished. The traced run also shows the write durable before the program
reports it done: its folder is synced after the rename.

    atomic_file_crash.py DUNMARK_USERS
"""
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
import kill_steps  # noqa: E402

DEADLINE = 60
STEPS = "fsync,fdatasync,rename,renameat,renameat2,link,linkat"


def add_user(program, users, name, prefix=()):
    return subprocess.run(list(prefix) + [program, "--password-env", "PW", users, name, "C" + name],
                          env=dict(os.environ, PW="secret-" + name), capture_output=True, timeout=DEADLINE).returncode


def folder_synced_after_rename(trace, folder):
    """True when the trace shows an fsync of `folder` itself after the last
    rename into it."""
    renamed = False
    synced = False
    for line in open(trace):
        if "rename" in line and "user.config" in line and folder in line:
            renamed, synced = True, False
        elif renamed and ("fsync(" in line or "fdatasync(" in line) and f"<{folder}>" in line:
            synced = True
    return synced


def run(arguments, strace, work, failures):
    program = arguments[0]
    if not strace:
        return
    # Learn the steps of one write: the file exists first, so the run replaces it.
    learn = os.path.join(work, "learn")
    os.makedirs(learn)
    add_user(program, os.path.join(learn, "user.config"), "first")
    trace = os.path.join(work, "trace")
    add_user(program, os.path.join(learn, "user.config"), "second",
             [strace, *kill_steps.trace_options(trace, STEPS)])
    steps = [(call, n) for _, call, n in kill_steps.steps(trace, learn)]
    if not folder_synced_after_rename(trace, learn):
        failures.append("the folder is not synced after the file is renamed into place")
    if len(steps) < 2:
        failures.append(f"only {len(steps)} steps seen in a write")
    for k, (call, n) in enumerate(steps, 1):
        what = f"killed at step {k} of {len(steps)} ({call} {n})"
        folder = os.path.join(work, f"kill-{k}")
        os.makedirs(folder)
        users = os.path.join(folder, "user.config")
        add_user(program, users, "first")
        before = open(users, "rb").read()
        code = add_user(program, users, "second", [strace, *kill_steps.kill_options(call, n)])
        if code >= 0 and code != 128 + 9:
            failures.append(f"{what}: the program was not killed (status {code})")
        after_kill = open(users, "rb").read()
        if add_user(program, users, "third") != 0:
            failures.append(f"{what}: the next run failed")
        left = glob.glob(os.path.join(folder, ".*"))
        if left:
            failures.append(f"{what}: left behind: {[os.path.basename(p) for p in left]}")
        final = open(users, "rb").read()
        if b"third" not in final or b"first" not in final:
            failures.append(f"{what}: the file lost a finished run's user")
        if after_kill != before and b"second" not in after_kill:
            failures.append(f"{what}: the file was left part-written")


if __name__ == "__main__":
    sys.exit(kill_steps.run_script(__doc__, 1, "atomic-file-crash-", run))
