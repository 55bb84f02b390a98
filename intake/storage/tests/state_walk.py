#!/usr/bin/python3
"""Each state of a received object's life and of a print page's, as the
storage README's tables name them ("A received object's life"), walked through
a kill: the control host is killed (strace, at a file-system step) while the
object or page is in that state, started again, and must then do what the
table's last column says. The tables' state names and the names "in the code"
are checked against this walk's table and the control's sources, so the README
cannot name a state the code does not have, nor leave one out.

    state_walk.py CONTROL_HOST
"""
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom_gate_crash as dgc  # noqa: E402
import print_delivery as pd  # noqa: E402
from gate_host import TAKING_STEPS, report, taking_killed  # noqa: E402

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "README.md")


def step(table, name):
    return next(s for s in table if s[0] == name)


# state (as the README names it): how the host is killed in it, and what the
# start after it must leave. "store" steps are dicom_gate_crash's (the object
# stored once with one record, or not at all, and nothing else), "taking" steps
# gate_host's (the record given again), "print" steps print_delivery's (every
# page a print file once, or none).
WALK = {
    "receiving": [("store", True, step(dgc.CARRIED_STEPS, "syncing the data set"))],
    "placed, with its mark": [("store", True, step(dgc.CARRIED_STEPS, "syncing the file's folder"))],
    # Its file not placed yet (the record dropped), and placed (the record completed).
    "record pending": [("store", False, step(dgc.PENDING_STEPS, "syncing the data set")),
                       ("store", False, step(dgc.PENDING_STEPS, "syncing the file's folder"))],
    "committed": [("store", True, step(dgc.CARRIED_STEPS, "answering"))],
    "taken by the host": [("taking", True, step(TAKING_STEPS, "removing the mark"))],
    "in its association's folder": [("print", None, step(pd.STEPS, "naming the second page"))],
    "marked printed": [("print", None, step(pd.STEPS, "syncing the film box's mark"))],
    "handed over": [("print", None, step(pd.STEPS, "removing the film box's mark"))],
}


def readme_states():
    """(state, name in the code) of every row of the README's state tables."""
    text = open(README).read()
    section = text[text.index("## A received object's life"):]
    section = section[:section.index("\n## ", 1)]
    rows = re.findall(r"^\| ([^|]+?) \| `([^`]+)` \|", section, re.M)
    return [(state, code) for state, code in rows if state not in ("state", "state of a page")]


def check_names():
    """The README's states are this walk's, and each one's name in the code is
    in the control's sources."""
    rows = readme_states()
    failures = []
    if [state for state, _ in rows] != list(WALK):
        failures.append(f"the README's states {[s for s, _ in rows]} are not the walk's {list(WALK)}")
    sources = "".join(open(os.path.join(HERE, "..", f)).read()
                      for f in os.listdir(os.path.join(HERE, "..")) if f.endswith((".h", ".cpp")))
    for state, code in rows:
        if not re.search(rf"\b{re.escape(code)}\b", sources):
            failures.append(f"{state}: `{code}` is not in the control's code")
    return failures


def walk_store(control_host, work, n, carrying, found_step):
    name, syscall, call, on_control, stored, answered = found_step
    return dgc.run_step(control_host, work, 100 + n, name, syscall, call, on_control, stored, answered, 0, carrying)


def walk_taking(control_host, work, n, found_step):
    uid = f"1.2.3.90.{n}"
    folder, source, _ = dgc.small_case(work, f"walk-taking-{n}", uid)
    gate = dgc.Gate(control_host, folder, 0)
    try:
        if not dgc.store(gate.port, source):
            return ["the store failed"]
    finally:
        gate.finish()
    return taking_killed(control_host, folder, dgc.taker(0), found_step, uid)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    control_host = sys.argv[1]
    failures = check_names()
    skipped = []
    work = tempfile.mkdtemp(prefix="state-walk-")
    try:
        job = pd.Job(os.path.join(work, "job"))
        walks = [(state, *walk) for state, state_walks in WALK.items() for walk in state_walks]
        for n, (state, kind, carrying, found_step) in enumerate(walks, 1):
            try:
                if kind == "store":
                    found = walk_store(control_host, work, n, carrying, found_step)
                elif kind == "taking":
                    found = walk_taking(control_host, work, n, found_step)
                else:
                    found = pd.step_killed(control_host, work, job, 100 + n, found_step)
            except AssertionError as error:
                found = [str(error)]
            if found is None:
                skipped.append(f"{state} ({found_step[0]})")
                continue
            print(f"{'ok  ' if not found else 'FAIL'} {state} (killed at {found_step[0]})", flush=True)
            failures += [f"{state}: {f}" for f in found]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if skipped and len(skipped) == sum(len(w) for w in WALK.values()):
        print("SKIP strace cannot run the host here")
        return SKIPPED
    return report(failures, skipped)


if __name__ == "__main__":
    sys.exit(main())
