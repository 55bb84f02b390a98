#!/usr/bin/python3
"""The view control with the screen of display mode 1 on a real X server: Xvfb,
GridScreenExShow with three 64 x 64 images made by dump2dcm (greys 30, 110, 190),
captured with ImageMagick's import.

The 2 x 2 grid shows image 0 in cell 0 and image 2 in cell 3 as they are, image 1 in
cell 1 inverted (its cell redrew when the invert was announced to it) inside the
yellow frame of a marked image, and cell 2 empty (black).

usage: show_mode1_under_xvfb.py GRIDSCREENEXSHOW SHOT_DIR     exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
GREYS = (30, 110, 190)


def free_display():
    for n in range(620, 720):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), parts[4]


def write_image(folder, i):
    raw = os.path.join(folder, "i%d.raw" % i)
    with open(raw, "wb") as out:
        out.write(bytes([GREYS[i]]) * (64 * 64))
    dump = os.path.join(folder, "i%d.dump" % i)
    with open(dump, "w") as out:
        out.write("(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
                  "(0008,0018) UI 1.2.3.89.%d\n(0020,0013) IS %d\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                  "(0028,0010) US 64\n(0028,0011) US 64\n(0028,0100) US 8\n(0028,0101) US 8\n"
                  "(0028,0102) US 7\n(0028,0103) US 0\n(0028,1050) DS 128\n(0028,1051) DS 256\n"
                  "(7fe0,0010) OB =%s\n" % (i, i + 1, raw))
    path = os.path.join(folder, "i%d.dcm" % i)
    subprocess.run(["dump2dcm", "-q", "+te", dump, path], check=True)
    return path


def pixel(picture, x, y):
    width, pixels = picture
    i = 3 * (y * width + x)
    return tuple(pixels[i:i + 3])


checks = {}
folder = tempfile.mkdtemp()
files = [write_image(folder, i) for i in range(3)]
xvfb = None
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "660x500x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
try:
    proc = subprocess.Popen([show] + files, env=env, stdout=subprocess.PIPE, text=True)
    try:
        checks["mode 1 window shown"] = proc.stdout.readline().strip() == "ready"
        png = os.path.join(shots, "screen_mode1.png")
        ppm = os.path.join(folder, "shot.ppm")
        subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
        subprocess.run(["convert", png, ppm], check=True)
        picture = read_ppm(ppm)
        # Four cells of 320 x 240 on the 640 x 480 canvas; the pictures sit in their middles.
        centre = [pixel(picture, 160 + 320 * (k % 2), 120 + 240 * (k // 2)) for k in range(4)]
        checks["cells show greys (%s)" % centre] = all(c[0] == c[1] == c[2] for c in (centre[0], centre[1], centre[3]))
        near = lambda value, want: abs(value - want) <= 3  # noqa: E731
        checks["cell 0 shows image 0 as it is"] = near(centre[0][0], GREYS[0])
        checks["cell 1 shows image 1 inverted"] = near(centre[1][0], 255 - GREYS[1])
        checks["cell 3 shows image 2 as it is"] = near(centre[3][0], GREYS[2])
        # An empty cell is black but for its frame and the "..." in its middle.
        checks["cell 2 is empty"] = all(pixel(picture, x, y) == (0, 0, 0) for x in (40, 80, 240) for y in (280, 420))
        # The marked image's cell has the yellow frame, the others a white one.
        yellow = lambda c: c[0] > 150 and c[1] > 150 and c[2] < 100  # noqa: E731
        framed = [any(yellow(pixel(picture, 160 + 320 * k, y)) for y in range(0, 12)) for k in range(2)]
        checks["only cell 1 framed as marked (%s)" % framed] = framed == [False, True]
    finally:
        proc.terminate()
        proc.wait(timeout=10)
finally:
    xvfb.terminate()
    xvfb.wait(timeout=10)

for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
sys.exit(0 if checks and all(checks.values()) else 1)
