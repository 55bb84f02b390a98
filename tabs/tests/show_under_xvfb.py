#!/usr/bin/python3
"""Both Tambour strips on a real X server: Xvfb, the TambourShow window (a study
strip 700 x 48 at (20, 20) with seven studies, the third current; a page strip
40 x 170 at (740, 20) with 20 pages, page 7 selected), captured with ImageMagick's
import. Checks pixel by pixel: yellow text inside the current tab's box and the
selected cell only, black names on the other tabs, the right arrow on the last
slot and no left arrow, both page arrows; tesseract (chi_sim) reads the names.

usage: show_under_xvfb.py TAMBOURSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import subprocess
import sys
import time

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)

STRIP_X, STRIP_Y, STRIP_W = 20, 20, 700
PAGE_X, PAGE_Y = 740, 20
SLOTS, PITCH, MARGIN = 5, 139, 2


def free_display():
    for n in range(120, 220):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", parts[0]
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4]
    return width, height, pixels


class Picture:
    def __init__(self, path):
        self.width, self.height, self.bytes = read_ppm(path)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.bytes[i], self.bytes[i + 1], self.bytes[i + 2]

    def count(self, x0, y0, x1, y1, test):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(*self.pixel(x, y)))


def yellow(r, g, b):
    return r > 120 and g > 120 and b < 90 and abs(r - g) < 30


def arrow(r, g, b):
    return r > 230 and 110 < g < 170 and b < 60


def black(r, g, b):
    return r < 70 and g < 70 and b < 70


checks = {}
proc = None
xvfb = None
for attempt in range(3):  # another X server may take the number first
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x400x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
try:
    proc = subprocess.Popen([show, "20"], env=env, stdout=subprocess.PIPE, text=True)
    ready = proc.stdout.readline().strip()
    checks["window shown"] = ready == "ready"
    time.sleep(0.5)
    png = os.path.join(shots, "tambour.png")
    subprocess.run(["import", "-window", "root", png], env=env, check=True)
    ppm = os.path.join(shots, "tambour.ppm")
    subprocess.run(["convert", png, ppm], check=True)
    pic = Picture(ppm)

    for slot in range(SLOTS):
        x0 = STRIP_X + MARGIN + slot * PITCH
        box = (x0 + 4, STRIP_Y + 4, x0 + PITCH - 6, STRIP_Y + 40)
        n_yellow = pic.count(*box, yellow)
        if slot == 2:
            checks["yellow text in the current tab's box"] = n_yellow > 20
        else:
            checks["no yellow in tab %d" % slot] = n_yellow == 0
            checks["black text on tab %d" % slot] = pic.count(*box, black) > 20
    last_x0 = STRIP_X + MARGIN + (SLOTS - 1) * PITCH
    checks["right arrow on the last slot"] = pic.count(last_x0 + PITCH - 34, STRIP_Y + 15, last_x0 + PITCH - 2,
                                                       STRIP_Y + 47, arrow) > 30
    checks["no left arrow on the first page"] = pic.count(STRIP_X + MARGIN, STRIP_Y + 15, STRIP_X + MARGIN + 32,
                                                          STRIP_Y + 47, arrow) == 0
    # Page strip: pos 3, page 7 in cell 4; arrows over cells 0 and 4.
    for cell in range(5):
        box = (PAGE_X + 6, PAGE_Y + 12 + 32 * cell, PAGE_X + 26, PAGE_Y + 40 + 32 * cell)
        n_yellow = pic.count(*box, yellow)
        if cell == 4:
            checks["yellow number in the selected cell"] = n_yellow > 3
        else:
            checks["no yellow in cell %d" % cell] = n_yellow == 0
    checks["up arrow over cell 0"] = pic.count(PAGE_X + 5, PAGE_Y + 10, PAGE_X + 37, PAGE_Y + 42, arrow) > 10
    checks["down arrow over cell 4"] = pic.count(PAGE_X + 5, PAGE_Y + 138, PAGE_X + 37, PAGE_Y + 170, arrow) > 10

    # The names as a reader sees them: the strip enlarged, read with chi_sim.
    crop = os.path.join(shots, "tambour-names.png")
    subprocess.run(["convert", png, "-crop", "%dx22+%d+%d" % (STRIP_W, STRIP_X, STRIP_Y + 2), "-negate",
                    "-resize", "300%", crop], check=True)
    text = subprocess.run(["tesseract", crop, "-", "-l", "chi_sim", "--psm", "7"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    print("tesseract read:", text.strip())
    checks["tesseract reads a patient name"] = any(name in text.replace(" ", "")
                                                   for name in ["张三", "李四", "王五", "赵六", "钱七"])
finally:
    if proc:
        proc.terminate()
        proc.wait(timeout=10)
    xvfb.terminate()
    xvfb.wait(timeout=10)

failed = [k for k, v in checks.items() if not v]
for k, v in checks.items():
    print(("ok   " if v else "FAIL ") + k)
print("picture:", os.path.join(shots, "tambour.png"))
sys.exit(1 if failed else 0)
