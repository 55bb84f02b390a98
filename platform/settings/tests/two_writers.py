#!/usr/bin/python3
"""Two real processes writing into one folder through one kind of writer: one
replaces its file 10,000 times while the other is started again and again (each
start runs the clean-up of what killed writers left in the folder, then writes
its own file). No write of either may fail: a clean-up must never take a live
writer's temporary file. Afterwards the folder holds the two files and nothing
else, and the first holds its last write.

The probe is a program of the writer kind, run as `PROBE FOLDER NAME COUNT`:
it replaces FOLDER/NAME COUNT times, each time with that write's number, exits
non-zero when a write failed (saying which on its standard error stream), and
reads the file back at the end: it fails unless the file holds its last write.

    two_writers.py PROBE
"""
import os
import subprocess
import sys
import tempfile

WRITES = 10000
DEADLINE = 1200


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    probe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="two-writers-") as folder:
        steady = subprocess.Popen([probe, folder, "steady", str(WRITES)], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        starts = 0
        while steady.poll() is None:
            started = subprocess.run([probe, folder, "starting", "1"], capture_output=True, text=True,
                                     timeout=DEADLINE)
            starts += 1
            if started.returncode != 0:
                failures.append(f"start {starts}: {started.stdout.strip()} {started.stderr.strip()}")
        out, err = steady.communicate(timeout=DEADLINE)
        if steady.returncode != 0:
            failures.append(f"the steady writer: {out.strip()}\n{err.strip()}")
        if starts < 2:
            failures.append(f"the other writer started only {starts} times while the first wrote")
        left = sorted(os.listdir(folder))
        if left != ["starting", "steady"]:
            failures.append(f"the folder holds {left}")
        print(f"{starts} starts of the other writer during {WRITES} writes")
    print("\n".join(["FAIL " + f for f in failures] + ["failed" if failures else "ok"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
