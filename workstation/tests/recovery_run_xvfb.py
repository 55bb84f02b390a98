#!/usr/bin/python3
"""A report being written when the report server goes away, and its text offered
back the next time: Xvfb, scripts/run twice on one DEMO_DIR with free ports and the
demo user logged in by its login file; xdotool clicks and types as a radiologist
does, ImageMagick takes the screen and tesseract (chi_sim) reads it.

The first run: the worklist's examination 900000001, "写报告", the page "诊断报告"
(which puts the caret into its section) and the text "7351 8642" typed with the
keyboard; then the report server is killed (by the process id the run command's
session holds). The window says that the link was lost, "确定" ends the program,
and a recovery copy of the examination lies in the workstation's data/recovery.

The second run on the same folder opens the examination twice (the table ANSWERS):
each time a box over the main window asks whether to restore the copy and is
answered by a mouse click on one of its buttons, "是" first (the copy's text comes
back, the copy stays), then, after "放弃保存", "否" (the opened report stays, the
copy goes). After each answer the main window must be the user's again: its tab
row as dark as before the question (not greyed), "写报告" switches to the tab
"编写报告", and text typed there shows in the section.

usage: recovery_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from xvfb_screen import (Checks, answered, anywhere, hand_click, leftmost, Picture, demo_login_env,  # noqa: E402
                         locate, ScreenWalk, start_writing, SystemRun, XServer, wait_for, word_boxes)

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

EXAM = "900000001"
TYPED = "7351 8642"
# The openings of the second run, in this order: the answer clicked, whether the
# copy's text is in the section afterwards, whether the copy is still on disk, and
# what is typed into the section then.
ANSWERS = [
    {"answer": "是", "name": "yes", "restored": True, "kept": True, "typed": "1397"},
    {"answer": "否", "name": "no", "restored": False, "kept": False, "typed": "2468"},
]
# The main window's tab row: its captions are black while the window is enabled and
# grey while it is disabled. A pixel this dark or darker is a caption's.
TAB_ROW_HEIGHT = 28
DARK = 80




def session_pid(run, name):
    """The process id of the program name in the run command's session."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--sid", str(run.process.pid)], stdout=subprocess.PIPE,
                         text=True).stdout
    for line in out.splitlines():
        pid, comm = line.split(None, 1)
        if comm.strip() == name:
            return int(pid)
    return None


def shown_boxes(server, main_id):
    """The visible windows titled Merevane besides the main window."""
    return [w for w in server.xdotool("search", "--onlyvisible", "--name", "Merevane") if w != main_id]


# The icon each answer's button carries (the style's green tick and red cross,
# muted): a pixel of it passes the test.
BUTTON_ICONS = {
    "是": lambda p: p[1] > p[0] + 15 and p[1] > p[2] + 30,
    "否": lambda p: p[0] > p[1] + 30 and p[0] > p[2] + 30,
}


