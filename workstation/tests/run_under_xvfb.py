#!/usr/bin/python3
"""The run command end to end on a virtual screen: Xvfb, scripts/run on a fresh
DEMO_DIR with free ports and a hand login; xdotool clicks the splash box, types the
demo password into the login box and presses Enter; ImageMagick takes the screen at
each step and tesseract (chi_sim) reads the status line; then the worklist's
examination 900000003 (a CT study of two images) is clicked and the tab "观察图象":
its images must be drawn in the viewer, their thumbnails in the strip below it, and
the window/level text and the tab caption read; SIGINT to the run command's process
group must leave none of its processes behind.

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


def words(path, rect, lang="chi_sim+eng"):
    """The text tesseract finds in rect (x, y, width, height) of the screen picture,
    read at twice the size, as (token, left, top, right, bottom) in screen pixels,
    line by line."""
    x, y, w, h = rect
    big = path.replace(".png", "-x2.png")
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-resize", "200%", big],
                   check=True)
    tsv = subprocess.run(["tesseract", big, "-", "-l", lang, "--psm", "11", "tsv"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    lines = {}
    for line in tsv.splitlines()[1:]:
        cells = line.split("\t")
        if len(cells) == 12 and cells[11].strip():
            left, top, width, height = (int(v) for v in cells[6:10])
            lines.setdefault(tuple(cells[1:5]), []).append(
                (cells[11].strip(), x + left / 2, y + top / 2, x + (left + width) / 2, y + (top + height) / 2))
    return list(lines.values())


def find(found, text):
    """The centre of the tokens of one line that spell text, or None."""
    for line in found:
        joined, owner = "", []
        for i, token in enumerate(line):
            joined += token[0]
            owner += [i] * len(token[0])
        at = joined.find(text)
        if at >= 0:
            used = [line[i] for i in sorted(set(owner[at:at + len(text)]))]
            return (int((min(t[1] for t in used) + max(t[3] for t in used)) / 2),
                    int((min(t[2] for t in used) + max(t[4] for t in used)) / 2))
    return None


def window_rect():
    """The main window on the screen (x, y, width, height), or None."""
    for wid in xdotool("search", "--name", "Merevane"):
        shell = dict(v.split("=", 1) for v in xdotool("getwindowgeometry", "--shell", wid) if "=" in v)
        if int(shell.get("WIDTH", "0")) > 300:
            return tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    return None


def pixels(path, rect):
    """The picture's pixels inside rect (x, y, width, height) as rows of (r, g, b)."""
    x, y, w, h = rect
    data = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                           "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return [[tuple(data[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def is_frame(p):
    """A square's outline: white, or blue inside the selection block."""
    return p == (255, 255, 255) or p == (0, 0, 255)


def strip_squares(rows):
    """The thumbnail strip in the lower part of the window: its squares' interiors
    as (left, top, right, bottom) in the rows' own coordinates, found by the top
    and bottom outlines that run across most of the width. [] when not found."""
    width = len(rows[0])
    outline = [sum(is_frame(p) for p in row) > width * 0.6 for row in rows]
    bottom = max((y for y, o in enumerate(outline) if o), default=None)
    if bottom is None:
        return []
    top = bottom
    while top > 0 and outline[top - 1]:
        top -= 1
    while top > 0 and not outline[top - 1]:
        top -= 1
    top -= 1
    while top > 0 and outline[top - 1]:
        top -= 1
    if top <= 0 or bottom - top < 10:
        return []
    squares, x = [], 0
    row = rows[top]
    while x < width:
        if is_frame(row[x]):
            start = x
            while x < width and is_frame(row[x]):
                x += 1
            if x - start > 10:
                squares.append((start + 1, top + 1, x - 2, bottom - 1))
        x += 1
    return squares


def image_share(rows, rect):
    """The share of pixels in rect that are neither near black nor pure white: a
    picture's grey levels, not text, outlines or the black background."""
    left, top, right, bottom = rect
    inside = [p for row in rows[top:bottom + 1] for p in row[left:right + 1]]
    grey = sum(1 for p in inside if 40 < sum(p) / 3 < 250)
    return grey / max(1, len(inside))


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

    # An examination of the worklist (in the left half of the window), then the tab
    # "观察图象" (in the tab row) with its images.
    x, y, w, h = window_rect()
    exam = find(words(shot("5-worklist"), (x, y, w // 2, h)), "900000003")
    checks["worklist examination found"] = bool(exam)
    if not exam:
        raise RuntimeError("no worklist examination 900000003")
    xdotool("mousemove", str(exam[0]), str(exam[1]), "click", "1")
    time.sleep(1.0)
    # The caption of a tab not shown is read best by its first two characters.
    tab = find(words(shot("6-exam-chosen"), (x, y, w, 26), "chi_sim"), "观察")
    checks["tab 观察图象 found"] = bool(tab)
    if not tab:
        raise RuntimeError("no tab 观察图象")
    xdotool("mousemove", str(tab[0]), str(tab[1]), "click", "1")

    def viewer_and_strip():
        path = shot("7-tab3")
        # The lower part of the window holds the strip; the viewer lies above it.
        lower = pixels(path, (x, y + h // 2, w, h - h // 2))
        squares = strip_squares(lower)
        if len(squares) < 3:
            return None
        top = squares[0][1] + h // 2
        viewer = (6, 40, w - 40, top - 20)  # inside the tab, left of the page strip
        upper = pixels(path, (x, y, w, top))
        return path, image_share(upper, viewer), [image_share(lower, sq) for sq in squares[:4]]

    found = wait_for(lambda: (lambda r: r if r and r[1] > 0.01 and min(r[2][:2]) > 0.2 else None)(
        viewer_and_strip()), 60) or viewer_and_strip()
    if found:
        path, viewer_share, square_shares = found
        checks["viewer shows the images"] = viewer_share > 0.01
        checks["strip shows two thumbnails"] = min(square_shares[:2]) > 0.2 and max(square_shares[2:]) < 0.01
        checks["viewer share"] = round(viewer_share, 4)
        checks["square shares"] = [round(v, 3) for v in square_shares]
        text = ocr(path).replace(" ", "")
        tabs = ocr(path, "%dx%d+%d+%d" % (w, 26, x, y)).replace(" ", "")
        checks["tab 3 read"] = "观察图象" in tabs and ("W:" in text or "L:" in text)
        checks["tab 3 ocr"] = (tabs + " | " + text)[:300]
    else:
        checks["strip found"] = False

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

ok = "failed at" not in checks and all(
    v for k, v in checks.items() if k not in ("ocr", "left", "tab 3 ocr", "viewer share", "square shares"))
print("RESULT " + json.dumps(checks, ensure_ascii=False), flush=True)
sys.exit(0 if ok else 1)
