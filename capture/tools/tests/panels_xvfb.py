#!/usr/bin/python3
"""Shows every window of the capture library under a real X server (Xvfb), takes
a screenshot of the screen with ImageMagick's import and checks it: the general
panel's live picture (the simulated device's pattern), its thumbnails with red
numbers in the strip, the DSA and playback panels, the settings dialogs; Chinese
captions are read back with tesseract (chi_sim).
Usage: panels_xvfb.py BIN_DIR [PNG_OUT_DIR]. Exit 0 on success."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr  # noqa: E402

BIN = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else None
CHECKS = Checks()


def shoot(server, mode, work):
    with ShowProgram([os.path.join(BIN, "grapnel_show"), mode, os.path.join(work, mode)], server.env,
                     terminate=True, grace=0, stderr=subprocess.DEVNULL) as proc:
        line, _ = proc.wait_for("ready", 60)
        rect = tuple(int(v) for v in line[1:5])
        png = server.capture(os.path.join(work, mode + ".png"))
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            shutil.copy(png, os.path.join(OUT, mode + ".png"))
        return Picture(png), rect, png


def read(png, rect):
    return ocr(png, rect, png + ".crop.png", keep_lines=True)


def main():
    work = tempfile.mkdtemp(prefix="grapnel_xvfb_")
    try:
        with CHECKS.guard(), XServer("1024x768") as server:
            # The control without a panel: black with "Capture" in white.
            image, (x, y, w, h), png = shoot(server, "control", work)
            black = image.count((x + 10, y + 10, 100, 60), lambda p: p == (0, 0, 0))
            CHECKS.check(black == 6000, "control: its face is black (%d of 6000 pixels)" % black, png)
            text = ocr(png, scale=None, gray=False, languages=None, keep_lines=True)
            CHECKS.check("Capture" in text, "control: \"Capture\" read back", png)

            # General panel: camera 1002 at (4,4) of the panel, the strip below it.
            image, (x, y, w, h), png = shoot(server, "general", work)
            camera = (x + 4 + 100, y + 4 + 60, 360, 300)
            distinct = set(image.pixel(cx, cy) for cx in range(camera[0], camera[0] + camera[2], 7)
                           for cy in range(camera[1], camera[1] + camera[3], 7))
            CHECKS.check(len(distinct) > 40,
                         "general: the camera shows the device's pattern (%d colours)" % len(distinct), png)
            strip = (x + 4, y + 4 + 426 + 40 * 0, 4 * 80 + 100, 166 + 40)
            red = image.count(strip, lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)
            white = image.count(strip, lambda p: p[0] > 240 and p[1] > 240 and p[2] > 240)
            CHECKS.check(red > 30, "general: red frame numbers in the strip (%d pixels)" % red, png)
            CHECKS.check(white > 100, "general: white cell outlines in the strip (%d pixels)" % white, png)
            text = read(png, (x + 566, y, w - 566, h))
            for caption in ("采集开始", "病人列表", "关闭"):
                CHECKS.check(caption in text, "general: caption %s read back" % caption, png)

            image, (x, y, w, h), png = shoot(server, "dsa", work)
            strip = (x + w - 110, y + 4, 106, 300)
            red = image.count(strip, lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)
            CHECKS.check(red > 30, "dsa: red frame numbers in the strip down the right side (%d pixels)" % red, png)
            text = read(png, (x + 480, y, 220, 260))
            for caption in ("直接减影", "直通显示", "阶段采集"):
                CHECKS.check(caption in text, "dsa: caption %s read back" % caption, png)

            # The DSA panel on a 640 x 480 control: the column right of the camera
            # shows its cine rows and bottom buttons uncovered.
            image, (x, y, w, h), png = shoot(server, "dsa640", work)
            CHECKS.check((w, h) == (640, 480), "dsa640: the control is 640 x 480 (%d x %d)" % (w, h), png)
            text = read(png, (x + 326, y, 204, h))
            for caption in ("逆向播放", "视频播放", "病人列表", "检查信息", "关闭"):
                CHECKS.check(caption in text, "dsa640: caption %s read back" % caption, png)

            image, (x, y, w, h), png = shoot(server, "playback", work)
            text = read(png, (x, y + h - 60, w, 60))
            CHECKS.check("选择" in text, "playback: button 选择 read back", png)
            CHECKS.check("Video" in text or "out" in text,
                         "playback: the configuration name is shown (%r)" % text.strip(), png)

            for mode, captions in (("130", ("连续采集方式", "采集后图像自动存盘")), ("131", ("普通采集", "自动存盘")),
                                   ("132", ("阶段采集方式", "自动采集所有阶段")),
                                   ("133", ("直接减影", "保存原始图像", "减影图像反转")), ("134", ("第一阶段", "停止")),
                                   ("135", ("文件列表", "Videoout", "退出")),
                                   ("202", ("将当前选定的图像装入系统", "放弃本次操作"))):
                image, rect, png = shoot(server, mode, work)
                text = read(png, rect)
                for caption in captions:
                    CHECKS.check(caption in text, "dialog %s: caption %s read back" % (mode, caption), png)
                if not all(caption in text for caption in captions):
                    print(text)
    finally:
        # The pictures stay for a look when a check failed.
        if not CHECKS.failures:
            shutil.rmtree(work, ignore_errors=True)
    return CHECKS.exit_code()


if __name__ == "__main__":
    sys.exit(main())
