#!/usr/bin/python3
"""The workstation's capture tab and send dialog on a real X server: Xvfb, the
WiringShow program (real local peer, simulated capture device), ImageMagick's
import and tesseract (chi_sim). The program prints "rect NAME x y w h" and "shot
NAME" and waits for a line on its input after each picture.

usage: wiring_screen.py SHOW_PROGRAM BUILD_DIR SHOT_DIR
Exits 0 when every picture showed its words.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, ShowProgram, XServer, ocr, serve_shots  # noqa: E402

show, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

# What each picture must show: (rect, words).
EXPECT = {
    "tab5": [("capture", ["采集开始", "图像浏览", "检查信息", "图象定标", "关闭"]), ("tabs", ["图象采集"])],
    "send": [("send", ["阅片室一", "阅片室二", "发送", "端口号"])],
}

checks = Checks()


def look(name, picture, rects):
    for rect, words in EXPECT.get(name, []):
        text = ocr(picture, rects[rect], os.path.join(shots, "wiring-%s-%s.png" % (name, rect)), psm="11")
        print("%s/%s: %s" % (name, rect, text))
        # Tesseract misreads a glyph now and then: most of the words must be read.
        checks.words(text, words, "%s: %s" % (name, rect), picture, at_least=(len(words) + 1) // 2)


source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
with checks.guard(), XServer("1400x1000") as server:
    env = dict(server.env, PROJECT_BINARY_DIR=build, PROJECT_SOURCE_DIR=source)
    with ShowProgram([show], env, answers=True) as program:
        seen = serve_shots(program, server, lambda name: os.path.join(shots, "wiring-%s.png" % name), look, 240, checks=checks)
        missing = set(EXPECT) - seen
        assert not missing, "pictures never due: %s" % sorted(missing)
        assert program.finish(60) == 0, "the show program failed"
sys.exit(checks.exit_code())
