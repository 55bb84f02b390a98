#!/usr/bin/python3
"""The text tool, the angle tool and a zoom drag in ControlHost on a real X server,
worked with xdotool's pointer as a user works them. A 256 x 256 grey image (made
by dump2dcm) is shown in a 1 x 1 grid.

Text: a click with the text tool opens one "Properties" sheet over the host's
window, and no pointer grab is held while it is open; its field is clicked and a
word typed, "确定" clicked: the sheet closes, the word is drawn in black on the
image where the click was, and no grab outlives the sheet. A second text's sheet
is closed by a click on "取消": nothing is drawn there.

Angle: three clicks with the angle tool draw an angle of 93.5 degrees; a zoom
drag then halves the picture. The label's white pixels are the same before and
after the drag, and tesseract (digits only) reads in both the degrees the
angle's image points give (from the annotation string handed back when the
study closes).

Each pause of the script ends with a right click over the picture, whose PopMenu
event the script waits for: X delivers that click after the strokes before it,
so the script goes on only when they were handled.

usage: hosted_annotation_under_xvfb.py CONTROLHOST SHOT_DIR     exits 0 when every check held
"""
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hosted_screen import Cell, HostedStudy  # noqa: E402
from xvfb_screen import Checks, Picture, geometry, locate, pointer_grabbed, wait_for, word_boxes  # noqa: E402

host, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
SIDE = 256
GREY = 150
WORD = "Qx47"
# The angle as clicked on the picture: vertex, first arm, second arm (arms
# (100, 0) and (-5, -81) from the vertex: 93.5 degrees). Halved and cut to
# whole screen pixels its arms would read 92 or 94.
VERTEX, ARM1, ARM2 = (110, 191), (210, 191), (105, 110)
ZOOM_DRAG = -128  # pixels to the left: the zoom shrinks by 128 / 256
STEPS = [
    "CallAPI 3 5 0",                          # the text tool
    "waitfor PopMenu 1 300000",               # ... a text typed, a second one cancelled
    "CallAPI 3 7 0",                          # the angle tool
    "waitfor PopMenu 2 300000",               # ... an angle drawn and read
    "CallAPI 1 1 0",                          # the zoom tool
    "waitfor PopMenu 3 300000",               # ... a zoom drag
    'waitfile "{folder}/read.done" 300000',   # ... the angle read again
]


def sheets(server):
    """The visible "Properties" sheets: their (x, y, w, h)."""
    found = []
    for wid in server.xdotool("search", "--onlyvisible", "--name", "^Properties$"):
        rect = server.window_geometry(wid)
        if rect:
            found.append(rect + (wid,))
    return found


def inside(inner, outer):
    x, y, w, h = inner[:4]
    ox, oy, ow, oh = outer[:4]
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def dark(rgb):
    return max(rgb) < 50


def white(rgb):
    return min(rgb) > 230


def degrees(a, v, b):
    """The angle at v as the annotation layer measures it: lengths from integer
    sums of squares, the cosine limited to -1..1, above 179 read as 180, cut."""
    d12, d23, d13 = math.dist(a, v), math.dist(v, b), math.dist(a, b)
    cosine = max(-1.0, min(1.0, (d12 * d12 + d23 * d23 - d13 * d13) * 0.5 / d12 / d23))
    value = math.acos(cosine) * 57.295780490442965
    return int(180 if value > 179 else value)


