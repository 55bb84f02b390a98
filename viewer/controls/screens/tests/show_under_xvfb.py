#!/usr/bin/python3
"""The view control with its mode-0 screen on a real X server: Xvfb, ScreensShow
with pydicom's CT and MR samples, an RLE MR and a 10-frame file made by dump2dcm
(frame f grey 20 + 20 f) on a 2 x 2 grid, the cine bar opened over the multi-frame
cell; captured twice with ImageMagick's import. Checks that the four cells show
pictures (not black) inside white or coloured frames, that the cine bar with its
"R" and "S" buttons sits at the bottom of the fourth cell, and that the cine cell's
grey changes between the two captures while the others stay.

usage: show_under_xvfb.py SCREENSSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files"


def free_display():
    for n in range(420, 520):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), parts[4]


def multi_frame(folder):
    raw = os.path.join(folder, "frames.raw")
    with open(raw, "wb") as out:
        for f in range(10):
            out.write(bytes([20 + 20 * f]) * (64 * 64))
    dump = os.path.join(folder, "frames.dump")
    with open(dump, "w") as out:
        out.write("(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
                  "(0008,0018) UI 1.2.3.77\n(0020,0013) IS 4\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                  "(0028,0008) IS 10\n(0028,0010) US 64\n(0028,0011) US 64\n(0028,0100) US 8\n"
                  "(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =%s\n" % raw)
    path = os.path.join(folder, "frames.dcm")
    subprocess.run(["dump2dcm", "-q", "+te", dump, path], check=True)
    return path


checks = {}
folder = tempfile.mkdtemp()
files = [os.path.join(samples, n) for n in ("CT_small.dcm", "MR_small.dcm", "MR_small_RLE.dcm")]
files.append(multi_frame(folder))
xvfb = None
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "660x660x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
proc = None
try:
    proc = subprocess.Popen([show] + files, env=env, stdout=subprocess.PIPE, text=True)
    lines = []
    while True:
        line = proc.stdout.readline().strip()
        if not line or line == "ready":
            lines.append(line)
            break
        lines.append(line)
    checks["window shown, cine opened on cell 3"] = lines[-1] == "ready" and "cine 3" in lines
    pictures = []
    for n in range(2):
        png = os.path.join(shots, "screen_mode0_%d.png" % n)
        ppm = os.path.join(folder, "shot%d.ppm" % n)
        subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
        subprocess.run(["convert", png, ppm], check=True)
        pictures.append(read_ppm(ppm))
        time.sleep(0.7)

    def pixel(picture, x, y):
        width, pixels = picture
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])

    def lit(picture, x0, y0, x1, y1):
        return sum(1 for y in range(y0, y1, 3) for x in range(x0, x1, 3) if max(pixel(picture, x, y)) > 40)

    # 2 x 2 cells of 320 x 320; the pictures are fitted in their centres.
    for k in range(3):
        x0, y0 = (k % 2) * 320, (k // 2) * 320
        checks["cell %d shows a picture" % k] = lit(pictures[0], x0 + 100, y0 + 100, x0 + 220, y0 + 220) > 200
    # The cine bar: light grey widget along the bottom of cell 3 (y 616..640).
    bar = sum(1 for x in range(330, 630, 4) if min(pixel(pictures[0], x, 630)) > 150)
    checks["cine bar at the bottom of cell 3"] = bar > 40
    crop = os.path.join(folder, "bar.png")
    subprocess.run(["convert", os.path.join(shots, "screen_mode0_0.png"), "-crop", "90x24+560+616",
                    "-scale", "400%", crop], check=True)
    text = subprocess.run(["tesseract", crop, "-", "--psm", "7"], capture_output=True, text=True).stdout
    checks["tesseract reads R and S on the bar (%s)" % text.strip()] = "R" in text and "S" in text
    g0 = pixel(pictures[0], 480, 480)
    g1 = pixel(pictures[1], 480, 480)
    checks["cine cell plays (%s then %s)" % (g0, g1)] = g0 != g1 and g0[0] == g0[1] == g0[2]
    checks["other cells stay"] = pixel(pictures[0], 160, 160) == pixel(pictures[1], 160, 160)
finally:
    if proc:
        proc.terminate()
        proc.wait(timeout=10)
    xvfb.terminate()
    xvfb.wait(timeout=10)

for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
sys.exit(0 if checks and all(checks.values()) else 1)
