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
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, XServer, ocr  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


def read_back(checks, picture, table):
    """table: (name, (x, y, w, h), psm, words); each cut is kept as run-NAME.png."""
    for name, rect, psm, words in table:
        text = ocr(picture, rect, os.path.join(shots, "run-%s.png" % name), scale="200%", gray=False, psm=psm)
        print("%s: %s" % (name, text))
        checks.words(text, words, name, picture)


checks = Checks()
run = None
demo = None
with checks.guard(), XServer("1280x1024") as server:
    def xdotool(*args):
        return subprocess.run(["xdotool", *args], env=server.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.split()

    try:
        demo = tempfile.mkdtemp(prefix="designer-run-")
        # scripts/run picks its own platform from the display it finds.
        run_env = dict(server.env, DEMO_DIR=demo, DUNMARK_PORT=str(free_port()), LOCAL_PEER_PORT=str(free_port()),
                       BUILD_DIR=build)
        run_env.pop("QT_QPA_PLATFORM")
        out_path = os.path.join(shots, "run-output.txt")
        out = open(out_path, "w")
        run = subprocess.Popen([os.path.join(source, "scripts", "run")], env=run_env, stdout=out,
                               stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_for(lambda: "logged in as demo (device CT)" in open(out_path).read(), 240):
            raise RuntimeError("no login as demo with device CT")
        data = os.path.join(demo, "workstation", "data", "format")
        for made in ("CT/CT增强报告.rep", "part/签名栏.dat"):
            checks.check(os.path.isfile(os.path.join(data, made)), "the run command wrote %s" % made)
        time.sleep(1.5)
        window = xdotool("search", "--name", "Merevane")
        if not window:
            raise RuntimeError("no main window")
        # At its design size (622 x 630, at 0,0): the first examination of "待写报告", then "写报告".
        xdotool("mousemove", "177", "88", "click", "1")
        time.sleep(2.5)
        xdotool("mousemove", "275", "589", "click", "1")
        time.sleep(2.5)
        xdotool("windowsize", window[0], "1200", "960")
        time.sleep(1.5)
        xdotool("mousemove", "180", "12", "click", "1")  # the tab "报告排版"
        time.sleep(3.0)
        picture = server.capture(os.path.join(shots, "run-format-tab.png"))
        read_back(checks, picture, [("document", (183, 104, 611, 168), "6", ["CT增强扫描报告单", "张伟"]),
                                    ("format-list", (110, 43, 150, 20), "7", ["CT增强报告"])])
        xdotool("mousemove", "1015", "55", "click", "1")  # "编辑报告格式"
        time.sleep(2.0)
        picture = server.capture(os.path.join(shots, "run-design.png"))
        read_back(checks, picture, [("design-column", (998, 31, 200, 290), "6", ["编辑报告格式", "部件库", "报告属性页"]),
                                    ("design-part", (1008, 141, 150, 20), "7", ["签名栏"])])
    finally:
        if run and run.poll() is None:
            os.killpg(os.getpgid(run.pid), signal.SIGINT)
            try:
                run.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(os.getpgid(run.pid), signal.SIGKILL)
                run.wait()
                checks.fail("the run command did not end on SIGINT")
        if demo:
            shutil.rmtree(demo, ignore_errors=True)
sys.exit(checks.exit_code())
