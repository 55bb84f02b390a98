#!/usr/bin/python3
"""Tab 2 in the running program: scripts/run on a fresh demo folder under Xvfb
(report server, local peer, Quorvel logged in as demo with device CT); xdotool
clicks the first worklist examination, "写报告" and the tab "报告排版"; the tab
switch lists the CT formats and opens the first, the two-page format the run
command made, whose variables show the open record (tesseract chi_sim reads the
patient's name); ticking "编辑报告格式" shows the property and parts frames with
the demo part. Then, in design mode:

- the name dialog of "新建" three times: a name confirmed by a click on "确定",
  the next one by Enter in the name box (after the click, "确定" had kept the
  keyboard), the last one cancelled by Escape; the format files written are read
  from the demo folder;
- the grid follows the chosen format: the demo format chosen in the list, its
  title clicked (the grid lists the title's properties), then the next format
  of the list chosen: the grid shows none of them any more.

SIGINT to the run command ends it.

usage: designer_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import (Checks, ScreenWalk, SystemRun, XServer, answered, locate, ocr, wait_for,  # noqa: E402
                         word_boxes)

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def read_back(checks, picture, table):
    """table: (name, (x, y, w, h), psm, words); each cut is kept as run-NAME.png."""
    for name, rect, psm, words in table:
        text = ocr(picture, rect, os.path.join(shots, "run-%s.png" % name), scale="200%", gray=False, psm=psm)
        print("%s: %s" % (name, text))
        checks.words(text, words, name, picture)


NAME_DIALOG = "新建报告格式文件"
GRID = (990, 330, 208, 300)  # the property grid below the parts frame


def shown(server, title):
    """The id of the visible window of that title, None when there is none."""
    windows = server.xdotool("search", "--onlyvisible", "--name", title)
    return windows[0] if windows else None


def geometry(server, window):
    shell = dict(v.split("=", 1) for v in server.xdotool("getwindowgeometry", "--shell", window) if "=" in v)
    return tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")) if "WIDTH" in shell else None


def name_dialog(checks, server, data):
    """"新建" and its name dialog: a click on 确定, then Enter, then Escape."""
    walk = ScreenWalk(server, shots, checks, "Merevane")

    def new_format(step, name, finish):
        picture, _, new = walk.look_for("run-%s-new" % step, ["新建"])
        walk.click(walk.must(new, "button 新建", picture))
        dialog = wait_for(lambda: shown(server, NAME_DIALOG), 60)
        walk.must(dialog, "新建 opens the name dialog (%s)" % step, picture)
        # No window manager gives the dialog the keyboard here: the test does.
        server.xdotool("windowfocus", "--sync", dialog)
        server.xdotool("type", "--delay", "40", name)
        rect = geometry(server, dialog)
        print("name dialog at %s" % (rect,))
        picture = None
        # Tesseract reads a line at one scale and misses it at another.
        def read(where, text, languages="chi_sim"):
            for scale in (2, 3, 4):
                at = locate(word_boxes(picture, where, scale=scale, languages=languages), text)
                if at:
                    return at
            return None
        for _ in checks.attempts():
            picture = walk.shot("run-%s-typed" % step)
            checks.check(read(rect, name, "chi_sim+eng"), "%s is typed into the name dialog" % name, picture)
        if finish == "mouse":
            x, y, w, h = rect
            ok = read((x, y + h // 2, w, h - h // 2), "确定")
            walk.click(walk.must(ok, "确定 in the name dialog", picture))
        else:
            server.xdotool("key", finish)
        checks.check(wait_for(lambda: not shown(server, NAME_DIALOG), 30), "the name dialog closes (%s)" % step)
        walk.shot("run-%s-closed" % step)

    def written(name):
        return os.path.isfile(os.path.join(data, "CT", name + ".rep"))

    new_format("name-mouse", "FmtMouse", "mouse")
    checks.check(wait_for(lambda: written("FmtMouse"), 30), "确定 clicked wrote FmtMouse.rep")
    new_format("name-enter", "FmtEnter", "Return")
    checks.check(wait_for(lambda: written("FmtEnter"), 30), "Enter after a clicked 确定 wrote FmtEnter.rep")
    new_format("name-escape", "FmtEscape", "Escape")
    # A file Escape wrote would be there by the time the workstation answers.
    checks.check(answered(server, server.main_window("Merevane")), "the workstation answers after Escape")
    checks.check(not written("FmtEscape"), "Escape wrote no FmtEscape.rep")


def settled(server):
    """Once the workstation has handled every click and key sent before and the
    screen has since stayed the same a moment (what they made it paint is painted)."""
    server.settle(program=server.main_window("Merevane"))


def grid_follows_the_format(checks, server):
    """The demo format chosen, its title clicked, then the next format chosen."""
    walk = ScreenWalk(server, shots, checks, "Merevane")

    def choose(step, downs):
        # The list's popup takes the keys: its first entry, then downs entries further.
        server.xdotool("mousemove", "185", "53", "click", "1")
        settled(server)
        server.xdotool("key", "Home", *(["Down"] * downs), "Return")
        settled(server)
        return walk.shot("run-%s" % step)

    picture = choose("grid-1-demo-format", 0)
    found = word_boxes(picture, (183, 104, 611, 168))
    title = locate(found, "报告单") or locate(found, "扫描")
    walk.click(walk.must(title, "the demo format's title", picture))
    for _ in checks.attempts():
        picture = walk.shot("run-grid-2-title")
        read = ocr(picture, GRID, os.path.join(shots, "run-grid-2-rows.png"), scale="200%", gray=False)
        print("grid of the title: %s" % read)
        checks.words(read, ["边框", "文字"], "the grid of the title", picture)
    picture = choose("grid-3-other-format", 1)
    for _ in checks.attempts(20):
        picture = walk.shot("run-grid-3-other-format")
        format_list = ocr(picture, (110, 43, 150, 20), os.path.join(shots, "run-grid-3-list.png"), scale="200%",
                          gray=False, psm="7")
        checks.check(format_list and "CT增强" not in format_list,
                     "another format chosen in the list (%s)" % format_list, picture)
        read = ocr(picture, GRID, os.path.join(shots, "run-grid-3-rows.png"), scale="200%", gray=False)
        print("grid after the other format: %s" % read)
        checks.check("边框" not in read and "文字" not in read,
                     "the grid shows nothing of the format left (%s)" % read, picture)


checks = Checks()
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, server.env, os.path.join(shots, "run-output.txt")) as run:
    xdotool = server.xdotool
    try:
        if not run.printed("logged in as demo (device CT)", 240):
            raise RuntimeError("no login as demo with device CT")
        data = os.path.join(run.demo, "workstation", "data", "format")
        for made in ("CT/CT增强报告.rep", "part/签名栏.dat"):
            checks.check(os.path.isfile(os.path.join(data, made)), "the run command wrote %s" % made)
        window = wait_for(lambda: xdotool("search", "--name", "Merevane"), 120)
        if not window:
            raise RuntimeError("no main window")
        # Each click waits until the workstation has handled the one before and
        # painted what it made; the pictures read are taken again until they show.
        settled(server)
        # At its design size (622 x 630, at 0,0): the first examination of "待写报告", then "写报告".
        xdotool("mousemove", "177", "88", "click", "1")
        settled(server)
        xdotool("mousemove", "273", "549", "click", "1")
        settled(server)
        xdotool("windowsize", window[0], "1200", "960")
        settled(server)
        xdotool("mousemove", "180", "12", "click", "1")  # the tab "报告排版"
        settled(server)
        for _ in checks.attempts():
            picture = server.capture(os.path.join(shots, "run-format-tab.png"))
            read_back(checks, picture, [("document", (183, 104, 611, 168), "6", ["CT增强扫描报告单", "张伟"]),
                                        ("format-list", (110, 43, 150, 20), "7", ["CT增强报告"])])
        xdotool("mousemove", "1015", "55", "click", "1")  # "编辑报告格式"
        settled(server)
        for _ in checks.attempts():
            picture = server.capture(os.path.join(shots, "run-design.png"))
            read_back(checks, picture, [("design-column", (990, 31, 208, 290), "6",
                                         ["编辑报告格式", "部件库", "报告属性页"]),
                                        ("design-part", (1008, 141, 150, 20), "7", ["签名栏"])])
        name_dialog(checks, server, data)
        grid_follows_the_format(checks, server)
    except RuntimeError as error:
        checks.fail("walk stopped: %s" % error)
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
sys.exit(checks.exit_code())
