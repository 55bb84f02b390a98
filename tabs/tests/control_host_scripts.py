#!/usr/bin/python3
"""Drives both Tambour controls through ControlHost scripts (by ProgID, members by
name, DISPID and property syntax) and compares every printed line with what the
controls must answer and raise. Usage: control_host_scripts.py CONTROLHOST"""

import os
import subprocess
import sys

HOST = sys.argv[1]

# (ProgID, script lines, expected output lines in order)
CASES = [
    ("TAMBOUR.StudyPageLableCtrl.1",
     [
         'InsertPage',                                   # nothing under construction
         'SetParamString 1001 "x"',
         'CreatePage',
         'SetParamString 0 "local::ws"',
         'SetParamString 1001 "张三张三张三张三张三张三张三"',  # 26 bytes: 11 characters fit
         'SetParamString 1006 1.2.3',
         'SetParamString 1050 early',                    # before the first image: ignored
         'SetParamString 1102 S1',
         'SetParamString 1100 a.dcm',
         'SetParamString 1050 I1',
         'SetParamLong 1056 400',
         '#6 1057 1.5',                                  # SetParamDouble by DISPID
         'SetStudy 9',
         'InsertPage',
         'GetStudyInfo',
         'IsImage I1',
         'IsImage early',
         '#15 I1 1.5 0 400 0 0 ""',                      # unchanged: no event
         '#15 I1 2.0 0 400 0 0 "|O"',
         'selectflags = 1',
         'ClosePage ""',                                 # refused while images load
         'SelectPage 1.2.3',                             # still allowed
         'selectflags = 0',
         'ClosePage ""',
         'GetPageCount',
         'quit',
     ],
     [
         'result InsertPage = False',
         'result SetParamString = False',
         'result CreatePage = True',
         'result SetParamString = True',
         'result SetParamString = True',
         'result SetParamString = True',
         'result SetParamString = True',
         'result SetParamString = True',
         'result SetParamString = True',
         'result SetParamString = True',
         'result SetParamLong = True',
         'result SetParamDouble = True',
         'result SetStudy = True',
         'event CreateStudy 2 9 0 "a.dcm" ""',
         'event CurrentStudy 1 9',
         'result InsertPage = True',
         'event EvenInfo 6 1000 ""',
         'event EvenInfo 6 1001 "张三张三张三张三张三张"',
         'event EvenInfo 6 1002 ""',
         'event EvenInfo 6 1003 ""',
         'event EvenInfo 6 1008 ""',
         'event EvenInfo 6 1009 ""',
         'event EvenInfo 6 1006 "1.2.3"',
         'result GetStudyInfo = True',
         'result IsImage = True',
         'result IsImage = False',
         'result SaveModify = (empty)',
         'event SaveModify 4 "local::ws" "I1" 2 0 400 0 0 "|O"',
         'result SaveModify = (empty)',
         'result selectflags = (empty)',
         'result ClosePage = False',
         'event CurrentStudy 1 9',
         'result SelectPage = True',
         'result selectflags = (empty)',
         'event CloseStudy 3 0 ""',
         'result ClosePage = True',
         'result GetPageCount = 0',
     ]),
    ("TAMBOUR.PageLableCtrl.1",
     [
         'totle = 20',                                   # a hidden window of 480 px: 14 cells
         'select = 17',
         'pos',
         'select = 2',
         'pos',
         '#3 = 25',
         'select',
         'totle = 0',
         'select = 4',
         'select',
         'quit',
     ],
     [
         'result totle = (empty)',
         'event CurrentPage 1 17',
         'result select = (empty)',
         'result pos = 4',
         'event CurrentPage 1 2',
         'result select = (empty)',
         'result pos = 2',
         'event CurrentPage 1 19',
         'result select = (empty)',
         'result select = 19',
         'result totle = (empty)',
         'result select = (empty)',
         'result select = 0',
     ]),
]


def main():
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    failed = 0
    for prog_id, script, expected in CASES:
        out = subprocess.run([HOST, prog_id, "-"], input="\n".join(script) + "\n", capture_output=True,
                             text=True, env=env, timeout=60)
        lines = [l for l in out.stdout.splitlines() if l.strip()]
        if lines != expected or out.returncode != 0:
            failed += 1
            print(f"FAIL {prog_id} (exit {out.returncode})")
            for i in range(max(len(lines), len(expected))):
                got = lines[i] if i < len(lines) else "<none>"
                want = expected[i] if i < len(expected) else "<none>"
                print(("   " if got == want else "-> ") + f"{got!r:60} want {want!r}")
            print(out.stderr)
        else:
            print(f"ok   {prog_id}: {len(lines)} lines")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
