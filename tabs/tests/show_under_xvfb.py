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
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)

STRIP_X, STRIP_Y, STRIP_W = 20, 20, 700
PAGE_X, PAGE_Y = 740, 20
SLOTS, PITCH, MARGIN = 5, 139, 2


def yellow(p):
    r, g, b = p
    return r > 120 and g > 120 and b < 90 and abs(r - g) < 30


def arrow(p):
    r, g, b = p
    return r > 230 and 110 < g < 170 and b < 60


def black(p):
    r, g, b = p
    return r < 70 and g < 70 and b < 70


def box(x0, y0, x1, y1):
    return (x0, y0, x1 - x0, y1 - y0)


checks = Checks()
png = os.path.join(shots, "tambour.png")
with checks.guard(), XServer("1024x400") as server, ShowProgram([show, "20"], server.env, terminate=True) as program:
    program.wait_for("ready", 60)
    for _ in checks.attempts():
        pic = Picture(server.capture(png), os.path.join(shots, "tambour.ppm"))

        def check(ok, text):
            checks.check(ok, text, png)

        for slot in range(SLOTS):
            x0 = STRIP_X + MARGIN + slot * PITCH
            tab = box(x0 + 4, STRIP_Y + 4, x0 + PITCH - 6, STRIP_Y + 40)
            n_yellow = pic.count(tab, yellow)
            if slot == 2:
                check(n_yellow > 20, "yellow text in the current tab's box")
            else:
                check(n_yellow == 0, "no yellow in tab %d" % slot)
                check(pic.count(tab, black) > 20, "black text on tab %d" % slot)
        last_x0 = STRIP_X + MARGIN + (SLOTS - 1) * PITCH
        check(pic.count(box(last_x0 + PITCH - 34, STRIP_Y + 15, last_x0 + PITCH - 2, STRIP_Y + 47), arrow) > 30,
              "right arrow on the last slot")
        check(pic.count(box(STRIP_X + MARGIN, STRIP_Y + 15, STRIP_X + MARGIN + 32, STRIP_Y + 47), arrow) == 0,
              "no left arrow on the first page")
        # Page strip: pos 3, page 7 in cell 4; arrows over cells 0 and 4.
        for cell in range(5):
            n_yellow = pic.count(box(PAGE_X + 6, PAGE_Y + 12 + 32 * cell, PAGE_X + 26, PAGE_Y + 40 + 32 * cell), yellow)
            if cell == 4:
                check(n_yellow > 3, "yellow number in the selected cell")
            else:
                check(n_yellow == 0, "no yellow in cell %d" % cell)
        check(pic.count(box(PAGE_X + 5, PAGE_Y + 10, PAGE_X + 37, PAGE_Y + 42), arrow) > 10, "up arrow over cell 0")
        check(pic.count(box(PAGE_X + 5, PAGE_Y + 138, PAGE_X + 37, PAGE_Y + 170), arrow) > 10, "down arrow over cell 4")

        # The names as a reader sees them: the strip enlarged, read with chi_sim.
        text = ocr(png, (STRIP_X, STRIP_Y + 2, STRIP_W, 22), os.path.join(shots, "tambour-names.png"), gray=False,
                   negate=True, psm="7", keep_lines=True)
        print("tesseract read:", text)
        check(any(name in text for name in ["张三", "李四", "王五", "赵六", "钱七"]), "tesseract reads a patient name")
sys.exit(checks.exit_code())
