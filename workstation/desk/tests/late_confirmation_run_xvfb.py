#!/usr/bin/python3
"""A late confirmation is not taken for the next save's: the real programs (scripts/run
under Xvfb: report server, local peer, workstation) on a demo folder of their own;
xdotool clicks and types, ImageMagick takes the screen, tesseract (chi_sim) reads
it, sqlite3 reads the report server's database, SIGSTOP and SIGCONT stop and
resume the report server.

The report server's database refuses every change of a report row (a trigger,
through sqlite3); a new row it stores. Examination 900000001 is written and saved
while the report server is stopped: after its wait the window says the report
server did not confirm the save. The report is written on and saved again; once
that save has reached the stopped server's socket, the server resumes: it stores
the first save's row (and confirms it, late) and refuses the second's. The window
must say that the report server did not confirm the save, the examination must
stay on the worklist, its recovery copy must hold the second save's text, and the
server holds the first save's.

usage: late_confirmation_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import (Checks, anywhere, demo_login_env, leftmost, ScreenWalk, start_writing,  # noqa: E402
                         SystemRun, XServer, wait_for)

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

PASSWORD = "Late-answer-7"
EXAM = "900000001"
OTHER = "900000003"
FIRST = "1357 2468 1357"   # the keyboard's plain keys: the section takes them as typed
SECOND = " 9753 8642"
NOT_CONFIRMED = ["没有确认", "有确认"]


def sqlite(database, sql):
    # The report server may be writing: sqlite3 waits for its lock.
    return subprocess.run(["sqlite3", "-batch", "-cmd", ".timeout 20000", database, sql], stdout=subprocess.PIPE,
                          text=True, check=True).stdout.strip()


def report_server_of(run):
    """The report server's process id among the run command's processes, and its port."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.getpgid(int(name)) != run.process.pid or \
                    os.path.basename(os.readlink("/proc/%s/exe" % name)) != "Dunmark":
                continue
            environment = open("/proc/%s/environ" % name, "rb").read().split(b"\0")
        except OSError:
            continue
        port = [v.split(b"=", 1)[1] for v in environment if v.startswith(b"DUNMARK_PORT=")]
        return int(name), int(port[0]) if port else 31029
    return None, None


def received_unread(port):
    """Bytes waiting in the report server's connected sockets (its port on the local side)."""
    total = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "01":
                total += int(fields[4].split(":")[1], 16)
    return total


def told_not_confirmed(walk, name):
    """The message that the report server did not confirm the save of EXAM, dismissed;
    without it a failure, and the walk goes on to what else stays."""
    picture, found, told = walk.look_for(name, NOT_CONFIRMED, anywhere, seconds=120)
    if walk.checks.check(told, "the window says the report server did not confirm the save", picture):
        walk.checks.check(anywhere(found, EXAM), "the message names examination " + EXAM, picture)
        walk.step(name + "-ok", ["确定"], "button 确定 of the message", anywhere)
    return told


