#!/usr/bin/python3
"""Both controls on a real X server: Xvfb, the HistogramShow window captured with
ImageMagick's import. Checks the histogram's white border and axes, the bar of the
peak bin 130 reaching the top of the plot, a low bar at bin 20, blue label pixels
left of the vertical axis, and the file view's white area with the black ellipse.

usage: show_under_xvfb.py HISTOGRAMSHOW SHOT_DIR      exits 0 when every check held
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)


def white(c):
    return all(v > 200 for v in c)


def black(c):
    return all(v < 40 for v in c)


checks = Checks()
png = os.path.join(shots, "histogram_controls.png")
with checks.guard(), XServer("700x340") as server, ShowProgram([show], server.env, terminate=True) as program:
    program.wait_for("ready", 60)
    for _ in checks.attempts():
        pixel = Picture(server.capture(png)).pixel

        def check(ok, text):
            checks.check(ok, text, png)

        ox, oy = 10, 10  # the histogram's origin; plot 400 x 275, axis at y = 280
        check(white(pixel(ox, oy + 150)) and white(pixel(ox + 444, oy + 150)), "border")
        check(white(pixel(ox + 40, oy + 150)), "vertical axis")
        check(white(pixel(ox + 300, oy + 280)), "horizontal axis")
        # Bin 130 sits at 40 + 120 * 400 / 241 = 239; full height: top row 5.
        check(white(pixel(ox + 239, oy + 6)) and white(pixel(ox + 239, oy + 270)), "peak bar reaches the top")
        # Bin 20 (count 100): height 275 * 100 / 1200 = 23, bar at 40 + 10 * 400 / 241 = 57.
        check(white(pixel(ox + 57, oy + 279 - 20)) and black(pixel(ox + 57, oy + 279 - 30)), "low bar")
        blue = sum(1 for y in range(oy + 5, oy + 280) for x in range(ox + 1, ox + 38)
                   if pixel(x, y)[2] > 120 and pixel(x, y)[0] < 60 and pixel(x, y)[1] < 60)
        check(blue > 30, "blue labels")
        check(white(pixel(472, 12)) and white(pixel(570, 60)), "file view white")
        check(black(pixel(470, 60)) and black(pixel(570, 10)), "file view ellipse")
sys.exit(checks.exit_code())
