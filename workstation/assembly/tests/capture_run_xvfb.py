#!/usr/bin/python3
"""A lossy series captured in the running system and shown on the image tab: Xvfb,
scripts/run on a fresh DEMO_DIR with free ports and the demo user logged in by its
login file (device CT, the simulated frame grabber and the codec libraries in the
workstation's program folder). xdotool clicks the request 900000005_50 (no study
yet), the tab "图象采集", on the exam sheet "有损压缩" and "继续采集图象", on the
capture panel "单帧采集", "采集开始", "保存图像" and "关闭", on the sheet again
"保存本次检查结果", then the tab "观察图象". ImageMagick takes the screen and
tesseract (chi_sim, word boxes) finds what to click and reads the study tab.

Checked: the files the local peer indexed for the new study carry the lossy
transfer syntax 1.2.840.10008.1.2.4.50 (dcmdump) and decode (dcmdjpeg); the image
tab shows the captured frame in the viewer and the study tab the patient's name and
the study date. SIGINT to the run command's process group ends it.

usage: capture_run_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, demo_login_env, Picture, ScreenWalk, SystemRun, XServer, locate, ocr  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

LOSSY = "1.2.840.10008.1.2.4.50"


def in_column_of(column_texts, row_texts, between=None):
    """A finder for a radio button whose caption tesseract misreads now and then:
    the x of a caption in its column, the y of a caption in its row (the options
    stand in a grid), or, where the row's captions are misread too, midway between
    the captions of the rows above and below it (between)."""
    def finder(found, *texts):
        at = walk.find(found, *texts)
        if at:
            return at
        column, row = walk.find(found, *column_texts), walk.find(found, *row_texts)
        if column and not row and between:
            above, below = walk.find(found, between[0]), walk.find(found, between[1])
            row = (0, (above[1] + below[1]) // 2) if above and below and above[1] < below[1] else None
        return (column[0], row[1]) if column and row else None
    return finder


def not_abandon(found, *texts):
    """One of texts inside the window where it is not the end of "放弃保存本次检查结果"
    (the abandon button beside the save button spells the save button's caption)."""
    within = walk.window_rect()
    for line in found:
        joined = "".join(token[0] for token in line)
        for text in texts:
            at = joined.find(text)
            if at >= 0 and "弃" not in joined[max(0, at - 2):at]:
                return locate([line], text, within=within)
    return None




def current_tab_face(pixels, rect):
    """The box (x, y, w, h) of the current study tab's blue face within rect of the
    picture (the thumbnails' pure blue frames left out), or None."""
    x0, y0, w, h = rect
    xs, ys = [], []
    for y in range(y0, min(y0 + h, pixels.height)):
        for x in range(x0, min(x0 + w, pixels.width)):
            r, g, b = pixels.pixel(x, y)
            if b > r + 50 and b > 80 and r >= 15 and 25 <= g < b:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else None


def indexed_files(demo):
    """(study UID, study date, file) of the images the local peer indexed under its
    CT folder (where captures of the device CT go)."""
    database = os.path.join(demo, "local", "local.db")
    out = subprocess.run(["sqlite3", database,
                          "select study_uid, study_date, file from study_image where file like '%/CT/%'"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return [tuple(line.split("|", 2)) for line in out.splitlines() if line.count("|") >= 2]


checks = Checks()
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, demo_login_env(server, "Xvfb-capture-5"),
                  os.path.join(shots, "run-output.txt")) as run:
    # The exam sheet is a window of its own over the main window: words are read on the whole screen.
    walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
    look_for, must, click, step = walk.look_for, walk.must, walk.click, walk.step
    try:
        run.logged_in(checks)

        # The request without a study: its row, then the capture tab it enables.
        picture, found, request = look_for("capture-1-logged-in", ["900000005"])
        click(must(request, "request 900000005 listed", picture))
        step("capture-2-request", ["图象采集", "象采集"], "tab 图象采集 enabled", walk.tab, again=lambda: click(request))

        # The exam sheet opens over the tab: lossy compression, then on to capture.
        step("capture-3-sheet", ["有损压缩", "损压缩"], "option 有损压缩 on the exam sheet",
             in_column_of(["五笔"], ["不压缩", "不压"], between=("检查序列", "序列描")))
        step("capture-4-lossy", ["继续采集图象", "续采集图象"], "button 继续采集图象")

        # One frame from the simulated grabber, saved.
        step("capture-5-panel", ["单帧采集", "帧采集"], "option 单帧采集", in_column_of(["图像浏览"], ["连续采集", "连续采"]))
        step("capture-6-single", ["采集开始"], "button 采集开始")
        step("capture-7-grabbed", ["保存图像"], "button 保存图像")
        checks.check(run.process.poll() is None, "the system runs after the frame was saved")

        # Closing asks with the exam sheet again; its save ends the capture.
        step("capture-8-saved", ["关闭"], "button 关闭 of the capture panel",
             lambda found, text: walk.lowest(found, text, exact=True))
        step("capture-9-sheet", ["保存本次检查结果", "存本次检查结果", "保存本次", "保存本"], "button 保存本次检查结果",
             not_abandon)

        # The peer indexed the saved file: lossy JPEG that decodes.
        deadline = time.time() + 60
        files = indexed_files(run.demo)
        while not files and time.time() < deadline:
            time.sleep(0.5)
            files = indexed_files(run.demo)
        checks.check(len(files) == 1, "the peer indexed the captured file: %s" % files)
        with tempfile.TemporaryDirectory() as work:
            for study_uid, _, path in files:
                dump = subprocess.run(["dcmdump", "-Un", "+P", "0002,0010", "+P", "0020,000d", path],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
                print("dcmdump:", dump.strip())
                checks.check("UI [%s]" % LOSSY in dump, "%s carries the lossy transfer syntax" % path)
                checks.check(study_uid in dump, "%s belongs to the study the peer filed it under" % path)
                decoded = subprocess.run(["dcmdjpeg", path, os.path.join(work, "plain.dcm")]).returncode
                checks.check(decoded == 0, "dcmdjpeg decodes %s" % path)

        # The image tab, enabled by the save, shows the new study.
        step("capture-10-back", ["观察图象", "观察"], "tab 观察图象 enabled", walk.tab)
        # The study tab's date is the study date the peer indexed.
        date = files[0][1] if files else "(none)"

        # The study loads: the screen taken until the study tab reads and the frame
        # shows (a loaded machine paints late), for at most 90 s.
        x, y, w, h = walk.window_rect()
        deadline = time.time() + 90
        while True:
            picture = walk.shot("capture-11-image-tab")
            pixels = Picture(picture)
            face = current_tab_face(pixels, (x, y + h * 3 // 4, w, h // 4))
            text = ocr(picture, face, os.path.join(shots, "capture-11-study-tab.png"), negate=True) if face else ""
            # The frame (768 x 576, grey stripes) is drawn in the viewer's first
            # cell: the upper left of the window holds many mid-grey pixels.
            grey = pixels.count((x + 10, y + 40, w // 3, h // 3),
                                lambda p: 50 < sum(p) // 3 < 230 and max(p) - min(p) < 20)
            done = "李娜" in text and date in text and grey > w * h // 30
            if done or time.time() >= deadline:
                break
            time.sleep(0.5)
        print("study tab:", text)
        checks.check(face and face[3] >= 40, "the current study tab is drawn whole: %s" % (face,), picture)
        checks.check("李娜" in text, "the study tab shows the patient's name 李娜", picture)
        checks.check(date in text, "the study tab shows the study date %s" % date, picture)
        checks.check(grey > w * h // 30, "the viewer shows the captured frame (%d grey pixels)" % grey, picture)
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
sys.exit(checks.exit_code())
