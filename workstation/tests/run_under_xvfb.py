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
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from xvfb_screen import SystemRun, XServer, geometry, locate, ocr, seen, wait_for, word_boxes  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)
checks = {}
password = "Xvfb-demo-5"


# The server of the with block below.
def xdotool(*args):
    return server.xdotool(*args)


def shot(name):
    return server.capture(os.path.join(shots, name + ".png"))


def read(path, rect=None):
    """The text of rect (the whole screen when None) read at twice the size: a cut-out
    is one block of text; the whole screen is left to page analysis."""
    return ocr(path, rect, scale="200%", gray=False, languages="chi_sim+eng", psm="6" if rect else None)


def words(path, rect, languages="chi_sim+eng"):
    """The lines of text in rect of the screen picture, read at twice the size."""
    return word_boxes(path, rect, scale=2, languages=languages)


def pixels(path, rect):
    """The picture's pixels inside rect (x, y, width, height) as rows of (r, g, b)."""
    w, h = rect[2], rect[3]
    data = subprocess.run(["convert", path, "-crop", geometry(rect), "+repage", "-depth", "8", "rgb:-"],
                          stdout=subprocess.PIPE, check=True).stdout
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


def run_env(display):
    """The hand login: the demo password typed into the login box, no login file."""
    return dict(display.env, DEMO_PASSWORD=password, QUORVEL_LOGIN_FILE="none")


with XServer("1280x1024") as server, \
        SystemRun(source, build, run_env(server), os.path.join(shots, "run-output.txt")) as run:
    try:
        main = wait_for(lambda: xdotool("search", "--name", "Merevane"), 120)
        checks["main window"] = bool(main)
        # The splash box sits at the centre of the screen; it is clicked until the
        # login box comes (a click that lands before the box is painted is lost).
        # Slow builds (sanitizers) on a loaded machine take their time.
        def click_splash():
            shot("1-splash")
            xdotool("mousemove", "640", "512", "click", "1")
            return wait_for(lambda: xdotool("search", "--name", "用户登录"), 5)
        login = wait_for(click_splash, 120)
        checks["login box shown after the splash click"] = bool(login)
        if not login:
            raise RuntimeError("no login box")
        checks["login box read"], _ = seen(lambda: read(shot("2-login")), lambda t: "确定" in t or "用户" in t)
        xdotool("windowfocus", "--sync", login[0])
        xdotool("key", "Tab")
        xdotool("type", "--delay", "30", password)
        xdotool("key", "Return")
        checks["logged-in line"] = bool(run.printed("logged in as demo", 120))
        checks["status line read"], text = seen(lambda: read(shot("3-logged-in")),
                                                lambda t: "注册用户" in t and "demo" in t)
        checks["ocr"] = text[:400]

        # An examination of the worklist (in the left half of the window), then the tab
        # "观察图象" (in the tab row) with its images.
        window = server.window_rect("Merevane")
        if not window:
            raise RuntimeError("no main window")
        x, y, w, h = window
        exam = wait_for(lambda: locate(words(shot("5-worklist"), (x, y, w // 2, h)), "900000003"), 60)
        checks["worklist examination found"] = bool(exam)
        if not exam:
            raise RuntimeError("no worklist examination 900000003")
        xdotool("mousemove", str(exam[0]), str(exam[1]), "click", "1")
        # The caption of a tab not shown is read best by its first two characters.
        tab = wait_for(lambda: locate(words(shot("6-exam-chosen"), (x, y, w, 26), "chi_sim"), "观察"), 60)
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
            return path, image_share(upper, viewer), [image_share(lower, sq) for sq in squares[:4]], \
                (x + viewer[0], y + viewer[1], viewer[2] - viewer[0], viewer[3] - viewer[1])

        found = wait_for(lambda: (lambda r: r if r and r[1] > 0.01 and min(r[2][:2]) > 0.2 else None)(
            viewer_and_strip()), 120) or viewer_and_strip()
        if found:
            path, viewer_share, square_shares, viewer_rect = found
            checks["viewer shows the images"] = viewer_share > 0.01
            checks["strip shows two thumbnails"] = min(square_shares[:2]) > 0.2 and max(square_shares[2:]) < 0.01
            checks["viewer share"] = round(viewer_share, 4)
            checks["square shares"] = [round(v, 3) for v in square_shares]

            # The tab's caption in the tab row and the images' window/level texts
            # (white on black in the cells' corners) in the viewer, each read in its
            # own region from fresh pictures until it shows (the texts come with the
            # decoded images; other windows around them would mislead a whole-screen
            # read). The text read last is kept for the result either way.
            picture = os.path.join(shots, "7-tab3.png")
            caption_read, tabs = server.read_until(picture, (x, y, w, 26), lambda t: "观察图象" in t, scale="200%",
                                                   gray=False)
            texts_read, text = server.read_until(picture, viewer_rect, lambda t: "W:" in t or "L:" in t,
                                                 languages="eng", negate=True, psm="11")
            checks["tab 3 read"] = caption_read and texts_read
            checks["tab 3 ocr"] = (tabs + " | " + text)[:300]
        else:
            checks["strip found"] = False

        # SIGINT to the run command's process group must end every program in it.
        group = run.process.pid
        stopped = run.stop(60)

        def left_in_group():
            return subprocess.run(["ps", "-o", "pid=,cmd=", "-g", str(group)], stdout=subprocess.PIPE,
                                  text=True).stdout.strip()
        left = wait_for(lambda: left_in_group() == "", 30) and "" or left_in_group()
        checks["nothing left after SIGINT"] = stopped and left == ""
        checks["left"] = left

        # The wait box has no caller in the program yet: its own small tool shows it,
        # for as long as the check needs. The box is centred on the screen.
        wait_box = subprocess.Popen([os.path.join(build, "bin", "ShowWaitBox"), "600000"], env=server.env)
        try:
            checks["wait box read"], _ = seen(lambda: read(shot("4-wait-box"), (440, 412, 400, 200)),
                                              lambda t: "正在保存报告" in t)
        finally:
            wait_box.terminate()
            wait_box.wait(30)
    except RuntimeError as e:
        checks["failed at"] = str(e)

ok = "failed at" not in checks and all(
    v for k, v in checks.items() if k not in ("ocr", "left", "tab 3 ocr", "viewer share", "square shares"))
print("RESULT " + json.dumps(checks, ensure_ascii=False), flush=True)
sys.exit(0 if ok else 1)
