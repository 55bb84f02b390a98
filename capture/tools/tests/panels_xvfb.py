#!/usr/bin/python3
"""Shows every window of the capture library under a real X server (Xvfb), takes
a screenshot of the screen with ImageMagick's import and checks it: the general
panel's live picture (the simulated device's pattern), its thumbnails with red
numbers in the strip, the DSA and playback panels, the settings dialogs; Chinese
captions are read back with tesseract (chi_sim).
Usage: panels_xvfb.py BIN_DIR [PNG_OUT_DIR]. Exit 0 on success."""

import os
import random
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else None
FAILURES = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        FAILURES.append(text)


def start_xvfb():
    for _ in range(20):
        number = random.randint(200, 900)
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return proc, ":%d" % number
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    raise RuntimeError("no X server could be started")


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6"
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4][:width * height * 3]
    return width, height, pixels


def pixel(image, x, y):
    width, _, pixels = image
    i = 3 * (y * width + x)
    return pixels[i], pixels[i + 1], pixels[i + 2]


def shoot(display, mode, work):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    proc = subprocess.Popen([os.path.join(BIN, "grapnel_show"), mode, os.path.join(work, mode)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline().split()
        if not line or line[0] != "ready":
            raise RuntimeError("%s did not show: %r" % (mode, line))
        rect = tuple(int(v) for v in line[1:5])
        png = os.path.join(work, mode + ".png")
        subprocess.run(["import", "-display", display, "-window", "root", png], check=True)
        ppm = os.path.join(work, mode + ".ppm")
        subprocess.run(["convert", png, ppm], check=True)
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            subprocess.run(["cp", png, os.path.join(OUT, mode + ".png")], check=True)
        return read_ppm(ppm), rect, png
    finally:
        proc.kill()
        proc.wait()


def ocr(png, rect, scale=3):
    x, y, w, h = rect
    crop = png + ".crop.png"
    subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-resize", "%d%%" % (scale * 100),
                    "-colorspace", "Gray", crop], check=True)
    # One thread: tesseract's parallel mode is many times slower on a busy machine.
    text = subprocess.run(["tesseract", crop, "-", "-l", "chi_sim", "--psm", "6"], capture_output=True,
                          text=True, env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    return text.replace(" ", "")


def count(image, rect, test):
    x0, y0, w, h = rect
    return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if test(pixel(image, x, y)))


def main():
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="grapnel_xvfb_")
    try:
        # The control without a panel: black with "Capture" in white.
        image, (x, y, w, h), png = shoot(display, "control", work)
        black = count(image, (x + 10, y + 10, 100, 60), lambda p: p == (0, 0, 0))
        check(black == 6000, "control: its face is black (%d of 6000 pixels)" % black)
        text = subprocess.run(["tesseract", png, "-", "--psm", "6"], capture_output=True, text=True,
                              env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
        check("Capture" in text, "control: \"Capture\" read back")

        # General panel: camera 1002 at (4,4) of the panel, the strip below it.
        image, (x, y, w, h), png = shoot(display, "general", work)
        camera = (x + 4 + 100, y + 4 + 60, 360, 300)
        distinct = set(pixel(image, cx, cy) for cx in range(camera[0], camera[0] + camera[2], 7)
                       for cy in range(camera[1], camera[1] + camera[3], 7))
        check(len(distinct) > 40, "general: the camera shows the device's pattern (%d colours)" % len(distinct))
        strip = (x + 4, y + 4 + 426 + 40 * 0, 4 * 80 + 100, 166 + 40)
        red = count(image, strip, lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)
        white = count(image, strip, lambda p: p[0] > 240 and p[1] > 240 and p[2] > 240)
        check(red > 30, "general: red frame numbers in the strip (%d pixels)" % red)
        check(white > 100, "general: white cell outlines in the strip (%d pixels)" % white)
        text = ocr(png, (x + 566, y, w - 566, h))
        for caption in ("采集开始", "病人列表", "关闭"):
            check(caption in text, "general: caption %s read back" % caption)

        image, (x, y, w, h), png = shoot(display, "dsa", work)
        strip = (x + w - 110, y + 4, 106, 300)
        red = count(image, strip, lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)
        check(red > 30, "dsa: red frame numbers in the strip down the right side (%d pixels)" % red)
        text = ocr(png, (x + 480, y, 220, 260))
        for caption in ("直接减影", "直通显示", "阶段采集"):
            check(caption in text, "dsa: caption %s read back" % caption)

        image, (x, y, w, h), png = shoot(display, "playback", work)
        text = ocr(png, (x, y + h - 60, w, 60))
        check("选择" in text, "playback: button 选择 read back")
        check("Video" in text or "out" in text, "playback: the configuration name is shown (%r)" % text.strip())

        for mode, captions in (("130", ("连续采集方式", "采集后图像自动存盘")), ("131", ("普通采集", "自动存盘")),
                               ("132", ("阶段采集方式", "自动采集所有阶段")),
                               ("133", ("直接减影", "保存原始图像", "减影图像反转")), ("134", ("第一阶段", "停止")),
                               ("135", ("文件列表", "Videoout", "退出")),
                               ("202", ("将当前选定的图像装入系统", "放弃本次操作"))):
            image, rect, png = shoot(display, mode, work)
            text = ocr(png, rect)
            for caption in captions:
                check(caption in text, "dialog %s: caption %s read back" % (mode, caption))
            if not all(caption in text for caption in captions):
                print(text)
    finally:
        xvfb.kill()
        xvfb.wait()
        subprocess.run(["rm", "-rf", work])
    if FAILURES:
        print("%d checks failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
