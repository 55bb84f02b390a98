#!/usr/bin/python3
"""A full disk under the capture tab of the running system: Xvfb, scripts/run on a
fresh DEMO_DIR with free ports and the demo user logged in by its login file; the
image folder of the device CT (DEMO_DIR/image/CT) is a tmpfs of a few megabytes
this test mounts, fills with a filler file and empties again. xdotool clicks as a
radiologist does, ImageMagick takes the screen and tesseract (chi_sim) reads it.

The walk: the request 900000005 (no study yet), the tab "图象采集", on the exam
sheet "继续采集图象", on the panel "单帧采集" and "采集开始". With the disk full,
"保存图像" says why in the system's words ("磁盘空间不足"); with room again it
saves the frame. With the disk full again, "关闭" and on the sheet
"保存本次检查结果" say that the examination was not saved. Then the window is the
user's again: the tab "报告管理" can be chosen and the tab "图象采集" chosen back,
and, once the filler is gone, "关闭" and "保存本次检查结果" save the study without
a restart: the peer indexes the captured file and the tab "观察图象" comes.

Needs the right to mount a tmpfs (root): without it the test is skipped (77).

usage: capture_full_disk_xvfb.py SOURCE_DIR BUILD_DIR SHOT_DIR
Exits 0 when every check held.
"""
import errno
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, anywhere, demo_login_env, ScreenWalk, SystemRun, XServer, locate, wait_for  # noqa: E402

source, build, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)

SKIPPED = 77
# The sheet's save button as tesseract reads it now and then.
SAVE_EXAM = ["保存本次检查结果", "存本次检查结果", "保存本次", "本次检查结果", "保存本"]
TMPFS_SIZE = "8m"


class SmallDisk:
    """A tmpfs of TMPFS_SIZE mounted on folder (made when missing) for a with
    block, unmounted when it ends; fill() takes every free byte with a filler
    file, free() removes it."""

    def __init__(self, folder):
        self.folder = folder
        self.filler = os.path.join(folder, ".filler")
        self.mounted = False

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % TMPFS_SIZE, "tmpfs", self.folder],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.mounted = done.returncode == 0
        if not self.mounted:
            print("mount refused:", done.stdout.strip())
        return self

    def __exit__(self, *error):
        if self.mounted:
            # Lazily, should a program still hold a file there.
            subprocess.run(["umount", "-l", self.folder])
        return False

    def fill(self):
        with open(self.filler, "ab") as out:
            block = bytes(64 * 1024)
            try:
                while True:
                    out.write(block)
                    out.flush()
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
        return os.statvfs(self.folder).f_bavail

    def free(self):
        os.remove(self.filler)

    def images(self):
        return [name for name in os.listdir(self.folder) if name != ".filler"]


