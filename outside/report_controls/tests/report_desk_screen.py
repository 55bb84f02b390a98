#!/usr/bin/python3
"""The report desk controls on a real X server: Xvfb, ReportDeskShow on fresh
demo data, a screenshot with ImageMagick's import, and tesseract (chi_sim) on
the format (the patient's name filled from the record), the content viewer (the
template's first choices) and the input method's candidate window.

usage: report_desk_screen.py SHOW_PROGRAM DEMO_SCRIPT SHOT_DIR
Exits 0 when every check held.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, ShowProgram, XServer, ocr  # noqa: E402

show, demo_script, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def read(shot, rect, name, scale="150%", languages="chi_sim"):
    return ocr(shot, rect, os.path.join(shots, name + ".png"), scale=scale, gray=False, languages=languages)


data = tempfile.mkdtemp(prefix="report-desk-")
subprocess.run(["/usr/bin/python3", demo_script, data], check=True)
checks = Checks()
shot = os.path.join(shots, "report-desk.png")
with checks.guard(), XServer("1400x1400") as server, ShowProgram([show, data], server.env, answers=True) as program:
    _, lines = program.wait_for("ready", 60)
    rects = {words[1]: tuple(int(v) for v in words[2:6]) for words in lines if words[0] == "rect"}
    assert set(rects) == {"format", "content", "popup", "status"}, "the show program did not get ready: %r" % rects
    server.capture(shot)

    # The page header holds the patient's name: the top third of the format.
    fx, fy, fw, fh = rects["format"]
    header = read(shot, (fx, fy, fw, fh // 3), "format-header")
    print("format:", header)
    checks.check("张三" in header, "the patient's name is on the page", shot)
    checks.check("检查报告" in header, "the page title is on the page", shot)
    text = read(shot, rects["content"], "content")
    print("content:", text)
    checks.check("肝脏大小形态正常" in text and "@@" not in text, "the template is shown with its first choices", shot)
    popup = read(shot, rects["popup"], "popup")
    print("popup:", popup)
    checks.check("肝脏" in popup, "the candidate window shows 肝脏", shot)
    status = read(shot, rects["status"], "status", "300%", "chi_sim+eng")
    print("status:", status)
    checks.check("ganzang" in status, "the input method's window shows the code typed", shot)
    # Ended by its closed input: a crash on the way out, or a sanitizer's report in a
    # sanitized build, shows as a status other than 0.
    ended = program.finish(60)
    checks.check(ended == 0, "ReportDeskShow ended with status %s" % ended)
sys.exit(checks.exit_code())
