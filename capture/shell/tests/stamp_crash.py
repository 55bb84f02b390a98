#!/usr/bin/python3
"""The file shell's stamping killed at each step of a job (strace injects SIGKILL
into each link, rename, sync or unlink touching the job's folders, steps learnt from
a traced job), then run
again in a new control host with another job into the same folder: no
temporary name is left in either folder, and the first job's instance is there
exactly once (its stamped output, or its untouched source).

    stamp_crash.py CONTROL_HOST
"""
import glob
import os
import subprocess
import sys

from stamp_folders import STAMPED_PATIENT_ID, instances, make_source

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
import kill_steps  # noqa: E402

DEADLINE = 60
STEPS = "link,linkat,rename,renameat,renameat2,fsync,fdatasync,unlink,unlinkat"


def host_environment():
    return dict(os.environ, QT_QPA_PLATFORM="offscreen")


def stamp(control_host, source, output, prefix=()):
    """Runs one stamping job in a control host; its return code (negative: killed)."""
    script = "\n".join([f'PassCommand 1 "{STAMPED_PATIENT_ID}"', f'PassCommand 46 "{source}"', f'PassCommand 47 "{output}"',
                        'PassCommand 49 ""', "BeginWait", f"waitfor PassInfo 2 {DEADLINE * 1000}", "quit", ""])
    proc = subprocess.Popen(list(prefix) + [control_host, "NIMBREL.VEDEZEdadUdezaCtrl.1", "-"],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=host_environment(), text=True, start_new_session=True)
    try:
        proc.communicate(script, timeout=DEADLINE * 2)
    finally:
        kill_steps.stop_group(proc)
    return proc.returncode


def job_paths(folder, same):
    source = os.path.join(folder, "in", "1.dcm")
    output = source if same else os.path.join(folder, "out", "1.dcm")
    return source, output


def prepare(folder, same):
    os.makedirs(os.path.join(folder, "in"))
    os.makedirs(os.path.join(folder, "out"))
    for n in (1, 2):
        make_source(os.path.join(folder, "in", "%d.dcm" % n), "1.2.826.0.1.3680043.2.79.%d" % n)
    return job_paths(folder, same)


def learn_steps(control_host, work, same, strace):
    folder = os.path.join(work, "learn-%s" % same)
    source, output = prepare(folder, same)
    trace = os.path.join(work, "learn.trace")
    stamp(control_host, source, output, [strace, *kill_steps.trace_options(trace, STEPS)])
    return [(call, n) for thread, call, n in kill_steps.steps(trace, folder)]


def check(control_host, work, strace, same, k, step, steps, failures):
    call, n = step
    what = f"{'in place' if same else 'into another folder'}, killed at step {k} of {steps} ({call} {n})"
    folder = os.path.join(work, f"kill-{same}-{k}")
    source, output = prepare(folder, same)
    code = stamp(control_host, source, output, [strace, *kill_steps.kill_options(call, n)])
    if code >= 0:
        failures.append(f"{what}: the host was not killed (status {code})")
    # The next run writes another file into the same folder.
    second_source = os.path.join(folder, "in", "2.dcm")
    second_output = second_source if same else os.path.join(folder, "out", "2.dcm")
    if stamp(control_host, second_source, second_output) != 0:
        failures.append(f"{what}: the next run failed")
    left = glob.glob(os.path.join(folder, "*", ".*"))
    if left:
        failures.append(f"{what}: left behind: {[os.path.relpath(p, folder) for p in left]}")
    first = instances(folder, "1.2.826.0.1.3680043.2.79.1")
    if len(first) != 1:
        failures.append(f"{what}: the first instance is held {first}")
    elif first[0][0] == os.path.relpath(output, folder) and not first[0][1] and not same:
        failures.append(f"{what}: the output {first} is not stamped")
    if instances(folder, "1.2.826.0.1.3680043.2.79.2") != [(os.path.relpath(second_output, folder), True)]:
        failures.append(f"{what}: the next job's file is {instances(folder, '1.2.826.0.1.3680043.2.79.2')}")


def run(arguments, strace, work, failures):
    control_host = arguments[0]
    if not strace:
        return
    for same in (False, True):
        steps = learn_steps(control_host, work, same, strace)
        if not steps:
            failures.append(f"no step seen in a job (same path: {same})")
        for k, step in enumerate(steps, 1):
            check(control_host, work, strace, same, k, step, len(steps), failures)


if __name__ == "__main__":
    sys.exit(kill_steps.run_script(__doc__, 1, "stamp-crash-", run))
