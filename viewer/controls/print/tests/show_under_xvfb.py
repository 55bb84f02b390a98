#!/usr/bin/python3
"""The print settings dialog and a print page on a real X server: Xvfb, each window
captured with ImageMagick's import. The dialog is read by tesseract (chi_sim +
eng): group captions, an option label, the film size chosen and the printer's
address. The page is checked by pixel: the marked item's yellow frame, the hot
item's red frame, a plain white frame, the grey ramp inside, and black around.

usage: show_under_xvfb.py PRINTSETTINGSSHOW PRINTPAGESHOW SHOT_DIR    exits 0 when every check held
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr  # noqa: E402

show, page_show, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)
DIALOG_WORDS = ["打印类型", "激光相机", "胶片尺码", "打印格式定义", "输出到普通打印机", "24CMX24CM", "127.0.0.1", "PRINT_SCP"]

checks = Checks()
with checks.guard(), XServer("800x600") as server:
    with ShowProgram([show], server.env, terminate=True) as program:
        checks.check(next(program.lines(60), None) == ["ready"], "window shown")
        for _ in checks.attempts():
            png = server.capture(os.path.join(shots, "print_settings.png"))
            # The whole dialog, left to tesseract's page analysis.
            text = ocr(png, scale="200%", gray=False, languages="chi_sim+eng", psm="3")
            print("print settings read:", text)
            checks.words(text, DIALOG_WORDS, "the print settings dialog", png)
    with ShowProgram([page_show], server.env, terminate=True) as program:
        lines = program.lines(60)
        checks.check(next(lines, None) == ["ready"], "page shown")
        # The three items' frames: left top right bottom.
        frames = [next(lines, None) for _ in range(3)]
        if None in frames:
            raise RuntimeError("PrintPageShow gave %d of its three item frames" % frames.index(None))
        rects = [tuple(int(v) for v in frame) for frame in frames]
        for _ in checks.attempts():
            page = Picture(server.capture(os.path.join(shots, "print_page.png")))
            for n, colour in [(0, (255, 255, 0)), (1, (255, 0, 0)), (2, (255, 255, 255))]:
                left, top, right, bottom = rects[n]
                checks.check(page.pixel(left, (top + bottom) // 2) == colour, "item %d frame %s" % (n, colour), page.png)
                inner = page.pixel((left + right) // 2, (top + bottom) // 2)
                checks.check(inner[0] == inner[1] == inner[2] and 20 < inner[0] < 250, "item %d shows grey" % n, page.png)
            checks.check(page.pixel(399, 299) == (0, 0, 0), "page background black", page.png)
sys.exit(checks.exit_code())
