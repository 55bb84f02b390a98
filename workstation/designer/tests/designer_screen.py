#!/usr/bin/python3
"""The format designer on a real X server: Xvfb, DesignerShow on fresh demo data
(make-demo-data.py and MakeDesignerDemo), screenshots with ImageMagick's import and
tesseract (chi_sim): the open record's patient name in the report document, the
design box and its frames, the property grid's columns, the right-click menu.

usage: designer_screen.py SHOW_PROGRAM DEMO_SCRIPT MAKE_DEMO SHOT_DIR
Exits 0 when every check held.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, ShowProgram, XServer, ocr, serve_shots  # noqa: E402

show, demo_script, make_demo, shots = sys.argv[1:5]
os.makedirs(shots, exist_ok=True)

# What each picture must show: (rect, words).
EXPECT = {
    "view": [("document", ["张伟"]), ("formats", ["CT增强报告"]), ("frame6", ["编辑报告格式", "打印输出"])],
    "design": [("grid", ["项目", "内容", "文字"]), ("parts", ["部件库"]), ("partrow", ["签名栏"])],
    "menu": [("menu", ["插入文字", "插入变量", "区域拆分", "进入上层"])],
}

checks = Checks()


def look(name, picture, rects):
    for rect, words in EXPECT.get(name, []):
        # One list row is read as a single line.
        text = ocr(picture, rects[rect], os.path.join(shots, "%s-%s.png" % (name, rect)), scale="200%", gray=False,
                   psm="7" if rect.endswith("row") else "6")
        print("%s/%s: %s" % (name, rect, text))
        checks.words(text, words, "%s: %s" % (name, rect), picture)


folder = tempfile.mkdtemp(prefix="designer-show-")
data = os.path.join(folder, "data")
subprocess.run(["/usr/bin/python3", demo_script, data], check=True, stdout=subprocess.DEVNULL)
subprocess.run([make_demo, data], check=True, stdout=subprocess.DEVNULL)
with checks.guard(), XServer("1400x1000") as server, ShowProgram([show, folder], server.env, answers=True) as program:
    seen = serve_shots(program, server, lambda name: os.path.join(shots, "designer-%s.png" % name), look, 240, checks=checks)
    missing = set(EXPECT) - seen
    assert not missing, "pictures never due: %s" % sorted(missing)
    # Ended by its closed input: a crash on the way out, or a sanitizer's report in a
    # sanitized build, shows as a status other than 0.
    status = program.finish(60)
    checks.check(status == 0, "DesignerShow ended with status %s" % status)
sys.exit(checks.exit_code())