checks = Checks()
demo = tempfile.mkdtemp(prefix="late-confirmation-run-")
stopped = None
try:
    env = dict(os.environ, BUILD_DIR=build, DEMO_PASSWORD=PASSWORD)
    subprocess.run([os.path.join(source, "scripts", "prepare-demo"), demo], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    database = os.path.join(demo, "server.mdb")
    sqlite(database, "CREATE TRIGGER refuse_changes BEFORE UPDATE ON report_index "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
    stored = "SELECT impression FROM report_index WHERE exam_no LIKE '%s%%';" % EXAM

    with checks.guard(), XServer("1280x1024") as server:
        walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
        with SystemRun(source, build, demo_login_env(server, PASSWORD), os.path.join(shots, "run-output.txt"),
                       demo=demo) as run:
            try:
                run.logged_in(checks)
                pid, port = report_server_of(run)
                walk.must(pid, "the report server runs", run.output)

                # --- the first save, the report server stopped ---------------------------
                picture, found, exam = walk.look_for("1-worklist", [EXAM], leftmost)
                walk.click(walk.must(exam, "examination %s listed" % EXAM, picture))
                start_writing(walk, "1", exam)
                walk.step("1-5-sections", ["诊断意见", "断意见"], "section 诊断意见")
                picture, found, section = walk.look_for("1-6-section", ["诊断意见", "断意见"])
                walk.click((walk.must(section, "the section 诊断意见 shown", picture)[0] + 80, section[1] + 150))
                server.xdotool("type", "--delay", "40", FIRST)
                picture, found, typed = walk.look_for("1-7-typed", ["1357"])
                walk.must(typed, "the first text shows in the section", picture)
                os.kill(pid, signal.SIGSTOP)
                stopped = pid
                walk.step("1-8-save", ["保存报告"], "button 保存报告", walk.lowest)
                # The workstation waits 30 s for the report server's confirmation.
                if not told_not_confirmed(walk, "1-9-told"):
                    raise RuntimeError("the first save was not told")

                # --- the second save, refused; the server resumes during its wait --------
                picture, found, write = walk.look_for("2-1-exam", ["写报告"], walk.lowest)
                walk.click(walk.must(write, "button 写报告 found", picture))
                walk.step("2-2-tab1", ["诊断报告"], "page 诊断报告 of tab 编写报告")
                walk.step("2-3-sections", ["诊断意见", "断意见"], "section 诊断意见")
                picture, found, text = walk.look_for("2-4-text", ["1357"])
                walk.click(walk.must(text, "the first text is still in the section", picture))
                server.xdotool("key", "--delay", "60", "ctrl+End")
                server.xdotool("type", "--delay", "40", SECOND)
                picture, found, typed = walk.look_for("2-5-typed", ["9753"])
                walk.must(typed, "the second text shows in the section", picture)
                waiting = received_unread(port)
                walk.step("2-6-save", ["保存报告"], "button 保存报告", walk.lowest)
                reached = wait_for(lambda: received_unread(port) > waiting, 120)
                walk.must(reached, "the second save reached the stopped report server", run.output)
                os.kill(pid, signal.SIGCONT)
                stopped = None
                told_not_confirmed(walk, "2-7-told")
                # Known from the server's answer to the second save, not only from its silence.
                checks.check(run.printed("did not store the report of " + EXAM, 30),
                             "the workstation logs that the report server did not store the second save")

                # --- what stays ------------------------------------------------------------
                first_stored = wait_for(lambda: sqlite(database, stored), 60)
                checks.check(first_stored == FIRST, "the report server holds the first save's text (%r)" % first_stored)
                # Another examination opened, the row of EXAM is read where the worklist
                # showed it at first (not selected, and not in the record's pages).
                picture, found, other = walk.look_for("2-8-worklist", [OTHER], leftmost, seconds=30)
                walk.click(walk.must(other, "examination %s listed" % OTHER, picture))
                picture, found, row = walk.look_for("2-9-worklist", [EXAM], leftmost, seconds=30)
                checks.check(row and abs(row[0] - exam[0]) < 40,
                             "the examination the server refused stays on the worklist", picture)
                recovery = os.path.join(demo, "workstation", "data", "recovery")
                copies = [os.path.join(recovery, name) for name in os.listdir(recovery) if name.startswith(EXAM)] \
                    if os.path.isdir(recovery) else []
                checks.check(copies, "a recovery copy of %s is kept" % EXAM)
                checks.check(any((FIRST + SECOND).encode() in open(c, "rb").read() for c in copies),
                             "the recovery copy holds the text of the second save")
            finally:
                if stopped:
                    os.kill(stopped, signal.SIGCONT)
                checks.check(run.stop(), "the run command ends on SIGINT")
except RuntimeError as error:
    checks.check(False, str(error))
finally:
    shutil.rmtree(demo, ignore_errors=True)
sys.exit(checks.exit_code())
