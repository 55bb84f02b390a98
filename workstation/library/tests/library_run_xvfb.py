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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, demo_login_env, ScreenWalk, SystemRun, XServer  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


checks = Checks()
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, demo_login_env(server, "Xvfb-library-7"),
                  os.path.join(shots, "run-output.txt")) as run:
    walk = ScreenWalk(server, shots, checks, "Merevane")
    look_for, must, click, find = walk.look_for, walk.must, walk.click, walk.find
    try:
        run.logged_in(checks)

        # Tab 1 opens by writing a report: a worklist examination, then "写报告"
        # (both clicked again while tab 1 does not come: the first may have come
        # before the window took clicks, or "写报告" before the record came).
        picture, found, exam = look_for("run-1-logged-in", ["900000001"])
        click(must(exam, "worklist shown", picture))
        # The button row's "写报告", not the tab "编写报告".
        picture, found, write = look_for("run-2-exam", ["写报告"], walk.lowest)
        click(must(write, "button 写报告 found", picture))

        def again():
            click(exam)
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
        server.xdotool("key", "Escape")
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
sys.exit(checks.exit_code())
