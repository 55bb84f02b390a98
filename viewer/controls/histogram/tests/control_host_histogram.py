#!/usr/bin/python3
"""Drives both controls through ControlHost by ProgID, members by name and DISPID,
and compares the printed results: SetHistogram refuses values that are no
histogram block (a host script cannot make one), CreateView answers TRUE.
Usage: control_host_histogram.py CONTROLHOST"""

import os
import subprocess
import sys

HOST = sys.argv[1]
cases = [
    ("HISTOGRAMVIEW.HistogramViewCtrl.1",
     ["SetHistogram 0", "#1 123456", "SetHistogram -5"],
     ["result SetHistogram = False", "result SetHistogram = False", "result SetHistogram = False"]),
    ("TESSARIN3.FileViewForDICOMCtrl.1",
     ["CreateView 3 2", "#1 0 0"],
     ["result CreateView = True", "result CreateView = True"]),
]
failed = 0
for progid, lines, expected in cases:
    args = [HOST, progid]
    for line in lines:
        args += ["-c", line]
    out = subprocess.run(args, capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    got = [l for l in out.stdout.splitlines() if l.startswith(("result ", "event ", "error "))]
    if got != expected or out.returncode != 0:
        failed += 1
        print("FAIL", progid, "exit", out.returncode)
        print("  expected:", *expected, sep="\n    ")
        print("  got:", *got, sep="\n    ")
        print(out.stderr)
    else:
        print("ok", progid)
sys.exit(1 if failed else 0)
