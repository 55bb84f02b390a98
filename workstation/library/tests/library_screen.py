#!/usr/bin/python3
"""The template library on a real X server: Xvfb, LibraryShow on fresh demo data,
screenshots with ImageMagick's import and tesseract (chi_sim): the opened tree with
a template's name and the viewer showing its text, the menu editcontent with
"新建模板", the name dialog with its frame and buttons, and after the template was
deleted through the menu, neither the label nor the viewer naming or showing it.

usage: library_screen.py SHOW_PROGRAM DEMO_SCRIPT SHOT_DIR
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

# What each picture must show: (rect, groups of words, one word of each group
# enough, tesseract's page segmentation mode). The label's "脏" is often read as
# another glyph; the dialog's small text reads best as sparse text.
EXPECT = {
    "tree": [("tree", [["肝脏平扫", "脏平扫"]], 6), ("label", [["腹部=>"], ["平扫"]], 6),
             ("viewer", [["肝脏大小形态正常"], ["肝实质"]], 6)],
    "menu": [("menu", [["新建模板", "建模板"], ["添加节点", "加节点"]], 6), ("tree", [["肝脏平扫", "脏平扫"]], 6)],
    "dialog": [("dialog", [["输入"], ["确定"], ["取消"], ["胰腺平扫", "腺平扫"]], 11)],
    "deleted": [("tree", [["标准报告模板库", "标准报告"]], 6)],
}
# What a picture must no longer show: (rect, words). A deleted template is neither
# named under the tree nor shown in the viewer.
GONE = {
    "deleted": [("label", ["平扫", "=>"]), ("viewer", ["肝脏大小形态正常", "肝实质"])],
}

checks = Checks()


def look(name, picture, rects):
    for rect, groups, psm in EXPECT.get(name, []):
        text = ocr(picture, rects[rect], os.path.join(shots, "%s-%s.png" % (name, rect)), scale="200%", gray=False,
                   psm=psm)
        print("%s/%s: %s" % (name, rect, text))
        for words in groups:
            checks.check(any(word in text for word in words), "%s: %s shows %s" % (name, rect, words[0]), picture)
    for rect, words in GONE.get(name, []):
        text = ocr(picture, rects[rect], os.path.join(shots, "%s-%s.png" % (name, rect)), scale="200%", gray=False)
        print("%s/%s: %s" % (name, rect, text))
        checks.check(not [w for w in words if w in text], "%s: %s shows none of %s" % (name, rect, words), picture)


def other_line(words):
    if words[:2] == ["visible", "dialog"]:
        checks.check(words[2:3] == ["1"], "the name dialog is shown")


folder = tempfile.mkdtemp(prefix="library-show-")
subprocess.run(["/usr/bin/python3", demo_script, os.path.join(folder, "data")], check=True,
               stdout=subprocess.DEVNULL)
with checks.guard(), XServer("1400x1000") as server, ShowProgram([show, folder], server.env, answers=True) as program:
    seen = serve_shots(program, server, lambda name: os.path.join(shots, "library-%s.png" % name), look, 240,
                       other_line, checks=checks)
    missing = set(EXPECT) - seen
    assert not missing, "pictures never due: %s" % sorted(missing)
sys.exit(checks.exit_code())