def button_of(picture, box, caption):
    """The centre of the box's button captioned caption, looked for in the box's
    lowest band (the button row; the question's lines name both answers too): its
    caption as tesseract reads it, else the middle of its icon (tesseract takes a
    lone glyph beside an icon for another now and then)."""
    x, y, w, h = box
    band = (x, y + h - 60, w, 60)
    for scale in (3, 2, 4):
        at = locate(word_boxes(picture, band, scale=scale), caption)
        if at:
            return at
    pixels = Picture(picture)
    icon = [(px, py) for py in range(band[1], band[1] + band[3]) for px in range(band[0], band[0] + band[2])
            if BUTTON_ICONS[caption](pixels.pixel(px, py))]
    if len(icon) < 20:
        return None
    return (sum(px for px, _ in icon) // len(icon), sum(py for _, py in icon) // len(icon))


def dark_in_tab_row(picture, main):
    """How many pixels of the main window's tab row are as dark as a caption's."""
    x, y, w, _ = main
    return Picture(picture).count((x, y, w, TAB_ROW_HEIGHT), lambda p: max(p) <= DARK)


def open_exam(walk, prefix):
    """The examination clicked in the worklist."""
    picture, found, exam = walk.look_for(prefix + "-1-worklist", [EXAM], leftmost)
    walk.click(walk.must(exam, "examination %s listed" % EXAM, picture))
    return exam


def write_page(walk, prefix, exam):
    """"写报告", the page "诊断报告", then a click into the section's text below its
    tabs ("检查所见" first)."""
    start_writing(walk, prefix, exam)
    picture, found, section = walk.look_for(prefix + "-5-section", ["检查所见", "查所见"])
    walk.must(section, "the sections of 诊断报告 shown", picture)
    walk.click((section[0] + 80, section[1] + 150))


def copies_of(demo):
    return glob.glob(os.path.join(demo, "workstation", "data", "recovery", EXAM + "*.rep"))


checks = Checks()
demo = tempfile.mkdtemp(prefix="recovery-run-")
try:
    with checks.guard(), XServer("1280x1024") as server:
        walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
        env = demo_login_env(server, "Xvfb-recovery-4")

        # --- the first run: typing, then the report server goes away -----------------------
        with SystemRun(source, build, env, os.path.join(shots, "run1-output.txt"), demo=demo) as run:
            run.logged_in(checks)
            exam = open_exam(walk, "first")
            write_page(walk, "first", exam)
            server.xdotool("type", "--delay", "60", TYPED)
            picture, found, typed = walk.look_for("first-6-typed", ["7351"])
            walk.must(typed, "the typed text shows in the section", picture)

            dunmark = session_pid(run, "Dunmark")
            walk.must(dunmark, "the report server's process found", picture)
            os.kill(dunmark, signal.SIGKILL)
            picture, found, lost = walk.look_for("first-7-lost", ["连接已断开", "已断开"], anywhere)
            walk.must(lost, "the lost link is told", picture)
            walk.step("first-8-lost", ["确定"], "button 确定 of the box", anywhere)
            checks.check(wait_for(lambda: run.process.poll() is not None, 60), "the program ends after the box")
        print("recovery copies:", copies_of(demo))
        checks.check(copies_of(demo), "a recovery copy of %s was written" % EXAM)

        # --- the second run: the copy offered back, answered by mouse ----------------------
        with SystemRun(source, build, env, os.path.join(shots, "run2-output.txt"), demo=demo) as run:
            try:
                run.logged_in(checks)
                main_id = walk.must(wait_for(lambda: server.main_window("Merevane"), 120), "the main window shows",
                                     None)
                exam = None
                for case in ANSWERS:
                    prefix = "second-%s" % case["name"]
                    # The tab row as it looks with the worklist shown and nothing asked.
                    picture, _, worklist = walk.look_for(prefix + "-0-worklist", ["待写报告"])
                    walk.must(worklist, "the worklist shows", picture)
                    server.settle()
                    picture = walk.shot(prefix + "-0-before")
                    main = server.window_geometry(main_id)
                    dark_before = dark_in_tab_row(picture, main)
                    checks.check(dark_before > 50, "the tab row's captions are dark before the question (%d pixels)"
                                 % dark_before, picture)
                    # The examination's row, clicked where it was the first time once
                    # it is selected (tesseract does not read white on blue).
                    if exam:
                        walk.click(exam)
                    else:
                        exam = open_exam(walk, prefix)

                    boxes = wait_for(lambda: shown_boxes(server, main_id), 90)
                    picture = walk.shot(prefix + "-2-offer")
                    walk.must(boxes, "the recovery copy is offered when the report opens again", picture)
                    box_id = boxes[0]
                    box = server.window_geometry(box_id)
                    text = "".join(t[0] for line in word_boxes(picture, box) for t in line)
                    print("offer:", text)
                    checks.check("恢复副本" in text or "复副本" in text, "the box asks about the recovery copy", picture)
                    checks.check(EXAM in text, "the question names the examination", picture)
                    answer = None
                    for _ in range(10):
                        answer = button_of(picture, box, case["answer"])
                        if answer:
                            break
                        picture = walk.shot(prefix + "-2-offer")
                    hand_click(server, walk.must(answer, "button %s of the question" % case["answer"], picture))
                    closed = wait_for(lambda: box_id not in shown_boxes(server, main_id), 30)
                    checks.check(closed, "a click on %s closes the question" % case["answer"], picture)

                    # The window is the user's again: not greyed, its buttons and tabs answer.
                    server.settle()
                    for _ in checks.attempts(30):
                        picture = walk.shot(prefix + "-2-answered")
                        dark = dark_in_tab_row(picture, main)
                        checks.check(dark >= dark_before * 8 // 10,
                                     "after %s the tab row is not greyed (%d dark pixels, %d before)"
                                     % (case["answer"], dark, dark_before), picture)
                    write_page(walk, prefix, exam)
                    if case["restored"]:
                        picture, found, restored = walk.look_for(prefix + "-6-section", ["7351"])
                        checks.check(restored and walk.find(found, "8642"), "the typed text is back in the section",
                                     picture)
                    else:
                        # A copy taken back would be in the section once the workstation answers.
                        checks.check(answered(server, main_id), "the workstation answers after the section was clicked")
                        server.settle()
                        picture, found, restored = walk.look_for(prefix + "-6-section", ["7351"], seconds=0)
                        checks.check(not restored, "the opened report stays without the copy's text", picture)
                    server.xdotool("windowfocus", "--sync", main_id)
                    server.xdotool("type", "--delay", "60", case["typed"])
                    picture, found, typed = walk.look_for(prefix + "-7-typed", [case["typed"]])
                    checks.check(typed, "text typed after %s shows in the section" % case["answer"], picture)
                    checks.check(bool(copies_of(demo)) == case["kept"],
                                 "the copy is %s after %s" % ("kept" if case["kept"] else "gone", case["answer"]))
                    if case is not ANSWERS[-1]:
                        walk.step(prefix + "-8-discard", ["放弃保存"], "button 放弃保存")
            finally:
                checks.check(run.stop(), "the run command ends on SIGINT")
finally:
    shutil.rmtree(demo, ignore_errors=True)
sys.exit(checks.exit_code())
