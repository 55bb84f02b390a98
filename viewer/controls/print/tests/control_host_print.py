#!/usr/bin/python3
"""Drives the print page through ControlHost by ProgID, members by name and DISPID,
on a configuration file made by make_print_config.py: layouts, Layout events in
file order, ChangeLayout, CallApi by its other spelling, ViewMode, PrintDoc on the
film path (FALSE: a page without placed images starts no job).
Usage: control_host_print.py CONTROLHOST"""

import os
import subprocess
import sys
import tempfile

HOST = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))

with tempfile.TemporaryDirectory() as folder:
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_print_config.py"), folder], check=True)
    cfg = os.path.join(folder, "expected_saved.cfg")
    lines = ['SetPrintPage 2 3 0', '#2 2 3 0', 'SetPrintPage 17 1 0',
             'LoadConfig "%s"' % cfg, 'ChangeLayout "1x1"', 'ChangeLayout "none"', '#11 "两行三列"',
             'CallAPI 1 0 0', 'ViewMode 1', 'ViewMode 1', 'SetImage 12345 1', 'Update 0',
             'PrintDoc', 'wait 50']
    expected = ['result SetPrintPage = True', 'result SetPrintPage = False', 'result SetPrintPage = False',
                'event Layout 1 "两行三列"', 'event Layout 1 "1x1"', 'result LoadConfig = True',
                'result ChangeLayout = True', 'result ChangeLayout = False', 'result ChangeLayout = True',
                'result CallApi = True', 'result ViewMode = True', 'result ViewMode = False',
                'result SetImage = True', 'result Update = False', 'result PrintDoc = False']
    args = [HOST, "PRINTPAGEVIEW.PrintPageViewCtrl.1"]
    for line in lines:
        args += ["-c", line]
    out = subprocess.run(args, capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    got = [l for l in out.stdout.splitlines() if l.startswith(("result ", "event ", "error "))]
    if got != expected or out.returncode != 0:
        print("FAIL exit", out.returncode)
        print("  expected:", *expected, sep="\n    ")
        print("  got:", *got, sep="\n    ")
        print(out.stderr)
        sys.exit(1)
    print("ok")
