#!/usr/bin/python3
"""Boxes and dialogs of the running workstation open over its main window, and
the text tool's sheet answers the mouse: Xvfb, scripts/run on a fresh DEMO_DIR
with free ports and a hand login. The main window is moved to (620, 360), away
from the middle of the screen, before the splash box is clicked; then each of
these is opened as a user opens it, and must lie centred on the main window:

- the login box (the demo password typed, Enter);
- the text tool's sheet "Properties" on the tab "观察图象" (a right click on the
  image brings the tool palette, "文本" on it, a click on the image). While it is
  open no pointer grab is held; its field is clicked, a word typed and "确定"
  clicked: the sheet closes, no grab outlives it, the text is drawn on the image
  where the click was, and the next click, on the tab "报告管理", changes the tab;
- the hint of "加入当前报告项" with no template chosen (the tab "编写报告" opened
  by "写报告" on the examination, its page "诊断报告");
- the question before the standard report "肝脏正常" replaces typed text (answered 否);
- the template editor of "肝脏平扫" ("编辑模板");
- the question when the main window is closed with a report being written
  (answered 否: the program goes on).

ImageMagick takes the screen, tesseract (chi_sim, word boxes) finds what to
click, xdotool clicks and reads the windows' places. SIGINT to the run command's
process group ends it.

usage: dialogs_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from xvfb_screen import (Checks, Picture, ScreenWalk, SystemRun, XServer, answered, ask_to_close,  # noqa: E402
                         hand_click, locate, pointer_grabbed, wait_for, word_boxes)

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)
PASSWORD = "Xvfb-dialogs-3"
MAIN_AT = (620, 360)
WORD = "Qx47"


def shown_windows(server):
    """The visible named windows: {id: name}."""
    return {w: " ".join(server.xdotool("getwindowname", w))
            for w in server.xdotool("search", "--onlyvisible", "--name", ".")}


def centre(rect):
    x, y, w, h = rect
    return (x + w / 2, y + h / 2)


checks = Checks()
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, dict(server.env, DEMO_PASSWORD=PASSWORD, QUORVEL_LOGIN_FILE="none"),
                  os.path.join(shots, "run-output.txt")) as run:
    walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
    look_for, must, click, step = walk.look_for, walk.must, walk.click, walk.step

    def xdotool(*args):
        return server.xdotool(*args)

    def new_window(known, name, seconds=60):
        """The first window that shows besides those known: (id, its geometry)."""
        def opened():
            for window, title in shown_windows(server).items():
                if window not in known and (name is None or name in title):
                    geometry = server.window_geometry(window)
                    if geometry:
                        return window, geometry
            return None
        found = wait_for(opened, seconds)
        checks.check(bool(found), "%s opens" % name)
        if not found:
            raise RuntimeError("no window %s" % name)
        return found

    def over_main(what, geometry):
        """The window's centre on the main window's centre (a pixel's rounding apart)."""
        main = walk.window_rect()
        (cx, cy), (mx, my) = centre(geometry), centre(main)
        checks.check(abs(cx - mx) <= 3 and abs(cy - my) <= 3,
                     "%s %s opens centred on the main window %s" % (what, geometry, main))

    try:
        main_id = wait_for(lambda: server.main_window("Merevane"), 200)
        if not main_id:
            raise RuntimeError("no main window")
        xdotool("windowmove", main_id, *map(str, MAIN_AT))
        moved = wait_for(lambda: (walk.window_rect() or (0, 0))[:2] == MAIN_AT, 30)
        checks.check(moved, "the main window moved to %s: %s" % (MAIN_AT, walk.window_rect()))

        # The splash box sits at the middle of the screen; it is clicked until the
        # login box comes (a click that lands before the box is painted is lost).
        def click_splash():
            walk.shot("dialogs-1-splash")
            xdotool("mousemove", "640", "512", "click", "1")
            return wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "用户登录"), 5)
        login = wait_for(click_splash, 120)
        if not login:
            raise RuntimeError("no login box")
        over_main("the login box", server.window_geometry(login[0]))
        xdotool("windowfocus", "--sync", login[0])
        xdotool("key", "Tab")
        xdotool("type", "--delay", "30", PASSWORD)
        xdotool("key", "Return")
        run.logged_in(checks)


        # The text tool on the image tab: the palette by a right click on the image.
        picture, found, exam = look_for("dialogs-2-worklist", ["900000003"])
        click(must(exam, "examination 900000003 listed", picture))
        step("dialogs-3-exam", ["观察图象", "观察"], "tab 观察图象", walk.tab, again=lambda: click(exam))
        x, y, w, h = walk.window_rect()
        # The first cell (upper left of the viewer) shows the first image: its middle.
        image_at = (x + w * 21 // 100, y + h * 21 // 100)

        def image_shown():
            pixels = Picture(walk.shot("dialogs-4-images"))
            return pixels.count((image_at[0] - 30, image_at[1] - 30, 60, 60), lambda p: 60 < sum(p) // 3 < 240) > 900
        checks.check(wait_for(image_shown, 120), "the first image shows in the viewer")
        click(image_at, "3")
        step("dialogs-5-palette", ["文本"], "文本 on the tool palette")
        # The tool chosen and the palette gone: the workstation handled the click.
        checks.check(answered(server, main_id), "the workstation answers after 文本 was clicked")
        # The text goes where the click is: right of and below the point.
        text_box = (image_at[0], image_at[1], 60, 24)
        before = Picture(walk.shot("dialogs-6-text-tool"))
        known = shown_windows(server)
        hand_click(server, image_at)
        sheet_id, sheet = new_window(known, "Properties")
        over_main("the text sheet", sheet)
        checks.check(not pointer_grabbed(server), "no pointer grab is held while the sheet is open")
        png = walk.shot("dialogs-7-sheet")
        found = word_boxes(png, sheet)
        colour_button = locate(found, "选择文字色彩") or locate(found, "文字色彩") or locate(found, "色彩")
        must(colour_button, "the colour button on the sheet", png)
        # The field: the pure white box above the colour button.
        pixels, field, run_length = Picture(png), None, 0
        for row in range(colour_button[1] - 8, sheet[1], -1):
            run_length = run_length + 1 if pixels.pixel(colour_button[0], row) == (255, 255, 255) else 0
            if run_length == 8:
                field = (colour_button[0], row + 4)
                break
        must(field, "the text field on the sheet", png)
        hand_click(server, field)
        # No window manager gives the clicked window the keyboard here: the test does.
        xdotool("windowfocus", "--sync", sheet_id)
        xdotool("type", "--delay", "60", WORD)
        ok = None
        for scale in (3, 2, 4):
            below = (sheet[0], colour_button[1] + 12, sheet[2], sheet[1] + sheet[3] - colour_button[1] - 12)
            ok = locate(word_boxes(png, below, scale=scale), "确定")
            if ok:
                break
        hand_click(server, must(ok, "确定 on the sheet", png))
        closed = wait_for(lambda: sheet_id not in shown_windows(server), 30)
        checks.check(closed, "确定 closes the sheet")
        # Whatever the click made the workstation do, it has done once it answers.
        checks.check(answered(server, main_id), "the workstation answers after the sheet closed")
        checks.check(not [t for t in shown_windows(server).values() if t == "Properties"], "no other sheet opened")
        checks.check(not pointer_grabbed(server), "no pointer grab outlives the sheet")
        for _ in checks.attempts(30):
            after = Picture(walk.shot("dialogs-8-text"))
            darkened = sum(1 for px in range(text_box[0], text_box[0] + text_box[2])
                           for py in range(text_box[1], text_box[1] + text_box[3])
                           if max(after.pixel(px, py)) < 40 and max(before.pixel(px, py)) >= 40)
            checks.check(darkened > 25, "the typed text shows on the image (%d pixels turned black)" % darkened,
                         after.png)

        # The next click, on the tab row, changes the tab.
        step("dialogs-9-after-text", ["报告管理"], "tab 报告管理", walk.tab)
        picture, found, exam = look_for("dialogs-10-worklist", ["900000003"])
        checks.check(exam, "the click on 报告管理 shows the worklist", picture)

        # The report written: "写报告" on the examination, then its page "诊断报告".
        click(must(exam, "examination 900000003 listed", picture))
        step("dialogs-11-exam", ["写报告"], "button 写报告", walk.lowest)
        step("dialogs-12-writing", ["诊断报告"], "page 诊断报告")
        known = shown_windows(server)
        step("dialogs-13-sections", ["加入当前报告项", "当前报告项"], "button 加入当前报告项")
        box_id, box = new_window(known, "Merevane")
        over_main("the hint of 加入当前报告项", box)
        xdotool("windowfocus", "--sync", box_id)
        xdotool("key", "Return")
        checks.check(wait_for(lambda: box_id not in shown_windows(server), 30), "the hint closes")

        # Text typed into the section shown, then the standard report.
        picture, found, section = look_for("dialogs-14-hint-closed", ["检查所见"])
        must(section, "section 检查所见", picture)
        click((section[0] + 60, section[1] + 120))
        xdotool("windowfocus", "--sync", main_id)
        xdotool("type", "--delay", "30", "abc")
        step("dialogs-15-typed", ["标准报告模板库", "标准报告"], "the standard-report library")
        known = shown_windows(server)
        step("dialogs-16-library", ["肝脏正常", "脏正常"], "standard report 肝脏正常")
        box_id, box = new_window(known, "Merevane")
        over_main("the question before the standard report", box)
        xdotool("windowfocus", "--sync", box_id)
        xdotool("key", "Return")  # 否, the default
        checks.check(wait_for(lambda: box_id not in shown_windows(server), 30), "the question closes")

        # The template editor of a template.
        step("dialogs-17-kept", ["CT(计算机断层扫描)", "计算机断层"], "the template library")
        step("dialogs-18-templates", ["腹部"], "folder 腹部")
        step("dialogs-19-folder", ["肝脏平扫", "脏平扫"], "template 肝脏平扫")
        known = shown_windows(server)
        step("dialogs-20-template", ["编辑模板"], "button 编辑模板")
        editor_id, editor = new_window(known, "编辑模板代码")
        over_main("the template editor", editor)
        walk.shot("dialogs-21-editor")
        ask_to_close(server, editor_id)
        checks.check(wait_for(lambda: editor_id not in shown_windows(server), 30), "the editor closes")

        # Closing the main window while the report is written asks first.
        known = shown_windows(server)
        ask_to_close(server, main_id)
        box_id, box = new_window(known, "Merevane")
        walk.shot("dialogs-22-close-question")
        over_main("the question on closing", box)
        xdotool("windowfocus", "--sync", box_id)
        xdotool("key", "Return")  # 否, the default
        checks.check(wait_for(lambda: box_id not in shown_windows(server), 30), "the question closes")
        # Had 否 closed the program, its window would be gone before it answers.
        checks.check(answered(server, main_id), "the workstation answers after 否")
        checks.check(run.process.poll() is None and main_id in shown_windows(server),
                     "the workstation goes on after 否")
    except RuntimeError as error:
        checks.fail("walk stopped: %s" % error)
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
sys.exit(checks.exit_code())
