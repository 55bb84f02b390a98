#!/usr/bin/python3
"""The workstation's capture tab, send dialog and image tab on a real X server:
Xvfb, the WiringShow program (real local peer, simulated capture device),
ImageMagick's import and tesseract (chi_sim). The program prints "rect NAME x y w
h", "value NAME TEXT" and "shot NAME" and waits for a line on its input after each
picture. On the image tab, after a lossy capture, the viewer must show the captured
frames, the study tab the patient's name and the study date, and the page strip
must lie whole in the window with each of its page cells drawn in full.

usage: wiring_screen.py SHOW_PROGRAM BUILD_DIR SHOT_DIR
Exits 0 when every picture showed its words.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr, serve_shots  # noqa: E402

show, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

# What each picture must show: (rect, words).
EXPECT = {
    "tab5": [("capture", ["采集开始", "图像浏览", "检查信息", "图象定标", "关闭"]), ("tabs", ["图象采集"])],
    "send": [("send", ["阅片室一", "阅片室二", "发送", "端口号"])],
    "tab3": [],
}
# What the program says the pictures must show ("value NAME TEXT").
values = {}

checks = Checks()


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def digits(text):
    return "".join(c for c in text if c.isdigit())


def look_at_image_tab(picture, rects):
    """The study tab reads the patient's name and the study date; the page strip
    lies in the window, and each page cell it draws (32 x 32 from (5, 10 + 32 i))
    shows its face across its whole width, not cut by the strip's edge."""
    tabs, strip = rects["studytabs"], rects["pagestrip"]
    for name in ("studytabs", "pagestrip", "viewer"):
        checks.check(inside(rects[name], rects["window"]) and inside(rects[name], rects["page"]),
                     "tab3: %s %s lies in the window %s" % (name, rects[name], rects["page"]), picture)
    # The tab band (48 px, its text lines at 4-22 and 22-40) fits in the strip.
    checks.check(tabs[3] >= 48, "tab3: study tabs %d px high hold the tab band" % tabs[3], picture)
    # The current tab's yellow text on blue: read negated.
    text = ocr(picture, (tabs[0], tabs[1], min(tabs[2], 300), tabs[3]),
               os.path.join(shots, "wiring-tab3-studytabs.png"), negate=True, psm="6")
    print("tab3/studytabs: %s" % text)
    checks.check(values["name"] and values["name"] in text, "tab3: study tab shows the name %s" % values["name"], picture)
    date = digits(values["date"])
    checks.check(len(date) >= 8 and date in digits(text), "tab3: study tab shows the date %s" % values["date"], picture)

    pixels = Picture(picture)
    # The captured frames (two of 64 x 32, grey, JPEG-compressed) are drawn in the
    # viewer: more mid-grey pixels than one frame holds (not the white cell frames
    # and annotations on black).
    grey = pixels.count(rects["viewer"], lambda p: 50 < sum(p) // 3 < 230 and max(p) - min(p) < 20)
    checks.check(grey > 64 * 32, "tab3: the viewer shows the captured frames (%d grey pixels)" % grey, picture)
    cells = max(0, (strip[3] - 10) // 32)
    shown = min(cells, int(values["pages"]))
    checks.check(shown >= 1, "tab3: the page strip shows %d of %s pages" % (shown, values["pages"]), picture)

    def face(p):
        # A cell's grey or blue face, not the strip's near-black background.
        return max(p) > 70 or p[2] - p[0] > 30
    for i in range(shown):
        top = strip[1] + 10 + 32 * i
        for column in (8, 30):
            # A column past the strip's edge is cut off: nothing of the cell there.
            x = strip[0] + column
            painted = pixels.count((x, top + 6, 1, 20), face) if column < strip[2] else 0
            checks.check(painted >= 16, "tab3: page cell %d is whole at x %d (%d of 20 rows drawn)" % (i, column, painted),
                         picture)


def look(name, picture, rects):
    if name == "tab3":
        look_at_image_tab(picture, rects)
    for rect, words in EXPECT.get(name, []):
        text = ocr(picture, rects[rect], os.path.join(shots, "wiring-%s-%s.png" % (name, rect)), psm="11")
        print("%s/%s: %s" % (name, rect, text))
        # Tesseract misreads a glyph now and then: most of the words must be read.
        checks.words(text, words, "%s: %s" % (name, rect), picture, at_least=(len(words) + 1) // 2)


source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
with checks.guard(), XServer("1400x1000") as server:
    env = dict(server.env, PROJECT_BINARY_DIR=build, PROJECT_SOURCE_DIR=source)
    with ShowProgram([show], env, answers=True) as program:
        def value(words):
            if words[0] == "value" and len(words) >= 2:
                values[words[1]] = " ".join(words[2:])
        seen = serve_shots(program, server, lambda name: os.path.join(shots, "wiring-%s.png" % name), look, 240,
                           other_line=value, checks=checks)
        missing = set(EXPECT) - seen
        assert not missing, "pictures never due: %s" % sorted(missing)
        assert program.finish(60) == 0, "the show program failed"
sys.exit(checks.exit_code())
