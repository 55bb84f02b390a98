#!/usr/bin/python3
"""The template library on a real X server: Xvfb, LibraryShow on fresh demo data,
screenshots with ImageMagick's import and tesseract (chi_sim): the opened tree with
a template's name and the viewer showing its text, the menu editcontent with
"新建模板", the name dialog with its frame and buttons.

usage: library_screen.py SHOW_PROGRAM DEMO_SCRIPT SHOT_DIR
Exits 0 when every check held.
"""
import os
import subprocess
import sys
import tempfile
import time

show, demo_script, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(340, 440):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def ocr(shot, rect, name, psm, scale="200%"):
    x, y, w, h = rect
    cut = os.path.join(shots, name + ".png")
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-resize", scale, cut], check=True)
    out = subprocess.run(["tesseract", cut, "-", "-l", "chi_sim", "--psm", str(psm)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "".join(out.split())


# What each picture must show: (rect, groups of words, one word of each group
# enough, tesseract's page segmentation mode). The label's "脏" is often read as
# another glyph; the dialog's small text reads best as sparse text.
EXPECT = {
    "tree": [("tree", [["肝脏平扫", "脏平扫"]], 6), ("label", [["腹部=>"], ["平扫"]], 6),
             ("viewer", [["肝脏大小形态正常"], ["肝实质"]], 6)],
    "menu": [("menu", [["新建模板", "建模板"], ["添加节点", "加节点"]], 6), ("tree", [["肝脏平扫", "脏平扫"]], 6)],
    "dialog": [("dialog", [["输入"], ["确定"], ["取消"], ["胰腺平扫", "腺平扫"]], 11)],
}

folder = tempfile.mkdtemp(prefix="library-show-")
subprocess.run(["/usr/bin/python3", demo_script, os.path.join(folder, "data")], check=True,
               stdout=subprocess.DEVNULL)
failures = []
display = ":%d" % free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1.0)
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
program = None
seen = set()
try:
    assert xvfb.poll() is None, "Xvfb did not start"
    program = subprocess.Popen([show, folder], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    rects = {}
    deadline = time.time() + 240
    while time.time() < deadline:
        line = program.stdout.readline()
        if not line:
            break
        parts = line.split()
        if parts and parts[0] == "rect":
            rects[parts[1]] = tuple(int(v) for v in parts[2:6])
        if parts[:2] == ["visible", "dialog"] and parts[2] != "1":
            failures.append("the name dialog is not shown")
        if parts and parts[0] == "shot":
            name = parts[1]
            seen.add(name)
            shot = os.path.join(shots, "library-%s.png" % name)
            subprocess.run(["import", "-window", "root", shot], env=env, check=True)
            for rect, groups, psm in EXPECT.get(name, []):
                text = ocr(shot, rects[rect], "%s-%s" % (name, rect), psm)
                print("%s/%s: %s" % (name, rect, text))
                for words in groups:
                    if not any(word in text for word in words):
                        failures.append("%s: %s does not show %s" % (name, rect, words[0]))
            program.stdin.write("\n")
            program.stdin.flush()
    missing = set(EXPECT) - seen
    assert not missing, "pictures never due: %s" % sorted(missing)
except (AssertionError, BrokenPipeError) as error:
    failures.append(str(error))
finally:
    if program:
        try:
            program.stdin.close()
        except BrokenPipeError:
            pass
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
    xvfb.terminate()
    xvfb.wait()

print("FAILURES:", failures if failures else "none")
sys.exit(1 if failures else 0)
