#!/usr/bin/python3
"""Drives the thumbnail strip through ControlHost (by ProgID, members by name and
DISPID): properties and their rules, and the methods' answers without a series.
Usage: control_host_strip.py CONTROLHOST"""
import os
import subprocess
import sys

lines = ['imRow = 0', 'imRow', 'imSelect = -1', 'imSelect', 'SetIcon 0 0', 'SetPos 1', 'Update 0',
         'Update1 5', 'GetIcon 0', '#6 = 4', 'seltotle', 'IconSum']
expected = ['result imRow = 1', 'result imSelect = -1', 'result SetIcon = True', 'result SetPos = False',
            'result Update = False', 'result Update1 = False', 'result GetIcon = 0', 'result seltotle = 4',
            'result IconSum = 0']
args = [sys.argv[1], "TESSARIN3.DisplayIconCtrl.1"]
for line in lines:
    args += ["-c", line]
out = subprocess.run(args, capture_output=True, text=True, timeout=60,
                     env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
got = [l for l in out.stdout.splitlines() if l.startswith(("result", "event", "error")) and not l.endswith("(empty)")]
if got != expected or out.returncode != 0:
    print("expected:", *expected, "got:", *got, out.stderr, sep="\n  ")
    sys.exit(1)
print("ok")
