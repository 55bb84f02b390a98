#!/usr/bin/python3
"""Both controls on a real X server: Xvfb, the HistogramShow window captured with
ImageMagick's import. Checks the histogram's white border and axes, the bar of the
peak bin 130 reaching the top of the plot, a low bar at bin 20, blue label pixels
left of the vertical axis, and the file view's white area with the black ellipse.

usage: show_under_xvfb.py HISTOGRAMSHOW SHOT_DIR      exits 0 when every check held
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


def white(c):
    return all(v > 200 for v in c)


def black(c):
    return all(v < 40 for v in c)


checks = {}
folder = tempfile.mkdtemp()
xvfb = None
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "700x340x24", "-nolisten", "tcp"],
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
    png = os.path.join(shots, "histogram_controls.png")
    ppm = os.path.join(folder, "shot.ppm")
    subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
    subprocess.run(["convert", png, ppm], check=True)
    width, pixels = read_ppm(ppm)

    def pixel(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])

    ox, oy = 10, 10  # the histogram's origin; plot 400 x 275, axis at y = 280
    checks["border"] = white(pixel(ox, oy + 150)) and white(pixel(ox + 444, oy + 150))
    checks["vertical axis"] = white(pixel(ox + 40, oy + 150))
    checks["horizontal axis"] = white(pixel(ox + 300, oy + 280))
    # Bin 130 sits at 40 + 120 * 400 / 241 = 239; full height: top row 5.
    checks["peak bar reaches the top"] = white(pixel(ox + 239, oy + 6)) and white(pixel(ox + 239, oy + 270))
    # Bin 20 (count 100): height 275 * 100 / 1200 = 23, bar at 40 + 10 * 400 / 241 = 57.
    checks["low bar"] = white(pixel(ox + 57, oy + 279 - 20)) and black(pixel(ox + 57, oy + 279 - 30))
    blue = sum(1 for y in range(oy + 5, oy + 280) for x in range(ox + 1, ox + 38)
               if pixel(x, y)[2] > 120 and pixel(x, y)[0] < 60 and pixel(x, y)[1] < 60)
    checks["blue labels"] = blue > 30
    checks["file view white"] = white(pixel(472, 12)) and white(pixel(570, 60))
    checks["file view ellipse"] = black(pixel(470, 60)) and black(pixel(570, 10))
finally:
    if proc:
        proc.terminate()
        proc.wait(timeout=10)
    xvfb.terminate()
    xvfb.wait(timeout=10)

for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
sys.exit(0 if checks and all(checks.values()) else 1)