def indexed_files(demo):
    """The files under the CT folder the local peer indexed."""
    database = os.path.join(demo, "local", "local.db")
    out = subprocess.run(["sqlite3", database, "select file from study_image where file like '%/CT/%'"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return out.split()


checks = Checks()
skipped = False
with checks.guard(), XServer("1280x1024") as server, \
        SystemRun(source, build, demo_login_env(server, "Xvfb-disk-6"), os.path.join(shots, "run-output.txt")) as run:
    # The exam sheet and the boxes are windows of their own over the main window.
    walk = ScreenWalk(server, shots, checks, "Merevane", read_screen=True)
    look_for, must, click, step = walk.look_for, walk.must, walk.click, walk.step


    def not_abandon(found, *texts):
        """The save button's caption where it is not the end of "放弃保存本次检查结果"."""
        for line in found:
            joined = "".join(token[0] for token in line)
            for text in texts:
                at = joined.find(text)
                if at >= 0 and "弃" not in joined[max(0, at - 4):at]:
                    return locate([line], text)
        return None


    def in_column_of(column_texts, row_texts):
        """A finder for an option whose caption tesseract misreads now and then: the
        x of a caption in its column, the y of a caption in its row."""
        def finder(found, *texts):
            at = walk.find(found, *texts)
            if at:
                return at
            column, row = walk.find(found, *column_texts), walk.find(found, *row_texts)
            return (column[0], row[1]) if column and row else None
        return finder

    def box_text(name, texts):
        """The screen read until one of texts shows (a box); its words joined."""
        picture, found, at = look_for(name, texts, anywhere)
        return picture, "".join("".join(t[0] for t in line) for line in found), at

    def answer_box(name):
        """A click on "确定" of the box on the screen."""
        step(name, ["确定"], "button 确定 of the box", anywhere)

    try:
        run.logged_in(checks)
        with SmallDisk(os.path.join(run.demo, "image", "CT")) as disk:
            if not disk.mounted:
                skipped = True
                raise RuntimeError("no tmpfs can be mounted here")

            picture, found, request = look_for("disk-1-logged-in", ["900000005"])
            click(must(request, "request 900000005 listed", picture))
            step("disk-2-request", ["图象采集", "象采集"], "tab 图象采集 enabled", walk.tab, again=lambda: click(request))
            step("disk-3-sheet", ["继续采集图象", "续采集图象"], "button 继续采集图象")
            step("disk-4-panel", ["单帧采集", "帧采集"], "option 单帧采集",
                 in_column_of(["图像浏览"], ["连续采集", "连续采"]))
            step("disk-5-single", ["采集开始"], "button 采集开始")

            # A full disk: the frame is not saved, and the box says why in the system's words.
            print("free blocks after filling:", disk.fill())
            step("disk-6-grabbed", ["保存图像"], "button 保存图像")
            picture, text, at = box_text("disk-7-frame-box", ["图像未能保存", "未能保存"])
            print("frame box:", text)
            must(at, "the failed frame save is told", picture)
            checks.check("磁盘空间不足" in text, "the box names the full disk in Chinese", picture)
            checks.check(not any(word in text.lower() for word in ("cannot", "write", "error")),
                         "the box holds none of the C library's English", picture)
            answer_box("disk-8-frame-box")

            # Room again: the same button saves the frame.
            disk.free()
            step("disk-9-again", ["保存图像"], "button 保存图像 again")
            checks.check(wait_for(lambda: disk.images(), 30), "the frame was written: %s" % disk.images())

            # The examination saved on a full disk: not saved, and said so.
            disk.fill()
            step("disk-10-close", ["关闭"], "button 关闭 of the capture panel",
                 lambda found, text: walk.lowest(found, text, exact=True))
            step("disk-11-sheet", SAVE_EXAM, "button 保存本次检查结果", not_abandon)
            picture, text, at = box_text("disk-12-exam-box", ["检查未能保存", "未能保存"])
            print("examination box:", text)
            must(at, "the failed examination save is told", picture)
            checks.check("磁盘空间不足" in text, "the box names the full disk in Chinese", picture)
            answer_box("disk-13-exam-box")

            # The window is the user's again: another tab and back, the panel as it was.
            step("disk-14-strip", ["报告管理", "告管理"], "tab 报告管理", walk.tab)
            picture, found, tree = look_for("disk-15-management", ["待写报告", "本地报告库"], seconds=30)
            checks.check(tree and not walk.find(found, "采集开始"),
                         "the tab strip takes clicks after the failed save: tab 报告管理 shown", picture)
            step("disk-16-back", ["图象采集", "象采集"], "tab 图象采集 chosen back", walk.tab)
            picture, found, start = look_for("disk-17-panel", ["采集开始"])
            checks.check(start, "the capture panel is back on tab 图象采集", picture)

            # Room again: the same road saves the examination, the frame still there.
            disk.free()
            step("disk-18-close", ["关闭"], "button 关闭 takes clicks after the failed save",
                 lambda found, text: walk.lowest(found, text, exact=True))
            step("disk-19-sheet", SAVE_EXAM, "the exam sheet comes again to retry the save", not_abandon)
            files = wait_for(lambda: indexed_files(run.demo), 60)
            checks.check(files and len(files) == 1, "the peer indexed the captured file: %s" % files)
            checks.check(files and os.path.basename(files[0]) in disk.images(),
                         "the indexed file is the frame captured before the failure")
            picture, found, images = look_for("disk-20-saved", ["观察图象", "观察"], walk.tab)
            checks.check(images, "tab 观察图象 enabled by the save", picture)
            checks.check(run.process.poll() is None, "the system runs after the retried save")
    except RuntimeError as error:
        if not skipped:
            raise
        print("SKIPPED:", error)
    finally:
        checks.check(run.stop(), "the run command ends on SIGINT")
if skipped:
    sys.exit(SKIPPED)
sys.exit(checks.exit_code())
