#!/usr/bin/python3
"""Both colour controls on a real X server: Xvfb, the ColourShow window with the
"Hot" table made by make_pal.py (entry i = red i, green 255 - i, blue i / 2),
captured with ImageMagick's import. Checks the 16 x 16 block picture's corners and
one inner block, the colour bar's table rows inside and outside the grey window
(red outside), and both marker lines on their rows.

usage: show_under_xvfb.py COLOURSHOW SHOT_DIR        exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, near  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
HERE = os.path.dirname(os.path.abspath(__file__))


def hot(i):
    return (i, 255 - i, i // 2)


checks = Checks()
folder = tempfile.mkdtemp()
subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_pal.py"), folder], check=True)
png = os.path.join(shots, "colour_controls.png")
with checks.guard(), XServer("420x340") as server, \
        ShowProgram([show, os.path.join(folder, "Hot.pal")], server.env, terminate=True) as program:
    program.wait_for("ready", 60)
    for _ in checks.attempts():
        pixel = Picture(server.capture(png)).pixel

        def check(ok, text):
            checks.check(ok, text, png)

        # Block (bx, by) of the table shows entry (bx + 1) * (by + 1) - 1.
        for bx, by in [(0, 0), (15, 15), (3, 2), (15, 0)]:
            entry = (bx + 1) * (by + 1) - 1
            got = pixel(20 + bx * 16 + 8, 20 + by * 16 + 8)
            check(near(got, hot(entry)), "table block %d,%d = entry %d" % (bx, by, entry))
        # The bar: row 10 + v shows entry v; below 50 and above 200 the fixed red.
        for v, want in [(128, hot(128)), (60, hot(60)), (20, (255, 0, 0)), (230, (255, 0, 0))]:
            got = pixel(300 + 10, 20 + 10 + v)
            check(near(got, want), "bar row %d" % v)
        check(near(pixel(300 + 24 + 20, 20 + 60), (255, 255, 0), 40), "lower marker on row 60")
        check(near(pixel(300 + 24 + 20, 20 + 211), (255, 255, 0), 40), "upper marker on row 211")
        check(not near(pixel(300 + 24 + 20, 20 + 130), (255, 255, 0), 40), "no marker between")
sys.exit(checks.exit_code())
