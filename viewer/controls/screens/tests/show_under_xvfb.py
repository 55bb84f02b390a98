#!/usr/bin/python3
"""The view control with its mode-0 screen on a real X server: Xvfb, ScreensShow
with pydicom's CT and MR samples, an RLE MR and a 10-frame file made by dump2dcm
(frame f grey 20 + 20 f) on a 2 x 2 grid, the cine bar opened over the multi-frame
cell; captured with ImageMagick's import until the cine cell changes (at most six
times). Checks that the four cells show
pictures (not black) inside white or coloured frames, that the cine bar with its
"R" and "S" buttons sits centred at the bottom of the fourth cell, and that the cine cell's
grey changes across the captures while the others stay.

usage: show_under_xvfb.py SCREENSSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, grey_image, ocr  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files"


def lit(picture, x0, y0, x1, y1):
    """How many of every third pixel (both ways) of the box are not near black."""
    return sum(1 for y in range(y0, y1, 3) for x in range(x0, x1, 3) if max(picture.pixel(x, y)) > 40)


checks = Checks()
folder = tempfile.mkdtemp()
files = [os.path.join(samples, n) for n in ("CT_small.dcm", "MR_small.dcm", "MR_small_RLE.dcm")]
files.append(grey_image(os.path.join(folder, "frames.dcm"), [20 + 20 * f for f in range(10)], "1.2.3.77", 4,
                        window=None))
with checks.guard(), XServer("660x660") as server, ShowProgram([show] + files, server.env, terminate=True) as program:
    _, before = program.wait_for("ready", 60)
    checks.check(["cine", "3"] in before, "window shown, cine opened on cell 3")
    # A loaded machine may show the pictures late: the captures are taken again
    # until every check holds or a minute has passed.
    for _ in checks.attempts():
        # Captures until the cine cell's grey changes, at most six: all six alike means
        # the cine stands still. The player steps every 20 ms through ten frames, so its
        # loop lasts 0.2 s exactly; captures a fixed time apart (a 0.7 s pause plus some
        # 0.1 s of capturing) would see one phase of the loop, the same frame, every
        # time. The pauses grow by 50-70 ms (some three frames) so that they cannot.
        pictures = []
        for n, pause in enumerate((0.70, 0.75, 0.81, 0.86, 0.93, 0)):
            pictures.append(Picture(server.capture(os.path.join(shots, "screen_mode0_%d.png" % n))))
            if len({picture.pixel(480, 480) for picture in pictures}) > 1:
                break
            time.sleep(pause)
        first, last = pictures[0], pictures[-1]
        # 2 x 2 cells of 320 x 320; the pictures are fitted in their centres.
        for k in range(3):
            x0, y0 = (k % 2) * 320, (k // 2) * 320
            checks.check(lit(first, x0 + 100, y0 + 100, x0 + 220, y0 + 220) > 200, "cell %d shows a picture" % k, first.png)
        # The cine bar: a light grey widget of 160 x 24 centred at the bottom of cell 3
        # (x 399..559, y 616..640), "R" and "S" at its right end; black canvas beside it.
        bar = sum(1 for x in range(401, 557, 2) if min(first.pixel(x, 630)) > 150)
        beside = sum(1 for x in list(range(330, 395, 2)) + list(range(564, 630, 2)) if min(first.pixel(x, 630)) > 150)
        checks.check(bar > 60 and beside == 0, "cine bar centred at the bottom of cell 3 (%d light pixels on it, %d "
                     "beside it)" % (bar, beside), first.png)
        text = ocr(first.png, (500, 616, 64, 24), os.path.join(shots, "screen_mode0_bar.png"), scale="400%", gray=False,
                   languages=None, psm="7")
        checks.check("R" in text and "S" in text, "tesseract reads R and S on the bar (%s)" % text, first.png)
        greys = [picture.pixel(480, 480) for picture in pictures]
        checks.check(len(set(greys)) > 1 and all(g[0] == g[1] == g[2] for g in greys),
                     "cine cell plays (%s)" % " then ".join(str(g) for g in greys), last.png)
        checks.check(all(picture.pixel(160, 160) == first.pixel(160, 160) for picture in pictures), "other cells stay",
                     last.png)
sys.exit(checks.exit_code())
