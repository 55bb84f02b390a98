#!/usr/bin/python3
"""The thumbnail strip on a real X server: Xvfb, the StripShow window (400 x 110 at
(10, 10), two rows, 12 thumbnails of grey 20 + 15 x position, positions 2-3
selected, image 3 shown in a cell), captured with ImageMagick's import. Checks the
layout's squares by their grey, the blue frames of the selection only, white frames
elsewhere, red numbers, the shown-image icon on square 3, and that tesseract reads
the numbers of the first squares.

usage: show_under_xvfb.py STRIPSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)

# The strip's layout for 400 x 110 and two rows: s = (110 - 4) / 2 - 2 = 51,
# columns 400 / 51 = 7, used 357, g = 43 / 8 = 5, pitch 56, x0 = (400 - 392) / 2 + 5 = 9.
S, PITCH, X0 = 51, 56, 9


def square(i):
    column, row = divmod(i, 2)
    return 10 + X0 + column * PITCH, 10 + row * (S + 2) + 2


checks = Checks()
png = os.path.join(shots, "thumbnail_strip.png")
with checks.guard(), XServer("440x150") as server, ShowProgram([show], server.env, terminate=True) as program:
    checks.check(next(program.lines(60), None) == ["ready"], "window shown")
    for _ in checks.attempts():
        pixel = Picture(server.capture(png)).pixel

        def check(ok, text):
            checks.check(ok, text, png)

        for i in [0, 1, 5, 11, 13]:
            x, y = square(i)
            grey = 20 + 15 * i if i < 12 else 0
            # Below the centre, off the icon, inside the fitted 51 x 38 picture: the
            # thumbnail's grey (black past the end).
            got = pixel(x + S // 2, y + S // 2 + 12)
            check(all(abs(c - grey) <= 2 for c in got), "square %d grey %d" % (i, grey))
            want = (0, 0, 255) if i in (2, 3) else (255, 255, 255)
            check(pixel(x, y + S // 2) == want, "square %d frame" % i)
        x, y = square(3)
        check(pixel(x + S // 2, y + S // 2) == (255, 255, 0), "shown-image icon on square 3")
        x, y = square(4)
        check(pixel(x + S // 2, y + S // 2) != (255, 255, 0), "no icon on square 4")
        x, y = square(0)
        reds = sum(1 for yy in range(y + 2, y + 14) for xx in range(x + 2, x + 18)
                   if pixel(xx, yy)[0] > 150 and pixel(xx, yy)[1] < 90)
        check(reds > 5, "red number on square 0")
        # tesseract on the first column's numbers, enlarged.
        text = ocr(png, (x, y, S, 14), os.path.join(shots, "strip-numbers.png"), scale="600%", negate=True,
                   languages=None, psm="7")
        check("00" in text.replace("O", "0").replace("o", "0"), "tesseract reads 00 (%s)" % text)
sys.exit(checks.exit_code())
