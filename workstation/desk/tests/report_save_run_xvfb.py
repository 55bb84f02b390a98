#!/usr/bin/python3
"""A long report saved with the real programs: Xvfb, scripts/run (report server,
local peer, workstation) on a demo folder of its own, logged in by a login file as
a user whose name has 15 characters; xdotool clicks and types as a radiologist
does, ImageMagick takes the screen, tesseract (chi_sim) reads it and sqlite3 reads
the report server's database.

First the worklist's examination 900000001: "写报告", the page "诊断报告", the
section "诊断意见", an impression of 300 characters typed with the keyboard,
"保存报告". The server's report row must hold the impression and the user's name
whole, and only then does the examination leave the worklist.

Then the server's database is made to refuse report rows (a trigger, through
sqlite3), and examination 900000003 is written and saved the same way: the server
stores nothing and answers nothing, so the window must say that the report server
did not confirm the save, and the examination must stay on the worklist with its
text still in the window. A character the link cannot carry (one GBK has not)
typed into that text is named at the next save, and the report stays on tab 1.

usage: report_save_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import (Checks, anywhere, demo_login_env, leftmost, locate, ScreenWalk,  # noqa: E402
                         start_writing, SystemRun, XServer, wait_for)

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

USER = "RamanathanKumar"  # 15 characters: longer than the 12 the old report column held
PASSWORD = "Save-whole-5"
STORED, REFUSED = "900000001", "900000003"
# 300 characters of digits and spaces: the keyboard's plain keys, which the section
# takes as they are typed.
IMPRESSION = ("1357 2468 " * 30)[:299] + "9"
assert len(IMPRESSION) == 300


def sqlite(database, sql):
    # The report server may be writing: sqlite3 waits for its lock.
    return subprocess.run(["sqlite3", "-batch", "-cmd", ".timeout 20000", database, sql], stdout=subprocess.PIPE,
                          text=True, check=True).stdout.strip()


def listed(walk, name, exam):
    """Whether the worklist shows exam, read from a fresh picture."""
    walk.server.settle()
    picture = walk.shot(name)
    return leftmost(walk.words(picture), exam) is not None, picture


def write_and_save(walk, server, prefix, exam_number):
    """The examination clicked in the worklist, "写报告", the page "诊断报告", its
    section "诊断意见", the impression typed, "保存报告"."""
    picture, found, exam = walk.look_for(prefix + "-1-worklist", [exam_number], leftmost)
    walk.click(walk.must(exam, "examination %s listed" % exam_number, picture))
    start_writing(walk, prefix, exam)
    walk.step(prefix + "-4-sections", ["诊断意见", "断意见"], "section 诊断意见")
    picture, found, section = walk.look_for(prefix + "-5-section", ["诊断意见", "断意见"])
    walk.must(section, "the section 诊断意见 shown", picture)
    walk.click((section[0] + 80, section[1] + 150))
    server.xdotool("type", "--delay", "25", IMPRESSION)
    picture, found, typed = walk.look_for(prefix + "-6-typed", ["1357"])
    walk.must(typed, "the typed impression shows in the section", picture)
    walk.step(prefix + "-7-save", ["保存报告"], "button 保存报告", walk.lowest)


checks = Checks()
demo = tempfile.mkdtemp(prefix="report-save-run-")
try:
    # The demo folder with a user of the long name in the device group CT.
    env = dict(os.environ, BUILD_DIR=build, DEMO_PASSWORD=PASSWORD)
    subprocess.run([os.path.join(source, "scripts", "prepare-demo"), demo], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "bin", "DunmarkUsers"), os.path.join(demo, "user.config"), USER, "R15",
                    "放射科", "CT", "CT"], input=PASSWORD + "\n", text=True, check=True, stdout=subprocess.DEVNULL)
    login = os.path.join(demo, "long-name-login")
    with open(os.open(login, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
        out.write("%s\n%s\n" % (USER, PASSWORD))
    database = os.path.join(demo, "server.mdb")

    with checks.guard(), XServer("1280x1024") as server:
        walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
        run_env = dict(demo_login_env(server, PASSWORD), QUORVEL_LOGIN_FILE=login)
        with SystemRun(source, build, run_env, os.path.join(shots, "run-output.txt"), demo=demo) as run:
            try:
                logged = run.printed("logged in as " + USER, 400)
                walk.must(logged or None, "logged in as " + USER, run.output)

                # --- stored whole -------------------------------------------------------
                write_and_save(walk, server, "stored", STORED)
                row = "SELECT report_physician || '|' || impression FROM report_index WHERE exam_no LIKE '%s%%';"
                stored = wait_for(lambda: sqlite(database, row % STORED), 60)
                print("stored:", stored)
                checks.check(stored == USER + "|" + IMPRESSION,
                             "the server's report row holds the physician and the impression whole (%r)" % stored)
                gone = wait_for(lambda: not listed(walk, "stored-8-worklist", STORED)[0], 60)
                checks.check(gone, "the stored examination left the worklist", walk.shot("stored-8-worklist"))

                # --- refused by the server's database -----------------------------------
                sqlite(database, "CREATE TRIGGER refuse BEFORE INSERT ON report_index "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                write_and_save(walk, server, "refused", REFUSED)
                # The workstation waits 30 s for the server's confirmation.
                picture, found, told = walk.look_for("refused-8-told", ["没有确认", "有确认"], anywhere, seconds=120)
                walk.must(told, "the window says the report server did not confirm the save", picture)
                checks.check(locate(found, REFUSED) is not None, "the message names the examination", picture)
                walk.step("refused-9-ok", ["确定"], "button 确定 of the message", anywhere)
                checks.check(sqlite(database, row % REFUSED) == "", "the server holds no row of %s" % REFUSED)
                shown, picture = listed(walk, "refused-10-worklist", REFUSED)
                checks.check(shown, "the examination the server refused stays on the worklist", picture)
                copy = [name for name in os.listdir(os.path.join(demo, "workstation", "data", "recovery"))
                        if name.startswith(REFUSED)]
                checks.check(copy, "a recovery copy of %s is kept" % REFUSED)
                # The text is still in the window: "写报告" shows it again.
                picture, found, write = walk.look_for("refused-11-exam", ["写报告"], walk.lowest)
                walk.click(walk.must(write, "button 写报告 found", picture))
                walk.step("refused-12-tab1", ["诊断报告"], "page 诊断报告 of tab 编写报告")
                walk.step("refused-13-sections", ["诊断意见", "断意见"], "section 诊断意见")
                picture, found, text = walk.look_for("refused-14-text", ["1357"])
                checks.check(text, "the impression is still in the window", picture)

                # --- a character the link cannot carry, named at the save ----------------
                walk.click((text[0], text[1]))
                server.xdotool("key", "--delay", "60", "End")
                server.xdotool("type", "--delay", "60", "\U0001F600")
                walk.step("refused-15-save", ["保存报告"], "button 保存报告", walk.lowest)
                picture, found, named = walk.look_for("refused-16-named", ["无法传送"], anywhere, seconds=60)
                walk.must(named, "the window says a text holds a character the link cannot carry", picture)
                checks.check(anywhere(found, "诊断意见"), "the message names the section 诊断意见", picture)
                walk.step("refused-17-ok", ["确定"], "button 确定 of the message", anywhere)
                picture, found, kept = walk.look_for("refused-18-kept", ["1357"])
                checks.check(kept and walk.find(found, "保存报告"), "the report stays on tab 编写报告 with its text",
                             picture)
            finally:
                checks.check(run.stop(), "the run command ends on SIGINT")
except RuntimeError as error:
    checks.check(False, str(error))
finally:
    shutil.rmtree(demo, ignore_errors=True)
sys.exit(checks.exit_code())
