#!/usr/bin/python3
"""Drives both colour controls through ControlHost (by ProgID, members by name,
DISPID and property syntax) on .pal files made by make_pal.py and compares the
printed lines with what the controls must answer and raise.
Usage: control_host_colour.py CONTROLHOST"""

import os
import shutil
import subprocess
import sys
import tempfile

HOST = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))

with tempfile.TemporaryDirectory() as folder:
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_pal.py"), folder], check=True)
    os.makedirs(os.path.join(folder, "Sub"))
    open(os.path.join(folder, "Sub", "Cool.pal"), "wb").write(open(os.path.join(folder, "Hot.pal"), "rb").read())
    # Names that are no palette files: a FIFO nobody writes to and a link to an
    # endless device (kept apart, so EvenFile's listing stays as it is).
    odd = os.path.join(folder + "-odd")
    os.makedirs(odd, exist_ok=True)
    os.mkfifo(os.path.join(odd, "fifo.pal"))
    os.symlink("/dev/zero", os.path.join(odd, "zero.pal"))
    cases = [
        ("PELLUCOR.FColorTableCtrl.1",
         ['Create "%s/short.pal"' % folder,          # too short: name stays empty
          'ColorItemName',
          '#2 "%s/Hot.pal"' % folder,                # Create by DISPID
          'ColorItemName',
          'GetName "%s/gbk.pal"' % folder,
          'GetName "%s/none.pal"' % folder,
          'EvenFile "%s"' % folder,
          'wait 50'],
         ['result ColorItemName = ""',
          'result ColorItemName = "Hot"',
          'result GetName = "彩色表格测试调色板名称很长的一个伪彩表"',
          'result GetName = ""',
          'event EvenFile 1 "%s/short.pal"' % folder,
          'event EvenFile 1 "%s/long34.PAL"' % folder,
          'event EvenFile 1 "%s/gbk.pal"' % folder,
          'event EvenFile 1 "%s/Sub/Cool.pal"' % folder,
          'event EvenFile 1 "%s/Hot.pal"' % folder]),
        ("PELLUCOR.FColorTableCtrl.1",
         ['#2 "%s/Hot.pal"' % folder,
          'Create "%s/fifo.pal"' % odd,             # returns at once, the table stays
          'Create "%s/zero.pal"' % odd,
          'ColorItemName',
          'GetName "%s/fifo.pal"' % odd,
          'GetName "%s/zero.pal"' % odd],
         ['result ColorItemName = "Hot"',
          'result GetName = ""',
          'result GetName = ""']),
        ("PELLUCOR.FColorControlCtrl.1",
         ['colorHD = 255',
          'colorHD',
          'SetColor 77',                             # names no colour table: refused
          'SetColor 0',
          'EndGray = 200',
          'StartGray = 300',
          'StartGray',
          'EndGray',
          'EndGray = 20',
          'StartGray',
          'SetMode 1'],
         ['result colorHD = 255',
          'result SetColor = False',
          'result SetColor = True',
          'result StartGray = 255',
          'result EndGray = 255',
          'result StartGray = 20']),
    ]
    failed = 0
    for progid, lines, expected in cases:
        args = [HOST, progid]
        for line in lines:
            args += ["-c", line]
        out = subprocess.run(args, capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        got = [l for l in out.stdout.splitlines() if l.startswith(("result ", "event ", "error "))]
        got = [l for l in got if not l.endswith("= (empty)") and not l.startswith(("result Create", "result #2"))]
        if got != expected or out.returncode != 0:
            failed += 1
            print("FAIL", progid, "exit", out.returncode)
            print("  expected:", *expected, sep="\n    ")
            print("  got:", *got, sep="\n    ")
            print(out.stderr)
        else:
            print("ok", progid)
    shutil.rmtree(odd, ignore_errors=True)
    sys.exit(1 if failed else 0)
