#!/usr/bin/python3
"""The view control in ControlHost on a real X server, worked with xdotool's
pointer as a user works it. A 10-frame image (frame f grey 20 + 20 f, made by
dump2dcm) is shown in a 1 x 1 grid; the host script picks the rectangle tool and
waits while a rectangle is dragged over the picture (captured: its outline shows
over the grey), then waits while "next frame" is clicked on the frame bar
(captured: the bar is still there, the picture shows frame 1's grey and the
caption reads (10/2)) and reads the frame back; "play" on the bar raises
StatusChange(9, 0, 1) and shows the cine bar (captured), whose "S" stops it
(StatusChange(9, 0, 0)); closing the study hands the rectangle back in
SaveModify's annotation string.

Each pause of the script ends with a right click over the picture, whose PopMenu
event the script waits for: X delivers that click after the strokes before it,
so the script goes on only when they were handled.

usage: hosted_view_under_xvfb.py CONTROLHOST SHOT_DIR     exits 0 when every check held
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hosted_screen import Cell, HostedStudy  # noqa: E402
from xvfb_screen import Checks, Picture, ocr, seen  # noqa: E402

host, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
SIDE = 256
GREYS = [20 + 20 * f for f in range(10)]
STEPS = [
    "CallAPI 3 2 0",                          # the rectangle tool
    "waitfor PopMenu 1 120000",               # ... a rectangle is dragged
    "CallAPI 1 7 0",                          # the select tool
    "waitfor PopMenu 2 120000",               # ... "next frame" is clicked
    "GetInfo 0 5",
    'waitfor "StatusChange 9 0 1" 1 120000',  # "play" clicked: a player starts
    'waitfor "StatusChange 9 0 0" 1 120000',  # "S" clicked: the players are gone
]


def drawn(rgb):
    """A pixel of a shape: the selected shape is drawn white over the grey picture."""
    return min(rgb) > 230


checks = Checks()
with checks.guard(), HostedStudy(host, "700x560", GREYS, "1.2.3.78", STEPS, SIDE) as study:
    pointer = study.pointer

    def gate():
        """A right click over the picture; True when the host saw its PopMenu."""
        return study.gate(geometry.pixel(60, 60))

    study.loaded()
    window = study.window()
    checks.check(window is not None, "the control's window is shown")
    if window is None:
        raise RuntimeError("no window")
    geometry = Cell(window, SIDE, bar=16)
    checks.check(geometry.fits, "the %d-pixel picture fits the cell unscaled" % SIDE)

    # A rectangle from pixel (40, 30) to (200, 180), dragged in small steps.
    (ax, ay), (bx, by) = geometry.pixel(40, 30), geometry.pixel(200, 180)
    pointer("mousemove", str(ax), str(ay), "mousedown", "1")
    for k in range(1, 9):
        pointer("mousemove", str(ax + (bx - ax) * k // 8), str(ay + (by - ay) * k // 8))
    pointer("mouseup", "1")
    gate()
    shot = Picture(study.server.capture(os.path.join(shots, "hosted_rectangle.png")))
    # Its outline crosses the grey picture; the middle of the picture stays grey.
    # (The picture is drawn one pixel short of its size, so the line may lie a
    # pixel off the point pressed.)
    top = max(sum(1 for x in range(ax + 10, bx - 10) if drawn(shot.pixel(x, y))) for y in range(ay - 1, ay + 2))
    left = max(sum(1 for y in range(ay + 10, by - 10) if drawn(shot.pixel(x, y))) for x in range(ax - 1, ax + 2))
    checks.check(top > (bx - ax - 20) // 2 and left > (by - ay - 20) // 2,
                 "the rectangle's outline shows (%d, %d pixels)" % (top, left), shot.png)
    mx, my = geometry.pixel(120, 140)
    checks.check(not drawn(shot.pixel(mx, my)), "inside the outline the picture shows", shot.png)
    gx, gy = geometry.pixel(240, 240)
    first_grey = shot.pixel(gx, gy)

    # "next frame" on the frame bar.
    pointer("mousemove", *map(str, geometry.button(4)), "click", "1")
    gate()
    words = study.result("GetInfo")
    checks.check(words[-1] == "1", "the host reads frame 1 after a click on next (%s)" % " ".join(words))
    stepped = Picture(study.server.capture(os.path.join(shots, "hosted_frame_bar.png")))
    bx0, by0, bw, bh = geometry.bar
    face = sum(1 for x in range(bx0 + 1, bx0 + bw - 1) if stepped.pixel(x, by0 + 1) == (192, 192, 192))
    dark = sum(1 for x in range(bx0, bx0 + bw) for y in range(by0, by0 + bh) if max(stepped.pixel(x, y)) < 40)
    checks.check(face > 60 and dark > 30, "the frame bar with its buttons is still there", stepped.png)
    grey = stepped.pixel(gx, gy)
    checks.check(grey[0] > first_grey[0] + 8, "the picture turned from frame 0's grey %s to frame 1's, lighter: %s"
                 % (first_grey, grey), stepped.png)
    cx, cy, cw, _ = geometry.cell
    caption = ocr(stepped.png, (cx + cw // 2 - 60, cy + 1, 120, 30), os.path.join(shots, "hosted_caption.png"),
                  scale="300%", negate=True, languages=None, psm="7")
    checks.check("10/2" in caption, "the caption reads (10/2): %r" % caption, stepped.png)

    # "play forward": the host hears that a player starts; the cine bar shows.
    pointer("mousemove", *map(str, geometry.button(3)), "click", "1")
    study.event("StatusChange", "2", "9", "0", "1")
    checks.check(True, "play raised StatusChange(9, 0, 1)")
    # The cine bar: 160 x 24, centred at the bottom of the cell, "S" at its right end.
    # The event comes before the bar is painted: look again until it shows.
    sx, sy = cx + (cw - 160) // 2 + 146, geometry.cell[1] + geometry.cell[3] - 24 + 12

    def light(picture):
        return sum(1 for x in range(sx - 130, sx + 10) if min(picture.pixel(x, sy - 10)) > 150)

    shown, playing = seen(lambda: Picture(study.server.capture(os.path.join(shots, "hosted_cine_bar.png"))),
                          lambda picture: light(picture) > 60)
    checks.check(shown, "the cine bar shows at the bottom of the cell", playing.png)
    pointer("mousemove", str(sx), str(sy), "click", "1")
    study.event("StatusChange", "2", "9", "0", "0")
    checks.check(True, "S on the cine bar raised StatusChange(9, 0, 0)")

    rest = list(study.program.lines(60))                      # to the host's end
    saved = [w for w in rest if w[:2] == ["event", "SaveModify"]]
    overlay = saved[0][-1] if saved else ""
    checks.check(re.fullmatch(r'"\|R\(\d+,\d+,\d+,\d+\)\|O"', overlay) is not None,
                 "SaveModify hands back the rectangle: %s" % overlay)
    if overlay:
        numbers = [int(n) for n in re.findall(r"\d+", overlay)]
        checks.check(all(abs(a - b) <= 1 for a, b in zip(numbers, (200, 180, 40, 30))),
                     "at the pixels it was dragged over: %s" % numbers)
sys.exit(checks.exit_code())
