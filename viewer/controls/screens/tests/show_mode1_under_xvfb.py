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
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, grey_image, near  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
GREYS = (30, 110, 190)


def yellow(c):
    return c[0] > 150 and c[1] > 150 and c[2] < 100


checks = Checks()
with tempfile.TemporaryDirectory() as folder, checks.guard(), XServer("660x500") as server:
    files = [grey_image(os.path.join(folder, "i%d.dcm" % i), [grey], "1.2.3.89.%d" % i, i + 1)
             for i, grey in enumerate(GREYS)]
    with ShowProgram([show] + files, server.env, terminate=True) as program:
        checks.check(next(program.lines(60), None) == ["ready"], "mode 1 window shown")
        picture = Picture(server.capture(os.path.join(shots, "screen_mode1.png")))
        png = picture.png
        # Four cells of 320 x 240 on the 640 x 480 canvas; the pictures sit in their middles.
        centre = [picture.pixel(160 + 320 * (k % 2), 120 + 240 * (k // 2)) for k in range(4)]
        checks.check(all(c[0] == c[1] == c[2] for c in (centre[0], centre[1], centre[3])),
                     "cells show greys (%s)" % centre, png)
        checks.check(near(centre[0], [GREYS[0]] * 3), "cell 0 shows image 0 as it is", png)
        checks.check(near(centre[1], [255 - GREYS[1]] * 3), "cell 1 shows image 1 inverted", png)
        checks.check(near(centre[3], [GREYS[2]] * 3), "cell 3 shows image 2 as it is", png)
        # An empty cell is black but for its frame and the "..." in its middle.
        checks.check(all(picture.pixel(x, y) == (0, 0, 0) for x in (40, 80, 240) for y in (280, 420)),
                     "cell 2 is empty", png)
        # The marked image's cell has the yellow frame, the others a white one.
        framed = [any(yellow(picture.pixel(160 + 320 * k, y)) for y in range(0, 12)) for k in range(2)]
        checks.check(framed == [False, True], "only cell 1 framed as marked (%s)" % framed, png)
sys.exit(checks.exit_code())
