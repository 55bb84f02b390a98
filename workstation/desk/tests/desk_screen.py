#!/usr/bin/python3
"""The report desk on a real X server: Xvfb, DeskShow on fresh demo data,
screenshots with ImageMagick's import and tesseract (chi_sim): the patient's name
on tab 0 (request information of a worklist examination) and on tab 1 (the
record being written), the popup menu "Quorvel" on a library report; at the
window's design size both lines of the status line and the three input-method
options, each whole inside the window.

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
    # The status line's two lines: the user, then the date.
    "design0": [("status", ["注册用户", "月"])],
    "design1": [("Option1_0", ["不使用"]), ("Option1_1", ["拼音"]), ("Option1_2", ["五笔"])],
}

# Pictures whose rects must lie whole inside the rect "window".
WHOLE = {"design0": ["status"], "design1": ["Option1_0", "Option1_1", "Option1_2"]}

checks = Checks()


def inside(rect, outer):
    x, y, w, h = rect
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def look(name, picture, rects):
    for rect in WHOLE.get(name, []):
        checks.check(inside(rects[rect], rects["window"]),
                     "%s: %s %s lies inside the window %s" % (name, rect, rects[rect], rects["window"]), picture)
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
