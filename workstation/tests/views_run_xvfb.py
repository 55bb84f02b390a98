#!/usr/bin/python3
"""What a physician sees around two logins, in the running program: Xvfb,
scripts/run on a demo folder prepared beforehand with a user of the MR group whose
name has 15 characters, and a series of study 900000003 that holds a JPEG-LS, a
JPEG 2000, a deflated and a broken JPEG image (loading/tests/unshown_pictures.py,
the deflated one made by dcmconv +td). Logged in as demo (device CT):

- tab "观察图象" of examination 900000003; the page strip is taken, the palette's
  view mode "序列" chosen and then "检查" again: every cell of the page strip shows
  as before (none under the viewer);
- the series of the four chosen in the series list: each thumbnail reads why its
  picture is not shown, and the deflated image's cell says so in the viewer;
- "写报告", tab "报告排版", "编辑报告格式", the format's title clicked: the property
  grid lists its properties.

Then "用户登记" and the login of the MR user: the status line, at the window's
design size, reads the user's whole name on its line and the device and date
whole; examination 900000002, "写报告", tab "报告排版": the format list is empty
(the MR group has no formats) and so is the grid.

Tesseract's readings are matched with a misread glyph forgiven (reads_as); the
page strip is compared by its pixels. SIGINT to the run command ends it.

usage: views_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import datetime
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from xvfb_screen import (Checks, Picture, ScreenWalk, SystemRun, XServer, ocr, reads_as, wait_for,  # noqa: E402
                         word_boxes)

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)
PASSWORD = "Xvfb-views-4"
MR_USER = "radiologist0715"  # 15 characters
UID_ROOT = "2.25.2481903651743052161183115264"
SAMPLES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
DESIGN_SIZE = (622, 630)
LARGE_SIZE = (1200, 960)
# The series of the four, in instance order, and what each thumbnail says.
UNSHOWN = [("jpeg_ls", ["JPEG-LS", "无法显示"]), ("jpeg_2000", ["JPEG2000", "无法显示"]),
           ("deflated", ["Deflate", "无法显示"]), ("broken_jpeg", ["JPEG", "解码失败"])]


def prepare(demo):
    """The demo folder, the MR user and the series of the four in study 301."""
    env = dict(os.environ, DEMO_PASSWORD=PASSWORD, BUILD_DIR=build, QT_QPA_PLATFORM="offscreen")
    subprocess.run([os.path.join(source, "scripts", "prepare-demo"), demo], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "bin", "DunmarkUsers"), os.path.join(demo, "user.config"), MR_USER, "rad15",
                    "放射科", "MR", "MR"], input=PASSWORD + "\n", text=True, check=True, stdout=subprocess.DEVNULL)
    fixtures = os.path.join(demo, "fixtures")
    subprocess.run(["/usr/bin/python3", os.path.join(source, "viewer", "image", "loading", "tests",
                                                     "unshown_pictures.py"), fixtures], check=True)
    database = sqlite3.connect(os.path.join(demo, "server.mdb"))
    ssid = database.execute("SELECT ssid FROM studykey WHERE StudyUID = ?", (UID_ROOT + ".301",)).fetchone()[0]
    database.close()
    for number, (name, _) in enumerate(UNSHOWN, 3):
        target = os.path.join(demo, "image", str(ssid), "%s.%d" % (UID_ROOT, 310 + number))
        source_file = os.path.join(fixtures, name + ".dcm")
        if name == "deflated":  # its identifiers set before its data set is deflated
            source_file = os.path.join(fixtures, "deflated-source.dcm")
            shutil.copy(os.path.join(SAMPLES, "CT_small.dcm"), source_file)
        shutil.copy(source_file, target)
        subprocess.run(["dcmodify", "-nb", "-q", "-i", "(0020,000D)=%s.301" % UID_ROOT,
                        "-i", "(0020,000E)=%s.305" % UID_ROOT, "-i", "(0008,0018)=%s.%d" % (UID_ROOT, 310 + number),
                        "-i", "(0020,0013)=%d" % number, target], check=True)
        if name == "deflated":
            subprocess.run(["dcmconv", "-q", "+td", target, target + ".deflated"], check=True)
            os.replace(target + ".deflated", target)


def bluish(rgb):
    """A pixel of the page strip's cells and background (the viewer and the window
    around it are grey, black, white or red)."""
    return rgb[2] > rgb[0] + 4


def squares(picture, rect):
    """The thumbnail strip's squares inside rect: (x, y, side, side), left to right,
    found by their white or blue outlines on black (the last two rows that are
    mostly outline are the squares' top and bottom); [] when there is no strip."""
    x0, y0, w, h = rect
    frame = {(255, 255, 255), (0, 0, 255)}
    rows = [y for y in range(y0, y0 + h) if sum(picture.pixel(x, y) in frame for x in range(x0, x0 + w)) > w // 2]
    if len(rows) < 2:
        return []
    top, side = rows[-2], rows[-1] - rows[-2] + 1
    found, x = [], x0
    while x < x0 + w:
        start = x
        while x < x0 + w and picture.pixel(x, top) in frame:
            x += 1
        if abs(x - start - side) <= 2:
            found.append((start, top, side, side))
        x += 1
    return found


checks = Checks()
demo = tempfile.mkdtemp(prefix="views-run-")
try:
    prepare(demo)
    with checks.guard(), XServer("1280x1024") as server, \
            SystemRun(source, build, dict(server.env, DEMO_PASSWORD=PASSWORD), os.path.join(shots, "run-output.txt"),
                      demo=demo) as run:
        walk = ScreenWalk(server, shots, checks, "Merevane")
        look_for, must, click, step = walk.look_for, walk.must, walk.click, walk.step
        xdotool = server.xdotool

        def resize(size):
            window = server.main_window("Merevane")
            xdotool("windowsize", window, *map(str, size))
            walk.must(wait_for(lambda: (walk.window_rect() or (0, 0, 0, 0))[2:] == size, 30),
                      "the main window at %dx%d" % size, None)
            server.settle(program=server.main_window("Merevane"))

        def format_tab(exam_no, prefix):
            """The examination of the worklist, "写报告", the window made large and the
            tab "报告排版": the window's left, top and the property grid's rect."""
            picture, _, exam = look_for(prefix + "-worklist", [exam_no])
            click(must(exam, "examination %s listed" % exam_no, picture))
            step(prefix + "-exam", ["写报告"], "button 写报告", walk.lowest)
            look_for(prefix + "-writing", ["诊断报告"])
            resize(LARGE_SIZE)
            left, top, _, _ = walk.window_rect()
            step(prefix + "-format-tab", ["报告排版", "排版"], "tab 报告排版", walk.tab)
            return left, top, (left + 990, top + 330, 208, 300)  # the grid below the parts frame

        try:
            run.logged_in(checks)
            walk.must(wait_for(lambda: server.main_window("Merevane"), 60), "main window", None)
            resize(DESIGN_SIZE)

            # Tab 3 of examination 900000003, the viewer in its first mode.
            picture, _, exam = look_for("views-1-worklist", ["900000003"])
            click(must(exam, "examination 900000003 listed", picture))
            step("views-2-exam", ["观察图象", "观察"], "tab 观察图象", walk.tab, again=lambda: click(exam))
            x, y, w, h = walk.window_rect()
            pages = (x + w - 60, y + 30, 56, 280)  # the page strip, above where the palette opens
            viewer_at = (x + w // 4, y + h // 4)

            def images_shown():
                pixels = Picture(walk.shot("views-3-images"))
                return pixels.count((viewer_at[0] - 30, viewer_at[1] - 30, 60, 60),
                                    lambda p: 60 < sum(p) // 3 < 240) > 900 and pixels
            before = wait_for(images_shown, 120)
            must(before, "the study's first images show", os.path.join(shots, "views-3-images.png"))
            strip_cells = before.count(pages, bluish)
            checks.check(strip_cells > 3000, "the page strip shows (%d of its pixels)" % strip_cells, before.png)

            # The view mode "序列", then "检查" again, on the palette (a right click brings it).
            click(viewer_at, "3")
            step("views-4-palette", ["观察方式"], "the palette's tab 观察方式")
            step("views-5-modes", ["序列"], "view mode 序列")
            for _ in checks.attempts(60):
                hidden = Picture(walk.shot("views-6-series-mode"))
                checks.check(hidden.count(pages, bluish) < strip_cells // 10, "序列 hides the page strip", hidden.png)
            step("views-6-series-mode", ["检查"], "view mode 检查")
            for _ in checks.attempts(60):
                after = Picture(walk.shot("views-7-back"))
                shown = after.count(pages, bluish)
                checks.check(shown >= strip_cells - strip_cells // 50,
                             "back in 检查 the page strip shows whole: %d of %d pixels" % (shown, strip_cells),
                             after.png)

            # The palette moves aside (it stands over the strip and the series list),
            # then the series of the four, second in the series list.
            palette = xdotool("search", "--onlyvisible", "--name", "菜单条")
            must(palette, "the palette's window", None)
            xdotool("windowmove", palette[0], str(x + w + 20), str(y + h // 2))
            must(wait_for(lambda: (server.window_geometry(palette[0]) or (0,))[0] == x + w + 20, 30),
                 "the palette moved aside", None)
            server.settle(program=server.main_window("Merevane"))
            # The series list below the thumbnail strip, at the left (the window at
            # its design size).
            walk.shot("views-8-series-list")
            click((x + 50, y + h - 74))
            server.settle(program=server.main_window("Merevane"))
            xdotool("key", "Down", "Return")
            server.settle(program=server.main_window("Merevane"))
            # The viewer puts a file that did not load first in its stack: each
            # square and each cell is read, and each kind must be among them.
            viewer = (x + 4, y + 28, w - 70, h - 160)
            for _ in checks.attempts(120):
                picture = Picture(walk.shot("views-9-four"))
                found = squares(picture, (x, y + h - 140, w, 60))  # the strip, below the viewer
                checks.check(len(found) > len(UNSHOWN), "the thumbnail strip shows its squares", picture.png)
                thumbnails = [ocr(picture.png, (sx + 1, sy + 1, side - 2, side - 2),
                                  os.path.join(shots, "views-thumbnail-%d.png" % n), scale="600%", negate=True,
                                  languages="chi_sim+eng") for n, (sx, sy, side, _) in enumerate(found[:len(UNSHOWN)])]
                for name, brief in UNSHOWN:
                    checks.check(any(all(reads_as(text, line) for line in brief) for text in thumbnails),
                                 "%s: a thumbnail reads %s (read: %s)" % (name, " ".join(brief), thumbnails),
                                 picture.png)
                vx, vy, vw, vh = viewer
                # The middle band of each of the 2 x 2 cells, where its words stand.
                bands = [(vx + column * vw // 2 + 4, vy + row * vh // 2 + vh // 6, vw // 2 - 8, vh // 6)
                         for row in (0, 1) for column in (0, 1)]
                cells = [ocr(picture.png, band, os.path.join(shots, "views-cell-%d.png" % n), scale="300%",
                             negate=True, languages="chi_sim+eng") for n, band in enumerate(bands)]
                checks.check(any(reads_as(text, "本机无法显示Deflate压缩图象") for text in cells),
                             "the deflated image's cell says why (read: %s)" % cells, picture.png)

            # The format designer's grid with the CT format's title.
            step("views-10-tab0", ["报告管理", "管理"], "tab 报告管理", walk.tab)
            x, y, grid = format_tab("900000003", "views-11")
            step("views-15-design", ["编辑报告格式"], "编辑报告格式")
            server.settle(program=server.main_window("Merevane"))
            picture, found, title = look_for("views-16-title", ["报告单", "扫描"])
            click(must(title, "the CT format's title", picture))
            for _ in checks.attempts(60):
                picture = walk.shot("views-17-grid")
                rows = ocr(picture, grid, os.path.join(shots, "views-grid-ct.png"), scale="200%", gray=False)
                checks.check(reads_as(rows, "边框") and reads_as(rows, "文字"),
                             "the grid lists the title's properties (read: %s)" % rows, picture)

            # The MR user's login from tab 0 (the report written is given up).
            step("views-18-write-tab", ["编写报告"], "tab 编写报告", walk.tab)
            step("views-19-give-up", ["放弃保存"], "button 放弃保存")
            look_for("views-20-tab0", ["报告浏览"])
            # "用户登记" right of the status line, the window at its design size (the
            # button's small caption reads badly): clicked until the login box comes.
            resize(DESIGN_SIZE)
            x, y, w, h = walk.window_rect()
            login = None
            for _ in range(3):
                click((x + 263, y + h - 43))
                login = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "用户登录"), 20)
                if login:
                    break
            must(login, "用户登记 opens the login box", walk.shot("views-20-login"))
            xdotool("windowfocus", "--sync", login[0])
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "30", MR_USER)
            xdotool("key", "Tab")
            xdotool("type", "--delay", "30", PASSWORD)
            xdotool("key", "Return")
            must(run.printed("logged in as %s (device MR)" % MR_USER, 120), "the MR user logged in", run.output)

            # The status line at the window's design size: the name, device and date whole.
            status = (x + 2, y + h - 72, 212, 50)
            date = datetime.date.today().strftime("%Y年%m月%d日")
            for _ in checks.attempts(60):
                picture = walk.shot("views-21-status")
                lines = [[token[0] for token in line]
                         for line in word_boxes(picture, status, scale=3, languages="chi_sim+eng")]
                read = " | ".join(" ".join(line) for line in lines)
                checks.check(reads_as("".join(sum(lines, [])), "注册用户：%s设备:MR日期:%s" % (MR_USER, date)),
                             "the status line reads the user, the device and the date (read: %s)" % read, picture)
                # The name's line ends with the name: no word of the device stands after it.
                named = [line for line in lines if reads_as("".join(line), MR_USER)]
                checks.check(named and reads_as(named[0][-1], MR_USER),
                             "the user's line ends with the whole name (read: %s)" % read, picture)

            # The MR group has no formats: tab 2 shows an empty list and an empty grid.
            x, y, grid = format_tab("900000002", "views-22")
            for _ in checks.attempts(60):
                picture = walk.shot("views-26-mr-format")
                # Tab 2 shown (its switch has run): the design column reads; the document
                # is the new, empty format (the list has no CT format to open).
                column = ocr(picture, (x + 990, y + 31, 208, 290), os.path.join(shots, "views-design-mr.png"),
                             scale="200%", gray=False)
                checks.check(reads_as(column, "报告属性页"), "tab 报告排版 shows (read: %s)" % column, picture)
                document = ocr(picture, (x + 183, y + 104, 611, 168), os.path.join(shots, "views-document-mr.png"),
                               scale="200%", gray=False)
                checks.check(not reads_as(document, "CT增强扫描报告单"),
                             "the document is no CT format (read: %s)" % document, picture)
                rows = ocr(picture, grid, os.path.join(shots, "views-grid-mr.png"), scale="200%", gray=False)
                checks.check(not reads_as(rows, "边框") and not reads_as(rows, "CT增强扫描报告单"),
                             "the grid shows nothing of the CT format (read: %s)" % rows, picture)
        except RuntimeError as error:
            checks.fail("walk stopped: %s" % error)
        finally:
            checks.check(run.stop(), "the run command ends on SIGINT")
finally:
    shutil.rmtree(demo, ignore_errors=True)
sys.exit(checks.exit_code())
