#!/usr/bin/python3
"""The run command end to end on a virtual screen: Xvfb, scripts/run on a fresh
DEMO_DIR with free ports and a hand login; xdotool clicks the splash box, types the
demo password into the login box and presses Enter; ImageMagick takes the screen at
each step and tesseract (chi_sim) reads the status line; SIGINT to the run
command's process group must leave none of its processes behind.

usage: run_under_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Prints "RESULT {json}"; exits 0 when every check held.
"""
import json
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
checks = {}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def free_display():
    for n in range(91, 200):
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
    path = os.path.join(shots, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=env, check=True)
    return path


def ocr(path, crop=None):
    big = path.replace(".png", "-x2.png")
    subprocess.run(["convert", path, *(["-crop", crop] if crop else []), "-resize", "200%", big], check=True)
    # A cut-out is one block of text; the whole screen is left to page analysis.
    return subprocess.run(["tesseract", big, "-", "-l", "chi_sim+eng", *(["--psm", "6"] if crop else [])],
                          stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout


run = None
demo = None
try:
    wait_for(lambda: os.path.exists("/tmp/.X11-unix/X" + display[1:]), 10)
    demo = tempfile.mkdtemp(prefix="run-demo-")
    password = "Xvfb-demo-5"
    run_env = dict(env, DEMO_DIR=demo, DEMO_PASSWORD=password, QUORVEL_LOGIN_FILE="none",
                   DUNMARK_PORT=str(free_port()), LOCAL_PEER_PORT=str(free_port()), BUILD_DIR=build)
    out_path = os.path.join(shots, "run-output.txt")
    out = open(out_path, "w")
    run = subprocess.Popen([os.path.join(source, "scripts", "run")], env=run_env, stdout=out,
                           stderr=subprocess.STDOUT, start_new_session=True,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

    main = wait_for(lambda: xdotool("search", "--name", "Merevane"), 120)
    checks["main window"] = bool(main)
    time.sleep(1.0)
    shot("1-splash")
    # The splash box sits at the centre of the screen.
    xdotool("mousemove", "640", "512", "click", "1")
    # Slow builds (sanitizers) on a loaded machine take their time.
    login = wait_for(lambda: xdotool("search", "--name", "用户登录"), 90)
    checks["login box shown after the splash click"] = bool(login)
    if not login:
        raise RuntimeError("no login box")
    time.sleep(0.8)
    text = ocr(shot("2-login"))
    checks["login box read"] = "确定" in text.replace(" ", "") or "用户" in text.replace(" ", "")
    xdotool("windowfocus", "--sync", login[0])
    xdotool("key", "Tab")
    xdotool("type", "--delay", "30", password)
    xdotool("key", "Return")
    logged = wait_for(lambda: "logged in as demo" in open(out_path).read(), 90)
    checks["logged-in line"] = bool(logged)
    time.sleep(0.8)
    text = ocr(shot("3-logged-in")).replace(" ", "")
    checks["status line read"] = "注册用户" in text and "demo" in text
    checks["ocr"] = text[:400]

    pgid = os.getpgid(run.pid)
    os.killpg(pgid, signal.SIGINT)
    try:
        run.wait(20)
    except subprocess.TimeoutExpired:
        pass
    time.sleep(0.5)
    left = subprocess.run(["ps", "-o", "pid=,cmd=", "-g", str(pgid)], stdout=subprocess.PIPE, text=True).stdout
    checks["nothing left after SIGINT"] = run.poll() is not None and left.strip() == ""
    checks["left"] = left.strip()

    # The wait box has no caller in the program yet: its own small tool shows it.
    wait_box = subprocess.Popen([os.path.join(build, "bin", "ShowWaitBox"), "4000"], env=env)
    time.sleep(1.5)
    # The box is centred on the screen.
    text = ocr(shot("4-wait-box"), "400x200+440+412").replace(" ", "")
    checks["wait box read"] = "正在保存报告" in text
    wait_box.wait(10)
except RuntimeError as e:
    checks["failed at"] = str(e)
finally:
    if run and run.poll() is None:
        os.killpg(os.getpgid(run.pid), signal.SIGTERM)
    xvfb.terminate()
    xvfb.wait()
    if demo:
        shutil.rmtree(demo, ignore_errors=True)

ok = "failed at" not in checks and all(v for k, v in checks.items() if k not in ("ocr", "left"))
print("RESULT " + json.dumps(checks, ensure_ascii=False), flush=True)
sys.exit(0 if ok else 1)
