#!/usr/bin/python3
"""The thumbnail strip on a real X server: Xvfb, the StripShow window (400 x 110 at
(10, 10), two rows, 12 thumbnails of grey 20 + 15 x position, positions 2-3
selected, image 3 shown in a cell), captured with ImageMagick's import. Checks the
layout's squares by their grey, the blue frames of the selection only, white frames
elsewhere, red numbers, the shown-image icon on square 3, and that tesseract reads
the numbers of the first squares.

usage: show_under_xvfb.py STRIPSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(320, 420):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), parts[4]


# The strip's layout for 400 x 110 and two rows: s = (110 - 4) / 2 - 2 = 51,
# columns 400 / 51 = 7, used 357, g = 43 / 8 = 5, pitch 56, x0 = (400 - 392) / 2 + 5 = 9.
S, PITCH, X0 = 51, 56, 9


def square(i):
    column, row = divmod(i, 2)
    return 10 + X0 + column * PITCH, 10 + row * (S + 2) + 2


checks = {}
folder = tempfile.mkdtemp()
xvfb = None
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "440x150x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
proc = None
try:
    proc = subprocess.Popen([show], env=env, stdout=subprocess.PIPE, text=True)
    checks["window shown"] = proc.stdout.readline().strip() == "ready"
    time.sleep(0.5)
    png = os.path.join(shots, "thumbnail_strip.png")
    ppm = os.path.join(folder, "shot.ppm")
    subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
    subprocess.run(["convert", png, ppm], check=True)
    width, pixels = read_ppm(ppm)

    def pixel(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])

    for i in [0, 1, 5, 11, 13]:
        x, y = square(i)
        grey = 20 + 15 * i if i < 12 else 0
        # Below the centre, off the icon, inside the fitted 51 x 38 picture: the thumbnail's grey (black past the end).
        got = pixel(x + S // 2, y + S // 2 + 12)
        checks["square %d grey %d" % (i, grey)] = all(abs(c - grey) <= 2 for c in got)
        frame = pixel(x, y + S // 2)
        want = (0, 0, 255) if i in (2, 3) else (255, 255, 255)
        checks["square %d frame" % i] = frame == want
    for i in (2, 3):
        x, y = square(i)
        checks["square %d framed blue" % i] = pixel(x, y + S // 2) == (0, 0, 255)
    x, y = square(3)
    checks["shown-image icon on square 3"] = pixel(x + S // 2, y + S // 2) == (255, 255, 0)
    x, y = square(4)
    checks["no icon on square 4"] = pixel(x + S // 2, y + S // 2) != (255, 255, 0)
    x, y = square(0)
    reds = sum(1 for yy in range(y + 2, y + 14) for xx in range(x + 2, x + 18)
               if pixel(xx, yy)[0] > 150 and pixel(xx, yy)[1] < 90)
    checks["red number on square 0"] = reds > 5
    # tesseract on the first column's numbers, enlarged.
    crop = os.path.join(folder, "numbers.png")
    subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (S, 14, x, y), "-scale", "600%",
                    "-colorspace", "Gray", "-negate", crop], check=True)
    text = subprocess.run(["tesseract", crop, "-", "--psm", "7"], capture_output=True, text=True).stdout
    checks["tesseract reads 00 (%s)" % text.strip()] = "00" in text.replace("O", "0").replace("o", "0")
finally:
    if proc:
        proc.terminate()
        proc.wait(timeout=10)
    xvfb.terminate()
    xvfb.wait(timeout=10)

for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
sys.exit(0 if checks and all(checks.values()) else 1)
