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
import time

show, demo_script, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(140, 240):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def ocr(shot, rect, name, scale="150%", language="chi_sim"):
    x, y, w, h = rect
    cut = os.path.join(shots, name + ".png")
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-resize", scale, cut], check=True)
    out = subprocess.run(["tesseract", cut, "-", "-l", language, "--psm", "6"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "".join(out.split())


data = tempfile.mkdtemp(prefix="report-desk-")
subprocess.run(["/usr/bin/python3", demo_script, data], check=True)
failures = []
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x1400x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
xvfb_ok = xvfb.poll() is None
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
program = None
try:
    assert xvfb_ok, "Xvfb did not start"
    program = subprocess.Popen([show, data], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    rects = {}
    deadline = time.time() + 30
    while time.time() < deadline:
        line = program.stdout.readline()
        if not line:
            break
        parts = line.split()
        if parts[0] == "rect":
            rects[parts[1]] = tuple(int(v) for v in parts[2:6])
        if parts[0] == "ready":
            break
    assert set(rects) == {"format", "content", "popup", "status"}, "the show program did not get ready: %r" % rects
    shot = os.path.join(shots, "report-desk.png")
    subprocess.run(["import", "-window", "root", shot], env=env, check=True)

    # The page header holds the patient's name: the top third of the format.
    fx, fy, fw, fh = rects["format"]
    header = ocr(shot, (fx, fy, fw, fh // 3), "format-header")
    print("format:", header)
    if "张三" not in header:
        failures.append("the patient's name is not on the page")
    if "检查报告" not in header:
        failures.append("the page title is not on the page")
    text = ocr(shot, rects["content"], "content")
    print("content:", text)
    if "肝脏大小形态正常" not in text or "@@" in text:
        failures.append("the template is not shown with its first choices")
    popup = ocr(shot, rects["popup"], "popup")
    print("popup:", popup)
    if "肝脏" not in popup:
        failures.append("the candidate window does not show 肝脏")
    status = ocr(shot, rects["status"], "status", "300%", "chi_sim+eng")
    print("status:", status)
    if "ganzang" not in status:
        failures.append("the input method's window does not show the code typed")
except AssertionError as error:
    failures.append(str(error))
finally:
    if program:
        program.stdin.close()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
    xvfb.terminate()
    xvfb.wait()

print("FAILURES:", failures if failures else "none")
sys.exit(1 if failures else 0)
