"""Kills at chosen steps of a real program, by strace: a learning run traces the
program's calls of a set (with -y, so descriptors show their paths), the steps
are the calls that touch a given path, and a kill run injects SIGKILL into one
of them: strace counts each system call of each thread on its own (the Nth
fsync of a thread, say), before any path filter, hence no -P here.

    trace_options(trace_file, syscalls)   options of a learning run
    calls(trace_file)                     (thread, syscall, line) of each traced call
    steps(trace_file, marker)             [(thread, syscall, n)] of the calls naming marker
    kill_options(syscall, n)              options of a run killed at a thread's Nth call of syscall
    stop_group(proc), run_script(...)     what the kill tests share
"""
import os
import shutil
import signal
import sys
import tempfile


def trace_options(trace_file, syscalls):
    return ["-f", "-y", "-o", trace_file, "-e", "trace=" + syscalls]


def calls(trace_file):
    """Each system call of a trace, once, as (thread id, its name, the line from
    the name on); signals, exits and the second halves of calls that another
    thread's line cut in two are left out."""
    for line in open(trace_file):
        pid, _, call = line.partition(" ")
        call = call.lstrip()
        if pid.isdigit() and not call.startswith(("<...", "---", "+++")) and "(" in call:
            yield pid, call.split("(", 1)[0], call


def steps(trace_file, marker):
    """The traced calls that name `marker` (a path or part of one), each as its
    thread (in order of first appearance: 0 the program's first), its system
    call and its number among that thread's calls of it, from 1."""
    counts, threads, found = {}, [], []
    for pid, name, call in calls(trace_file):
        if pid not in threads:
            threads.append(pid)
        counts[pid, name] = counts.get((pid, name), 0) + 1
        if marker in call:
            found.append((threads.index(pid), name, counts[pid, name]))
    return found


def kill_options(syscall, n):
    return ["-f", "-o", "/dev/null", "-e", "trace=" + syscall, "-e", f"inject={syscall}:signal=KILL:when={n}"]


def stop_group(proc, timeout=60):
    """Kills a program started with start_new_session=True, with its whole
    process group (under strace the program is strace's child, and killing
    strace alone would leave it running, detached), and reaps it."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait(timeout)


def run_script(doc, argument_count, prefix, run):
    """A kill test's main: checks the arguments (else prints doc), calls
    run(arguments, strace, work, failures) with strace's path (None when it is
    missing: the kills are skipped) and a work folder removed afterwards, and
    prints each failure, or "ok"; the exit status."""
    if len(sys.argv) != argument_count + 1:
        print(doc)
        return 2
    strace = shutil.which("strace")
    if not strace:
        print("SKIP no strace: the kills are not checked")
    work = tempfile.mkdtemp(prefix=prefix)
    failures = []
    try:
        run(sys.argv[1:], strace, work, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    if failures:
        return 1
    print("ok" if strace else "ok (skipped: the kills)")
    return 0
