#!/usr/bin/python3
"""The template library in the running system on a virtual screen: Xvfb, scripts/run
on a fresh DEMO_DIR with free ports and the demo user logged in by its login file
(device CT); xdotool clicks an examination of the worklist and "写报告" (which shows the tab
"编写报告"), the template root, the folder
"腹部" and, with the right button, the tree; ImageMagick takes the screen and
tesseract (chi_sim, word boxes) finds and reads the tree and the menu. SIGINT to the
run command's process group ends it.

usage: library_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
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
    for n in range(440, 540):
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


def words(path):
    """Lines of text tesseract finds in the main window's part of the screen picture
    (read at three times the size), each as a list of (token, left, top, right,
    bottom) in screen pixels: Chinese text comes as one token per word or character."""
    x, y, w, h = window_rect() or (0, 0, 1280, 1024)
    big = path.replace(".png", "-x3.png")
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-resize", "300%", big],
                   check=True)
    tsv = subprocess.run(["tesseract", big, "-", "-l", "chi_sim", "--psm", "11", "tsv"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    lines = {}
    for line in tsv.splitlines()[1:]:
        cells = line.split("\t")
        if len(cells) == 12 and cells[11].strip():
            left, top, width, height = (int(v) for v in cells[6:10])
            key = tuple(cells[1:5])
            lines.setdefault(key, []).append((cells[11].strip(), x + left / 3, y + top / 3, x + (left + width) / 3,
                                              y + (top + height) / 3))
    return list(lines.values())


def window_rect():
    """The workstation's main window on the screen (x, y, width, height)."""
    for wid in xdotool("search", "--name", "Merevane"):
        shell = dict(v.split("=", 1) for v in xdotool("getwindowgeometry", "--shell", wid) if "=" in v)
        if int(shell.get("WIDTH", "0")) > 300:
            return tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    return None


def locate(found, text, exact):
    """The centre of the tokens that spell text within one line (the whole line
    when exact) inside the main window, or None."""
    x, y, w, h = window_rect() or (0, 0, 10 ** 6, 10 ** 6)
    for line in found:
        tokens = [t for t in line if x <= t[1] and t[3] <= x + w and y <= t[2] and t[4] <= y + h]
        joined = ""
        owner = []
        for i, token in enumerate(tokens):
            joined += token[0]
            owner += [i] * len(token[0])
        at = joined.find(text)
        if at < 0 or (exact and joined != text):
            continue
        used = [tokens[i] for i in sorted(set(owner[at:at + len(text)]))]
        left = min(t[1] for t in used)
        right = max(t[3] for t in used)
        top = min(t[2] for t in used)
        bottom = max(t[4] for t in used)
        return int((left + right) / 2), int((top + bottom) / 2)
    return None


def find(found, *texts):
    for text in texts:
        at = locate(found, text, False)
        if at:
            return at
    return None


def find_lowest(found, text):
    """The match of text lowest in the window (the button row, not the tab "编写报告")."""
    matches = [at for at in (locate([line], text, False) for line in found) if at]
    return max(matches, key=lambda at: at[1]) if matches else None


def click(at, button="1"):
    xdotool("mousemove", str(at[0]), str(at[1]))
    time.sleep(0.2)
    xdotool("click", button)
    time.sleep(1.0)


run = None
demo = None
try:
    wait_for(lambda: os.path.exists("/tmp/.X11-unix/X" + display[1:]), 10)
    demo = tempfile.mkdtemp(prefix="library-run-")
    run_env = dict(env, DEMO_DIR=demo, DEMO_PASSWORD="Xvfb-library-7", DUNMARK_PORT=str(free_port()),
                   LOCAL_PEER_PORT=str(free_port()), BUILD_DIR=build)
    run_env.pop("QUORVEL_LOGIN_FILE", None)
    out_path = os.path.join(shots, "run-output.txt")
    out = open(out_path, "w")
    run = subprocess.Popen([os.path.join(source, "scripts", "run")], env=run_env, stdout=out,
                           stderr=subprocess.STDOUT, start_new_session=True,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    logged = wait_for(lambda: "logged in as demo" in open(out_path).read(), 400)
    checks["logged in"] = bool(logged)
    if not logged:
        raise RuntimeError("no login")
    time.sleep(1.5)

    # Tab 1 opens by writing a report: a worklist examination, then "写报告".
    exam = find(words(shot("run-1-logged-in")), "900000001")
    checks["worklist shown"] = bool(exam)
    if not exam:
        raise RuntimeError("no worklist examination")
    click(exam)
    time.sleep(1.0)
    write = find_lowest(words(shot("run-2-exam")), "写报告")
    checks["button 写报告 found"] = bool(write)
    if not write:
        raise RuntimeError("no button 写报告")
    click(write)
    time.sleep(1.0)
    found = words(shot("run-3-tab1"))
    root = find(found, "CT(", "计算机断层")
    checks["template root shown"] = bool(root)
    checks["standard-report root shown"] = bool(find(found, "标准报告模板库", "报告模板库"))
    if not root:
        raise RuntimeError("no template root")
    click(root)
    found = words(shot("run-4-opened"))
    folder = find(found, "腹部")
    # "颅" is often read as another glyph.
    checks["folders listed"] = bool(folder) and bool(find(found, "头颅", "头"))
    if not folder:
        raise RuntimeError("no folder 腹部")
    click(folder)
    found = words(shot("run-5-folder"))
    checks["templates listed"] = bool(find(found, "肝脏平扫", "脏平扫")) and bool(find(found, "胆囊", "胆"))
    click((folder[0], folder[1]), "3")
    found = words(shot("run-6-menu"))
    checks["menu read"] = bool(find(found, "新建模板", "建模板")) and bool(find(found, "添加节点", "加节点"))
    checks["words"] = " ".join("".join(t[0] for t in line) for line in found)[:600]
    xdotool("key", "Escape")
except RuntimeError as e:
    checks["failed at"] = str(e)
finally:
    if run and run.poll() is None:
        os.killpg(os.getpgid(run.pid), signal.SIGINT)
        try:
            run.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(os.getpgid(run.pid), signal.SIGKILL)
            run.wait()
    xvfb.terminate()
    xvfb.wait()
    if demo:
        shutil.rmtree(demo, ignore_errors=True)

ok = all(v for k, v in checks.items() if k != "words") and "failed at" not in checks
print("RESULT " + json.dumps(checks, ensure_ascii=False), flush=True)
sys.exit(0 if ok else 1)
