"""Checks the demo's captures with the real display-mode windows in ControlHost.
mode2.png: the mode-2 screen, whose bar (the dialog's light face, with "摆动" or
"循环" read by tesseract) runs along the bottom of the control under a black canvas
of empty cells; its extent gives the control's window. mode0.png: the study in
mode 0 on the 2 x 2 grid: the CT image (many mid-grey pixels) in the top-left cell,
the other three cells black apart from frames and their "..." status.

usage: check-screens.py MODE0_PNG MODE2_PNG      exits 0 when every check held"""
import os
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import geometry, ocr  # noqa: E402


def load(path):
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                                   check=True).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return numpy.frombuffer(raw, numpy.uint8).reshape(h, w, 3).astype(int)


mode0_path, mode2_path = sys.argv[1:3]
mode2 = load(mode2_path)
grey2 = mode2.mean(axis=2)
light = grey2 >= 200
# The bar: the lowest run of rows that are mostly light.
rows = numpy.nonzero(light.mean(axis=1) > 0.3)[0]
assert len(rows) > 20, "no bar in the mode-2 capture"
bar_bottom = rows.max()
# Its edges are drawn darker: rows within 100 of the bottom, gaps allowed.
bar_top = rows[rows > bar_bottom - 100].min()
assert (light[bar_top:bar_bottom + 1].mean(axis=1) > 0.3).mean() > 0.8, "the bar is not one band"
cols = numpy.nonzero(light[bar_top:bar_bottom + 1].mean(axis=0) > 0.5)[0]
left, right = cols.min(), cols.max()
assert bar_bottom - bar_top >= 25, "bar only %d rows high" % (bar_bottom - bar_top + 1)
assert right - left >= 400, "bar only %d pixels wide" % (right - left + 1)
canvas = grey2[0:bar_top - 4, left:right + 1]
black = (canvas < 30).mean()
assert black > 0.9, "the canvas above the bar is not black (%.2f)" % black
# The play-mode captions, right of the bar's icon, enlarged for tesseract.
crop = "%s.bar.png" % mode2_path
subprocess.run(["convert", mode2_path, "-crop", geometry((left + 58, bar_top + 3, 100, bar_bottom - bar_top - 5)),
                "-scale", "400%", "-colorspace", "Gray", "-bordercolor", "white", "-border", "20", crop], check=True)
text = ocr(crop, scale=None, gray=False, psm="7")
assert "循环" in text or "摆动" in text, "tesseract read %r in the bar (picture %s)" % (text, crop)
print("mode 2: bar %d..%d x %d..%d, canvas black %.2f, read %r" % (left, right, bar_top, bar_bottom, black,
                                                                  text.strip()))

# Mode 0 fills the control, which the bar's extent gives: 2 x 2 cells.
mode0 = load(mode0_path).mean(axis=2)
top, bottom = 0, bar_bottom
mid_x, mid_y = (left + right) // 2, (top + bottom) // 2
quarters = {
    "top-left": mode0[top:mid_y, left:mid_x],
    "top-right": mode0[top:mid_y, mid_x:right],
    "bottom-left": mode0[mid_y:bottom, left:mid_x],
    "bottom-right": mode0[mid_y:bottom, mid_x:right],
}
mid_grey = {name: int(((q > 40) & (q < 200)).sum()) for name, q in quarters.items()}
assert mid_grey["top-left"] > 5000, "no image in the first cell: %r" % mid_grey
for name in ("top-right", "bottom-left", "bottom-right"):
    assert mid_grey[name] < 300, "the %s cell is not empty: %r" % (name, mid_grey)
print("mode 0: image in the first cell, the others empty", mid_grey)
