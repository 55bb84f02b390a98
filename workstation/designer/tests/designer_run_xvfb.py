#!/usr/bin/python3
"""Tab 2 in the running program: scripts/run on a fresh demo folder under Xvfb
(report server, local peer, Quorvel logged in as demo with device CT); xdotool
clicks the first worklist examination, "写报告" and the tab "报告排版"; the tab
switch lists the CT formats and opens the first, the two-page format the run
command made, whose variables show the open record (tesseract chi_sim reads the
patient's name); ticking "编辑报告格式" shows the property and parts frames with
the demo part. SIGINT to the run command ends it.

usage: designer_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, SystemRun, XServer, ocr, wait_for  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def read_back(checks, picture, table):
    """table: (name, (x, y, w, h), psm, words); each cut is kept as run-NAME.png."""
    for name, rect, psm, words in table:
        text = ocr(picture, rect, os.path.join(shots, "run-%s.png" % name), scale="200%", gray=False, psm=psm)
        print("%s: %s" % (name, text))
        checks.words(text, words, name, picture)


checks = Checks()
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, server.env, os.path.join(shots, "run-output.txt")) as run:
    xdotool = server.xdotool
    try:
        if not run.printed("logged in as demo (device CT)", 240):
            raise RuntimeError("no login as demo with device CT")
        data = os.path.join(run.demo, "workstation", "data", "format")
        for made in ("CT/CT增强报告.rep", "part/签名栏.dat"):
            checks.check(os.path.isfile(os.path.join(data, made)), "the run command wrote %s" % made)
        window = wait_for(lambda: xdotool("search", "--name", "Merevane"), 120)
        if not window:
            raise RuntimeError("no main window")
        # Each click waits for the screen to settle after the one before (a loaded
        # machine answers late); the pictures read are taken again until they show.
        server.settle()
        # At its design size (622 x 630, at 0,0): the first examination of "待写报告", then "写报告".
        xdotool("mousemove", "177", "88", "click", "1")
        server.settle()
        xdotool("mousemove", "273", "549", "click", "1")
        server.settle()
        xdotool("windowsize", window[0], "1200", "960")
        server.settle()
        xdotool("mousemove", "180", "12", "click", "1")  # the tab "报告排版"
        server.settle()
        for _ in checks.attempts():
            picture = server.capture(os.path.join(shots, "run-format-tab.png"))
            read_back(checks, picture, [("document", (183, 104, 611, 168), "6", ["CT增强扫描报告单", "张伟"]),
                                        ("format-list", (110, 43, 150, 20), "7", ["CT增强报告"])])
        xdotool("mousemove", "1015", "55", "click", "1")  # "编辑报告格式"
        server.settle()
        for _ in checks.attempts():
            picture = server.capture(os.path.join(shots, "run-design.png"))
            read_back(checks, picture, [("design-column", (990, 31, 208, 290), "6",
                                         ["编辑报告格式", "部件库", "报告属性页"]),
                                        ("design-part", (1008, 141, 150, 20), "7", ["签名栏"])])
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
sys.exit(checks.exit_code())
