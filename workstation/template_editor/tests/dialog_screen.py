#!/usr/bin/python3
"""A dialog program on a real X server: Xvfb, the program's windows captured with
ImageMagick's import and read back by tesseract (chi_sim).

The program prints, on its standard output:
  rect NAME X Y W H          a screen rectangle to read
  expect SHOT RECT WORD...   words tesseract must find in RECT of picture SHOT
  shot SHOT                  take picture SHOT now (the script answers a newline
                             on the program's standard input once it is taken)
and ends when its input closes.

usage: dialog_screen.py PROGRAM SHOT_DIR [ARG...]
Exits 0 when every expected word was read in its picture.
"""
import os
import subprocess
import sys
import time

program, shots = sys.argv[1:3]
extra = sys.argv[3:]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(420, 520):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def ocr(picture, rect, name):
    x, y, w, h = rect
    cut = os.path.join(shots, name + ".png")
    subprocess.run(["convert", picture, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-resize", "300%",
                    "-colorspace", "Gray", cut], check=True)
    out = subprocess.run(["tesseract", cut, "-", "-l", "chi_sim", "--psm", "6"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "".join(out.split())


failures = []
display = ":%d" % free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1.0)
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
proc = None
rects, expects, seen = {}, {}, set()
try:
    assert xvfb.poll() is None, "Xvfb did not start"
    proc = subprocess.Popen([program, *extra], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    deadline = time.time() + 90
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "rect":
            rects[parts[1]] = tuple(int(v) for v in parts[2:6])
        elif parts[0] == "expect":
            expects.setdefault(parts[1], []).append((parts[2], parts[3:]))
        elif parts[0] == "shot":
            name = parts[1]
            seen.add(name)
            picture = os.path.join(shots, "%s.png" % name)
            subprocess.run(["import", "-window", "root", picture], env=env, check=True)
            for rect, words in expects.get(name, []):
                text = ocr(picture, rects[rect], "%s-%s" % (name, rect))
                print("%s/%s: %s" % (name, rect, text))
                for word in words:
                    if word not in text:
                        failures.append("%s: %s does not show %s" % (name, rect, word))
            proc.stdin.write("\n")
            proc.stdin.flush()
    missing = set(expects) - seen
    assert expects, "the program expected nothing"
    assert not missing, "pictures never taken: %s" % sorted(missing)
except (AssertionError, BrokenPipeError) as error:
    failures.append(str(error))
finally:
    if proc:
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    xvfb.terminate()
    xvfb.wait()

print("FAILURES:", failures if failures else "none")
sys.exit(1 if failures else 0)
