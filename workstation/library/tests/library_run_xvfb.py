#!/usr/bin/python3
"""The template library in the running system on a virtual screen: Xvfb, scripts/run
on a fresh DEMO_DIR with free ports and the demo user logged in by its login file
(device CT); xdotool clicks an examination of the worklist and "写报告" (which shows the tab
"编写报告"), the template root, the folder
"腹部" and, with the right button, the tree; ImageMagick takes the screen and
tesseract (chi_sim, word boxes) finds and reads the tree and the menu. SIGINT to the
run command's process group ends it.

usage: library_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, SystemRun, XServer, locate, word_boxes  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


# The server of the with block below.
def xdotool(*args):
    return server.xdotool(*args)


def shot(name):
    return server.capture(os.path.join(shots, name + ".png"))


def words(path):
    """Lines of text tesseract finds in the main window's part of the screen picture
    (read at three times the size), each as a list of (token, left, top, right,
    bottom) in screen pixels."""
    return word_boxes(path, window_rect() or (0, 0, 1280, 1024))


def window_rect():
    """The workstation's main window on the screen (x, y, width, height)."""
    return server.window_rect("Merevane")


def find(found, *texts):
    """The first of texts found within one line inside the main window."""
    within = window_rect()
    for text in texts:
        at = locate(found, text, within=within)
        if at:
            return at
    return None


def find_lowest(found, text):
    """The match of text lowest in the window (the button row, not the tab "编写报告")."""
    within = window_rect()
    matches = [at for at in (locate([line], text, within=within) for line in found) if at]
    return max(matches, key=lambda at: at[1]) if matches else None


def click(at, button="1"):
    xdotool("mousemove", str(at[0]), str(at[1]))
    time.sleep(0.2)
    xdotool("click", button)


def look_for(name, texts, finder=None, seconds=90, again=None):
    """The screen taken as name.png until finder(found, *texts) finds one of texts
    (a loaded machine answers a click late) or seconds have gone: (picture, words,
    where). again, when given, is called every 15 s of the wait (a click repeated
    that may have come before the window could take it)."""
    finder = finder or find
    end = time.time() + seconds
    next_again = time.time() + 15
    while True:
        picture = shot(name)
        found = words(picture)
        at = finder(found, *texts)
        if at or time.time() >= end:
            return picture, found, at
        if again and time.time() >= next_again:
            again()
            next_again = time.time() + 15
        time.sleep(0.5)


def must(at, label, picture):
    """at when found; otherwise a failure, and the walk through the program stops."""
    checks.check(at, label, picture)
    if not at:
        raise RuntimeError("stopped where %s failed" % label)
    return at


def run_env(display):
    """The demo user logs in with the password given here, by the login file the run command writes."""
    env = dict(display.env, DEMO_PASSWORD="Xvfb-library-7")
    env.pop("QUORVEL_LOGIN_FILE", None)
    return env


checks = Checks()
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, run_env(server), os.path.join(shots, "run-output.txt")) as run:
    try:
        logged = run.printed("logged in as demo", 400)
        checks.check(logged, "logged in", run.output)
        if not logged:
            raise RuntimeError("no login")

        # Tab 1 opens by writing a report: a worklist examination, then "写报告"
        # (both clicked again while tab 1 does not come: the first may have come
        # before the window took clicks).
        picture, found, exam = look_for("run-1-logged-in", ["900000001"])
        click(must(exam, "worklist shown", picture))
        picture, found, write = look_for("run-2-exam", ["写报告"], find_lowest)
        click(must(write, "button 写报告 found", picture))

        def again():
            click(exam)
            time.sleep(1.0)
            click(write)
        picture, found, root = look_for("run-3-tab1", ["CT(", "计算机断层"], again=again)
        checks.check(find(found, "标准报告模板库", "报告模板库"), "standard-report root shown", picture)
        click(must(root, "template root shown", picture))
        picture, found, folder = look_for("run-4-opened", ["腹部"])
        # "颅" is often read as another glyph.
        checks.check(folder and find(found, "头颅", "头"), "folders listed", picture)
        click(must(folder, "folder 腹部 shown", picture))
        picture, found, _ = look_for("run-5-folder", ["肝脏平扫", "脏平扫"])
        checks.check(find(found, "肝脏平扫", "脏平扫") and find(found, "胆囊", "胆"), "templates listed", picture)
        click((folder[0], folder[1]), "3")
        picture, found, _ = look_for("run-6-menu", ["新建模板", "建模板"])
        checks.check(find(found, "新建模板", "建模板") and find(found, "添加节点", "加节点"), "menu read", picture)
        print("words:", " ".join("".join(t[0] for t in line) for line in found)[:600])
        xdotool("key", "Escape")
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
sys.exit(checks.exit_code())
