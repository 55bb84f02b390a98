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

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def free_display():
    for n in range(450, 550):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


display = ":%d" % free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.split()


def shot(name):
    path = os.path.join(shots, "run-%s.png" % name)
    subprocess.run(["import", "-window", "root", path], env=env, check=True)
    return path


def ocr(path, crop, name, psm="6"):
    cut = os.path.join(shots, "run-%s.png" % name)
    subprocess.run(["convert", path, "-crop", crop, "-resize", "200%", cut], check=True)
    out = subprocess.run(["tesseract", cut, "-", "-l", "chi_sim", "--psm", psm], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "".join(out.split())


failures = []
run = None
demo = None
try:
    wait_for(lambda: os.path.exists("/tmp/.X11-unix/X" + display[1:]), 10)
    demo = tempfile.mkdtemp(prefix="designer-run-")
    run_env = dict(env, DEMO_DIR=demo, DUNMARK_PORT=str(free_port()), LOCAL_PEER_PORT=str(free_port()),
                   BUILD_DIR=build)
    out_path = os.path.join(shots, "run-output.txt")
    out = open(out_path, "w")
    run = subprocess.Popen([os.path.join(source, "scripts", "run")], env=run_env, stdout=out,
                           stderr=subprocess.STDOUT, start_new_session=True)
    if not wait_for(lambda: "logged in as demo (device CT)" in open(out_path).read(), 240):
        raise RuntimeError("no login as demo with device CT")
    data = os.path.join(demo, "workstation", "data", "format")
    for made in ("CT/CT增强报告.rep", "part/签名栏.dat"):
        if not os.path.isfile(os.path.join(data, made)):
            failures.append("the run command did not write %s" % made)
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
    picture = shot("format-tab")
    checks = [
        ("document", "611x168+183+104", "6", ["CT增强扫描报告单", "张伟"]),
        ("format-list", "150x20+110+43", "7", ["CT增强报告"]),
    ]
    for name, crop, psm, words in checks:
        text = ocr(picture, crop, name, psm)
        print("%s: %s" % (name, text))
        failures += ["%s does not show %s" % (name, w) for w in words if w not in text]
    xdotool("mousemove", "1015", "55", "click", "1")  # "编辑报告格式"
    time.sleep(2.0)
    picture = shot("design")
    for name, crop, psm, words in [("design-column", "200x290+998+31", "6", ["编辑报告格式", "部件库", "报告属性页"]),
                                   ("design-part", "150x20+1008+141", "7", ["签名栏"])]:
        text = ocr(picture, crop, name, psm)
        print("%s: %s" % (name, text))
        failures += ["%s does not show %s" % (name, w) for w in words if w not in text]
except RuntimeError as error:
    failures.append(str(error))
finally:
    if run and run.poll() is None:
        os.killpg(os.getpgid(run.pid), signal.SIGINT)
        try:
            run.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(os.getpgid(run.pid), signal.SIGKILL)
            run.wait()
            failures.append("the run command did not end on SIGINT")
    xvfb.terminate()
    xvfb.wait()
    if demo:
        shutil.rmtree(demo, ignore_errors=True)

print("FAILURES:", failures if failures else "none")
sys.exit(1 if failures else 0)
