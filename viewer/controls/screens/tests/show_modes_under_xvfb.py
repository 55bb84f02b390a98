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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, geometry, grey_image, ocr  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)


def read_caption(png, rect, name):
    """One line of the bar read by tesseract, from a cut kept as name.png in the shots:
    enlarged pixel by pixel, grey, in a white margin (single glyphs such as "快" are
    lost when smoothed or cut tight)."""
    cut = os.path.join(shots, name + ".png")
    subprocess.run(["convert", png, "-crop", geometry(rect), "-scale", "400%", "-colorspace", "Gray", "-bordercolor",
                    "white", "-border", "20", cut], check=True)
    return ocr(cut, scale=None, gray=False, psm="7")


def check_mode2(pictures):
    # Canvas 640 x 428 above a 52-pixel bar; two cells of 320 side by side.
    g = [[p.pixel(x, 214) for x in (160, 480)] for p in pictures]
    checks.check(all(max(c) > 20 and c[0] == c[1] == c[2] for c in g[0]),
                 "mode 2 cells show grey pictures (%s)" % g[0], pictures[0].png)
    checks.check(g[0][0] != g[1][0] and g[0][1] != g[1][1], "mode 2 cells play (%s then %s)" % (g[0], g[1]),
                 pictures[1].png)
    # Each caption read alone: the radio buttons' circles disturb a reading of the row.
    for n, (caption, rect) in enumerate((("摆动", (60, 442, 38, 26)), ("循环", (118, 442, 38, 26)),
                                         ("慢", (165, 442, 24, 26)), ("快", (290, 442, 24, 26)))):
        text = read_caption(pictures[0].png, rect, "screen_mode2_bar%d" % n)
        checks.check(caption in text, "mode 2 bar reads %s (%s)" % (caption, text), pictures[0].png)


def check_mode3(pictures):
    first = pictures[0]
    # Canvas x 17..623, 436 high, 3 x 2 cells; the bar is 44 pixels high.
    width = 640 - 34
    greys = []
    for row in range(2):
        y = row * 218 + 109
        greys.append([first.pixel(17 + c * width // 3 + width // 6, y)[0] for c in range(3)])
    checks.check(greys[0][0] == greys[1][1] and greys[0][1] == greys[1][2] and len(set(greys[0] + greys[1][:1])) == 4
                 and min(greys[1]) > 0, "mode 3 row 0 steps on, row 1 from the first (%s)" % greys, first.png)
    lit = [sum(1 for y in range(row * 218 + 20, row * 218 + 200, 4) if max(first.pixel(x, y)) > 100)
           for row in range(2) for x in (7, 632)]
    checks.check(all(n > 20 for n in lit), "mode 3 row buttons at both ends (%s)" % lit, first.png)
    text = read_caption(first.png, (30, 436, 270, 44), "screen_mode3_bar")
    for caption in ("全选", "全不选", "反向选取"):
        checks.check(caption in text, "mode 3 bar reads %s (%s)" % (caption, text), first.png)


checks = Checks()
folder = tempfile.mkdtemp()
files = [grey_image(os.path.join(folder, "i%d.dcm" % i), [30 + 40 * i], "1.2.3.88.%d" % i, i + 1)
         for i in range(5)]
with checks.guard(), XServer("660x500") as server:
    for mode, check_pictures in ((2, check_mode2), (3, check_mode3)):
        with ShowProgram([show, str(mode)] + files, server.env, terminate=True) as program:
            checks.check(next(program.lines(60), None) == ["ready"], "mode %d window shown" % mode)
            for attempt in checks.attempts():
                pictures = []
                for n in range(2):
                    pictures.append(Picture(server.capture(os.path.join(shots, "screen_mode%d_%d.png" % (mode, n)))))
                    # A pause that changes with each attempt cannot stay in step with the loop.
                    time.sleep(0.7 + 0.13 * attempt)
                check_pictures(pictures)
sys.exit(checks.exit_code())
