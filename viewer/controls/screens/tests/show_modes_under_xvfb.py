#!/usr/bin/python3
"""The view control with the screens of display modes 2 and 3 on a real X server:
Xvfb, ModeScreensShow with five 64 x 64 images made by dump2dcm (image i grey
30 + 40 i), captured with ImageMagick's import.

Mode 2 (2 x 1 grid, both cells playing in loop mode): the two cells show pictures
whose greys change between two captures, and tesseract reads the bar's captions
"摆动", "循环", "慢" and "快". Mode 3 (3 columns x 2 rows, the stack laid along both
rows, row 0 on and stepped once with next): row 0 shows images 1, 2, 3 and row 1
images 0, 1, 2 (by their greys), the row buttons stand lit at both ends of the rows,
and tesseract reads "全选", "全不选" and "反向选取".

usage: show_modes_under_xvfb.py MODESCREENSSHOW SHOT_DIR     exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(520, 620):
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
        out.write(bytes([30 + 40 * i]) * (64 * 64))
    dump = os.path.join(folder, "i%d.dump" % i)
    with open(dump, "w") as out:
        out.write("(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
                  "(0008,0018) UI 1.2.3.88.%d\n(0020,0013) IS %d\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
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


def ocr(png, crop, folder, name):
    out = os.path.join(folder, name + ".png")
    subprocess.run(["convert", png, "-crop", crop, "-scale", "400%", "-colorspace", "Gray", "-bordercolor", "white",
                    "-border", "20", out], check=True)
    return subprocess.run(["tesseract", out, "-", "-l", "chi_sim", "--psm", "7"],
                          capture_output=True, text=True).stdout.replace(" ", "").strip()


checks = {}
folder = tempfile.mkdtemp()
files = [write_image(folder, i) for i in range(5)]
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
    for mode in (2, 3):
        proc = subprocess.Popen([show, str(mode)] + files, env=env, stdout=subprocess.PIPE, text=True)
        try:
            ready = proc.stdout.readline().strip() == "ready"
            checks["mode %d window shown" % mode] = ready
            pictures = []
            for n in range(2):
                png = os.path.join(shots, "screen_mode%d_%d.png" % (mode, n))
                ppm = os.path.join(folder, "shot%d_%d.ppm" % (mode, n))
                subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
                subprocess.run(["convert", png, ppm], check=True)
                pictures.append(read_ppm(ppm))
                time.sleep(0.7)
            png = os.path.join(shots, "screen_mode%d_0.png" % mode)
            if mode == 2:
                # Canvas 640 x 428 above a 52-pixel bar; two cells of 320 side by side.
                g = [[pixel(p, x, 214) for x in (160, 480)] for p in pictures]
                checks["mode 2 cells show grey pictures (%s)" % g[0]] = all(
                    max(c) > 20 and c[0] == c[1] == c[2] for c in g[0])
                checks["mode 2 cells play (%s then %s)" % (g[0], g[1])] = g[0][0] != g[1][0] and g[0][1] != g[1][1]
                # Each caption read alone: the radio buttons' circles disturb a reading of the row.
                for caption, crop in (("摆动", "38x26+60+442"), ("循环", "38x26+118+442"), ("慢", "24x26+165+442"),
                                      ("快", "24x26+290+442")):
                    text = ocr(png, crop, folder, "bar2")
                    checks["mode 2 bar reads %s (%s)" % (caption, text)] = caption in text
            else:
                # Canvas x 17..623, 436 high, 3 x 2 cells; the bar is 44 pixels high.
                width = 640 - 34
                greys = []
                for row in range(2):
                    y = row * 218 + 109
                    greys.append([pixel(pictures[0], 17 + c * width // 3 + width // 6, y)[0] for c in range(3)])
                checks["mode 3 row 0 steps on, row 1 from the first (%s)" % greys] = (
                    greys[0][0] == greys[1][1] and greys[0][1] == greys[1][2]
                    and len(set(greys[0] + greys[1][:1])) == 4 and min(greys[1]) > 0)
                lit = [sum(1 for y in range(row * 218 + 20, row * 218 + 200, 4)
                           if max(pixel(pictures[0], x, y)) > 100) for row in range(2) for x in (7, 632)]
                checks["mode 3 row buttons at both ends (%s)" % lit] = all(n > 20 for n in lit)
                text = ocr(png, "270x44+30+436", folder, "bar3")
                for caption in ("全选", "全不选", "反向选取"):
                    checks["mode 3 bar reads %s (%s)" % (caption, text)] = caption in text
        finally:
            proc.terminate()
            proc.wait(timeout=10)
finally:
    xvfb.terminate()
    xvfb.wait(timeout=10)

for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
sys.exit(0 if checks and all(checks.values()) else 1)
