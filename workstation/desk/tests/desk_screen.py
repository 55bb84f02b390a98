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
import time

show, demo_script, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(240, 340):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def ocr(shot, rect, name, scale="200%"):
    x, y, w, h = rect
    cut = os.path.join(shots, name + ".png")
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-resize", scale, cut], check=True)
    out = subprocess.run(["tesseract", cut, "-", "-l", "chi_sim", "--psm", "6"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "".join(out.split())


# What each picture must show: (rect, words).
EXPECT = {
    "tab0": [("list1", ["张伟", "姓名"]), ("tree", ["待写报告"])],
    "tab1": [("list4", ["张伟", "姓名"])],
    # The first glyph of "删除报告" is often read as another one.
    "menu": [("menu", ["除报告", "锁定报告", "报告转存"])],
}

folder = tempfile.mkdtemp(prefix="desk-show-")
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
        if parts and parts[0] == "shot":
            name = parts[1]
            seen.add(name)
            shot = os.path.join(shots, "desk-%s.png" % name)
            subprocess.run(["import", "-window", "root", shot], env=env, check=True)
            for rect, words in EXPECT.get(name, []):
                text = ocr(shot, rects[rect], "%s-%s" % (name, rect))
                print("%s/%s: %s" % (name, rect, text))
                for word in words:
                    if word not in text:
                        failures.append("%s: %s does not show %s" % (name, rect, word))
            program.stdin.write("\n")
            program.stdin.flush()
            # Reading the pictures takes its time on a loaded machine: the program
            # gets its full time for the next one.
            deadline = time.time() + 240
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