def read_digits(png, rect, cut):
    """The readings of the white digits inside rect of png (the layer's labels:
    white with a black outline) by tesseract, digits only: the small thin glyphs
    are read differently by different cuts, so several are read."""
    readings = set()
    for cut_white in (["-fill", "black", "-fuzz", "12%", "+opaque", "white", "-negate"],
                      ["-colorspace", "Gray", "-threshold", "60%", "-negate"],
                      ["-colorspace", "Gray", "-threshold", "80%", "-negate"]):
        subprocess.run(["convert", png, "-crop", geometry(rect), "+repage", *cut_white, "-bordercolor", "white",
                        "-border", "10", "-resize", "400%", cut], check=True)
        for psm in ("7", "8", "13"):
            out = subprocess.run(["tesseract", cut, "-", "--psm", psm, "-c", "tessedit_char_whitelist=0123456789"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
            if out.strip():
                readings.add("".join(out.split()))
    return readings


def white_mask(png, rect):
    """The white pixels inside rect of png as a set of points, moved to the top left
    of their own box: the same label drawn elsewhere gives the same set."""
    picture = Picture(png)
    x0, y0, w, h = rect
    points = [(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w) if white(picture.pixel(x, y))]
    if not points:
        return frozenset()
    left, top = min(p[0] for p in points), min(p[1] for p in points)
    return frozenset((x - left, y - top) for x, y in points)


checks = Checks()
with checks.guard(), HostedStudy(host, "1400x1000", [GREY], "1.2.3.79", STEPS, SIDE) as study:
    server, pointer, click, result = study.server, study.pointer, study.click, study.result

    def gate():
        """A right click over the picture; True when the host saw its PopMenu."""
        return study.gate(place.pixel(20, 240))

    def one_sheet(name):
        """The one sheet that opens (a second one is a failure), over the host's window."""
        opened = wait_for(lambda: sheets(server), 60)
        checks.check(len(opened) == 1, "%s: one sheet opens (%d)" % (name, len(opened)))
        if not opened:
            raise RuntimeError("no sheet")
        sheet = opened[0]
        checks.check(inside(sheet, window), "%s: the sheet %s lies over the host's window %s"
                     % (name, sheet[:4], window))
        checks.check(not pointer_grabbed(server), "%s: no pointer grab is held while the sheet is open" % name)
        return sheet

    def sheet_button(sheet, name, texts, below=None):
        """The centre of the first of texts on the sheet (only below y when given),
        read from a fresh picture at a few sizes: its small captions are read at
        one size and missed at another."""
        png = server.capture(os.path.join(shots, name + ".png"))
        x, y, w, h = sheet[:4]
        rect = (x, y, w, h) if below is None else (x, below, w, y + h - below)
        for scale in (3, 2, 4):
            found = word_boxes(png, rect, scale=scale)
            for text in texts:
                at = locate(found, text, within=rect)
                if at:
                    return png, at
        checks.check(False, "%s: %s found on the sheet" % (name, texts[0]), png)
        raise RuntimeError("no button %s" % texts[0])

    def sheet_closes(name):
        gone = wait_for(lambda: not sheets(server), 60)
        checks.check(gone, "%s: the sheet closes" % name)
        # Whatever the click made the host do, it has done once it answers.
        checks.check(study.answered(), "%s: the host answers after the sheet closed" % name)
        checks.check(not sheets(server), "%s: no other sheet opened" % name)
        checks.check(not pointer_grabbed(server), "%s: no pointer grab outlives the sheet" % name)

    study.loaded()
    window = study.window()
    checks.check(window is not None, "the control's window is shown")
    if window is None:
        raise RuntimeError("no window")
    place = Cell(window, SIDE)
    checks.check(place.fits, "the %d-pixel picture fits the cell unscaled" % SIDE)
    result("CallAPI")                          # the text tool

    # A text typed into the sheet and confirmed, all by mouse.
    at = place.pixel(40, 60)
    click(at)
    sheet = one_sheet("text")
    png, colour_button = sheet_button(sheet, "annotation-text-sheet", ["选择文字色彩", "文字色彩", "色彩"])
    # The text field: the pure white box above the colour button (the faces
    # around it are near white, never pure), clicked in its middle.
    shot = Picture(png)
    field, run = None, 0
    for y in range(colour_button[1] - 8, sheet[1], -1):
        run = run + 1 if shot.pixel(colour_button[0], y) == (255, 255, 255) else 0
        if run == 8:
            field = (colour_button[0], y + 4)
            break
    checks.check(field is not None, "the text field shows above the colour button", png)
    if not field:
        raise RuntimeError("no text field")
    click(field)
    # No window manager gives the clicked window the keyboard here: the test does.
    pointer("windowfocus", "--sync", sheet[4])
    pointer("type", "--delay", "60", WORD)
    png, ok = sheet_button(sheet, "annotation-text-typed", ["确定"], colour_button[1] + 12)
    click(ok)
    sheet_closes("text")

    # A second text, cancelled by mouse.
    cancelled_at = place.pixel(40, 170)
    click(cancelled_at)
    sheet = one_sheet("cancelled text")
    png, colour_button = sheet_button(sheet, "annotation-cancel-sheet", ["选择文字色彩", "文字色彩", "色彩"])
    png, cancel = sheet_button(sheet, "annotation-cancel-sheet", ["取消"], colour_button[1] + 12)
    click(cancel)
    sheet_closes("cancelled text")
    gate()

    def text_pixels(png, where):
        return Picture(png).count((where[0], where[1], 60, 22), dark)
    shown, png = None, None
    for _ in checks.attempts(20):
        png = server.capture(os.path.join(shots, "annotation-text.png"))
        shown = text_pixels(png, at)
        checks.check(shown > 25, "the typed text shows in black where it was clicked (%d dark pixels)" % shown,
                     png)
    checks.check(text_pixels(png, cancelled_at) == 0, "the cancelled text left nothing on the image", png)

    # An angle of three clicks, its label read.
    result("CallAPI")                          # the angle tool
    for point in (VERTEX, ARM1, ARM2):
        click(place.pixel(*point))
    gate()

    def label_at(zoom, name):
        """The angle's label (drawn at the middle of its points' box): its white
        pixels, its readings and the picture."""
        xs, ys = [p[0] for p in (VERTEX, ARM1, ARM2)], [p[1] for p in (VERTEX, ARM1, ARM2)]
        x, y = place.pixel((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2, zoom)
        rect = (x - 4, y - 3, 36, 21)  # the label's box, clear of the arms
        png = server.capture(os.path.join(shots, name + ".png"))
        return white_mask(png, rect), read_digits(png, rect, os.path.join(shots, name + "-label.png")), png
    before_mask = after_mask = frozenset()
    before, after = set(), set()
    for _ in checks.attempts(20):
        before_mask, before, png = label_at(1.0, "annotation-angle")
        checks.check(len(before_mask) > 20, "the angle's label shows (%d white pixels)" % len(before_mask), png)

    # A zoom drag to the left, in small steps.
    result("CallAPI")                          # the zoom tool
    sx, sy = place.pixel(128, 128)
    pointer("mousemove", str(sx), str(sy), "mousedown", "1")
    for k in range(1, 9):
        pointer("mousemove", str(sx + ZOOM_DRAG * k // 8), str(sy))
        study.answered()  # each step taken before the next
    pointer("mouseup", "1")
    gate()
    for _ in checks.attempts(20):
        after_mask, after, png = label_at(1.0 + ZOOM_DRAG / SIDE, "annotation-angle-zoomed")
        checks.check(after_mask == before_mask, "the zoom drag leaves the angle's label as it was (read %s, then %s)"
                     % (sorted(before), sorted(after)), png)

    open(os.path.join(study.folder, "read.done"), "w").close()
    rest = list(study.program.lines(60))                      # to the host's end
    saved = [w for w in rest if w[:2] == ["event", "SaveModify"]]
    overlay = saved[0][-1].strip('"') if saved else ""
    print("annotation string:", overlay)
    texts = re.findall(r"\|T0\(-?\d+,-?\d+,-?\d+,-?\d+\)([^|]*)", overlay)
    checks.check(texts == [WORD], "the one text stored holds the typed word: %s" % texts)
    angle = re.search(r"\|A3\([-\d,]+\)\((-?\d+),(-?\d+),(-?\d+),(-?\d+),(-?\d+),(-?\d+)\)", overlay)
    checks.check(angle is not None, "the angle is stored with its three points")
    if angle:
        n = [int(v) for v in angle.groups()]
        expected = str(degrees((n[0], n[1]), (n[2], n[3]), (n[4], n[5])))
        checks.check(expected in before and expected in after,
                     "the label reads the %s degrees of the stored image points before and after the zoom"
                     " (%s, then %s)" % (expected, sorted(before), sorted(after)))
sys.exit(checks.exit_code())
