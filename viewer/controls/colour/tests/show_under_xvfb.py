#!/usr/bin/python3
"""Both colour controls on a real X server: Xvfb, the ColourShow window with the
"Hot" table made by make_pal.py (entry i = red i, green 255 - i, blue i / 2),
captured with ImageMagick's import. Checks the 16 x 16 block picture's corners and
one inner block, the colour bar's table rows inside and outside the grey window
(red outside), and both marker lines on their rows.

usage: show_under_xvfb.py COLOURSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
HERE = os.path.dirname(os.path.abspath(__file__))


def free_display():
    for n in range(220, 320):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), parts[4]


def hot(i):
    return (i, 255 - i, i // 2)


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


checks = {}
folder = tempfile.mkdtemp()
subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_pal.py"), folder], check=True)
xvfb = None
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "420x340x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
proc = None
try:
    proc = subprocess.Popen([show, os.path.join(folder, "Hot.pal")], env=env, stdout=subprocess.PIPE, text=True)
    checks["window shown"] = proc.stdout.readline().strip() == "ready"
    time.sleep(0.5)
    png = os.path.join(shots, "colour_controls.png")
    ppm = os.path.join(folder, "shot.ppm")
    subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
    subprocess.run(["convert", png, ppm], check=True)
    width, pixels = read_ppm(ppm)

    def pixel(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])

    # Block (bx, by) of the table shows entry (bx + 1) * (by + 1) - 1.
    for bx, by in [(0, 0), (15, 15), (3, 2), (15, 0)]:
        entry = (bx + 1) * (by + 1) - 1
        got = pixel(20 + bx * 16 + 8, 20 + by * 16 + 8)
        checks["table block %d,%d = entry %d" % (bx, by, entry)] = near(got, hot(entry))
    # The bar: row 10 + v shows entry v; below 50 and above 200 the fixed red.
    for v, want in [(128, hot(128)), (60, hot(60)), (20, (255, 0, 0)), (230, (255, 0, 0))]:
        got = pixel(300 + 10, 20 + 10 + v)
        checks["bar row %d" % v] = near(got, want)
    checks["lower marker on row 60"] = near(pixel(300 + 24 + 20, 20 + 60), (255, 255, 0), 40)
    checks["upper marker on row 211"] = near(pixel(300 + 24 + 20, 20 + 211), (255, 255, 0), 40)
    checks["no marker between"] = not near(pixel(300 + 24 + 20, 20 + 130), (255, 255, 0), 40)
finally:
    if proc:
        proc.terminate()
        proc.wait(timeout=10)
    xvfb.terminate()
    xvfb.wait(timeout=10)

for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
sys.exit(0 if checks and all(checks.values()) else 1)
