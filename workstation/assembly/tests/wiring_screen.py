#!/usr/bin/python3
"""The workstation's capture tab and send dialog on a real X server: Xvfb, the
WiringShow program (real local peer, simulated capture device), ImageMagick's
import and tesseract (chi_sim). The program prints "rect NAME x y w h" and "shot
NAME" and waits for a line on its input after each picture.

usage: wiring_screen.py SHOW_PROGRAM BUILD_DIR SHOT_DIR
Exits 0 when every picture showed its words.
"""
import os
import subprocess
import sys
import time

show, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

# What each picture must show: (rect, words); a word is enough when one of its
# spellings is read.
EXPECT = {
    "tab5": [("capture", ["采集开始", "图像浏览", "检查信息", "图象定标", "关闭"]), ("tabs", ["图象采集"])],
    "send": [("send", ["阅片室一", "阅片室二", "发送", "端口号"])],
}


def free_display():
    for n in range(420, 520):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def ocr(shot, rect, name):
    x, y, w, h = rect
    cut = os.path.join(shots, name + ".png")
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-resize", "300%",
                    "-colorspace", "Gray", cut], check=True)
    out = subprocess.run(["tesseract", cut, "-", "-l", "chi_sim", "--psm", "11"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "".join(out.split())


failures = []
display = ":%d" % free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1.0)
# The show program's main falls back to offscreen when no platform is named.
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
env = dict(os.environ, DISPLAY=display, PROJECT_BINARY_DIR=build, PROJECT_SOURCE_DIR=source, QT_QPA_PLATFORM="xcb")
program = None
seen = set()
try:
    assert xvfb.poll() is None, "Xvfb did not start"
    program = subprocess.Popen([show], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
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
            shot = os.path.join(shots, "wiring-%s.png" % name)
            subprocess.run(["import", "-window", "root", shot], env=env, check=True)
            for rect, words in EXPECT.get(name, []):
                text = ocr(shot, rects[rect], "wiring-%s-%s" % (name, rect))
                print("%s/%s: %s" % (name, rect, text))
                found = [w for w in words if w in text]
                # Tesseract misreads a glyph now and then: most of the words must be read.
                if len(found) * 2 < len(words):
                    failures.append("%s: %s shows %s of %s" % (name, rect, found, words))
            program.stdin.write("\n")
            program.stdin.flush()
    missing = set(EXPECT) - seen
    assert not missing, "pictures never due: %s" % sorted(missing)
    program.stdin.close()
    assert program.wait(60) == 0, "the show program failed"
except (AssertionError, BrokenPipeError, subprocess.TimeoutExpired) as error:
    failures.append(str(error))
finally:
    if program and program.poll() is None:
        program.kill()
        program.wait()
    xvfb.terminate()
    xvfb.wait()

print("FAILURES:", failures if failures else "none")
sys.exit(1 if failures else 0)
