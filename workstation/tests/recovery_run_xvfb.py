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
The second run on the same folder: the examination clicked again, a box asks
whether to restore the copy; "是", then "写报告" and "诊断报告" show the typed text.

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
from xvfb_screen import Checks, demo_login_env, ScreenWalk, SystemRun, XServer, locate, wait_for  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

EXAM = "900000001"
TYPED = "7351 8642"
# Pixels from the centre of a box's "否" to that of its "是" (Qt's button row).
YES_NO_PITCH = 87


def anywhere(found, *texts):
    """One of texts anywhere on the screen (a box stands where it likes)."""
    for text in texts:
        at = locate(found, text)
        if at:
            return at
    return None


def lowest_anywhere(found, text):
    """The lowest match of text on the screen."""
    matches = [at for at in (locate([line], text) for line in found) if at]
    return max(matches, key=lambda at: at[1]) if matches else None


def yes_button(found, *texts):
    """The question's "是" (its lines spell it too): the lowest "是" when it stands
    in the button row, else left of "否" by the buttons' pitch (tesseract takes the
    button's icon and caption for other glyphs now and then)."""
    yes, no = lowest_anywhere(found, "是"), lowest_anywhere(found, "否")
    if yes and (not no or abs(yes[1] - no[1]) <= 10):
        return yes
    return (no[0] - YES_NO_PITCH, no[1]) if no else None


def session_pid(run, name):
    """The process id of the program name in the run command's session."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--sid", str(run.process.pid)], stdout=subprocess.PIPE,
                         text=True).stdout
    for line in out.splitlines():
        pid, comm = line.split(None, 1)
        if comm.strip() == name:
            return int(pid)
    return None


def open_writing(walk, prefix):
    """The examination clicked, "写报告", then the page "诊断报告" of tab 1."""
    picture, found, exam = walk.look_for(prefix + "-1-worklist", [EXAM])
    walk.click(walk.must(exam, "examination %s listed" % EXAM, picture))
    return exam


def write_page(walk, prefix, exam):
    """"写报告" (the button row's, not the tab "编写报告"), then the page "诊断报告"."""
    picture, found, write = walk.look_for(prefix + "-3-exam", ["写报告"], walk.lowest)
    walk.click(walk.must(write, "button 写报告 found", picture))

    def again():
        walk.click(exam)
        walk.click(write)
    walk.step(prefix + "-4-tab1", ["诊断报告"], "page 诊断报告 of tab 编写报告", again=again)
    # The section's text lies below its tabs ("检查所见" first): a click there puts the caret in.
    picture, found, section = walk.look_for(prefix + "-5-section", ["检查所见", "查所见"])
    walk.must(section, "the sections of 诊断报告 shown", picture)
    walk.click((section[0] + 80, section[1] + 150))


checks = Checks()
demo = tempfile.mkdtemp(prefix="recovery-run-")
try:
    with checks.guard(), XServer("1280x1024") as server:
        walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
        env = demo_login_env(server, "Xvfb-recovery-4")

        # --- the first run: typing, then the report server goes away -----------------------
        with SystemRun(source, build, env, os.path.join(shots, "run1-output.txt"), demo=demo) as run:
            run.logged_in(checks)
            exam = open_writing(walk, "first")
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
        copies = glob.glob(os.path.join(demo, "workstation", "data", "recovery", EXAM + "*.rep"))
        print("recovery copies:", copies)
        checks.check(copies, "a recovery copy of %s was written" % EXAM)

        # --- the second run: the copy offered back ---------------------------------------
        with SystemRun(source, build, env, os.path.join(shots, "run2-output.txt"), demo=demo) as run:
            try:
                run.logged_in(checks)
                exam = open_writing(walk, "second")
                picture, found, asked = walk.look_for("second-2-offer", ["恢复副本", "复副本"], anywhere)
                text = "".join("".join(t[0] for t in line) for line in found)
                print("offer:", text)
                walk.must(asked, "the recovery copy is offered when the report opens again", picture)
                checks.check(EXAM in text, "the question names the examination", picture)
                walk.step("second-2-yes", ["是"], "button 是 of the question", yes_button)
                write_page(walk, "second", exam)
                picture, found, restored = walk.look_for("second-6-restored", ["7351"])
                checks.check(restored and walk.find(found, "8642"), "the typed text is back in the section", picture)
            finally:
                checks.check(run.stop(), "the run command ends on SIGINT")
finally:
    shutil.rmtree(demo, ignore_errors=True)
sys.exit(checks.exit_code())
