#!/usr/bin/python3
"""The report desk on a real X server: Xvfb, DeskShow on fresh demo data,
screenshots with ImageMagick's import and tesseract (chi_sim): the patient's name
on tab 0 (request information of a worklist examination) and on tab 1 (the
record being written), the popup menu "Quorvel" on a library report.

usage: desk_screen.py SHOW_PROGRAM DEMO_SCRIPT SHOT_DIR
Exits 0 when every check held.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, ShowProgram, XServer, ocr, serve_shots  # noqa: E402

show, demo_script, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

# What each picture must show: (rect, words).
EXPECT = {
    "tab0": [("list1", ["张伟", "姓名"]), ("tree", ["待写报告"])],
    "tab1": [("list4", ["张伟", "姓名"])],
    # The first glyph of "删除报告" is often read as another one.
    "menu": [("menu", ["除报告", "锁定报告", "报告转存"])],
}

checks = Checks()


def look(name, picture, rects):
    for rect, words in EXPECT.get(name, []):
        text = ocr(picture, rects[rect], os.path.join(shots, "%s-%s.png" % (name, rect)), scale="200%", gray=False)
        print("%s/%s: %s" % (name, rect, text))
        checks.words(text, words, "%s: %s" % (name, rect), picture)


folder = tempfile.mkdtemp(prefix="desk-show-")
subprocess.run(["/usr/bin/python3", demo_script, os.path.join(folder, "data")], check=True,
               stdout=subprocess.DEVNULL)
with checks.guard(), XServer("1400x1000") as server, ShowProgram([show, folder], server.env, answers=True) as program:
    seen = serve_shots(program, server, lambda name: os.path.join(shots, "desk-%s.png" % name), look, 240, checks=checks)
    missing = set(EXPECT) - seen
    assert not missing, "pictures never due: %s" % sorted(missing)
sys.exit(checks.exit_code())
