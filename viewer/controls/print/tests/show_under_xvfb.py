#!/usr/bin/python3
"""The print settings dialog and a print page on a real X server: Xvfb, each window
captured with ImageMagick's import. The dialog is read by tesseract (chi_sim +
eng): group captions, an option label, the film size chosen and the printer's
address. The page is checked by pixel: the marked item's yellow frame, the hot
item's red frame, a plain white frame, the grey ramp inside, and black around.

usage: show_under_xvfb.py PRINTSETTINGSSHOW PRINTPAGESHOW SHOT_DIR    exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, page_show, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)


def free_display():
    for n in range(420, 520):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


checks = {}
folder = tempfile.mkdtemp()
xvfb = None
for attempt in range(3):
    display = ":%d" % free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is None:
        break
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
proc = None
text = ""
try:
    proc = subprocess.Popen([show], env=env, stdout=subprocess.PIPE, text=True)
    checks["window shown"] = proc.stdout.readline().strip() == "ready"
    time.sleep(0.5)
    png = os.path.join(shots, "print_settings.png")
    big = os.path.join(folder, "big.png")
    subprocess.run(["import", "-display", display, "-window", "root", png], check=True, env=env)
    subprocess.run(["convert", png, "-resize", "200%", big], check=True)
    text = subprocess.run(["tesseract", big, "-", "-l", "chi_sim+eng"], capture_output=True,
                          text=True).stdout.replace(" ", "")
    proc.terminate()
    proc.wait(timeout=10)
    proc = subprocess.Popen([page_show], env=env, stdout=subprocess.PIPE, text=True)
    checks["page shown"] = proc.stdout.readline().strip() == "ready"
    rects = [tuple(map(int, proc.stdout.readline().split())) for _ in range(3)]
    time.sleep(0.5)
    page_png = os.path.join(shots, "print_page.png")
    ppm = os.path.join(folder, "page.ppm")
    subprocess.run(["import", "-display", display, "-window", "root", page_png], check=True, env=env)
    subprocess.run(["convert", page_png, ppm], check=True)
    data = open(ppm, "rb").read()
    parts = data.split(maxsplit=4)
    width, pixels = int(parts[1]), parts[4]

    def pixel(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])

    for n, colour in [(0, (255, 255, 0)), (1, (255, 0, 0)), (2, (255, 255, 255))]:
        left, top, right, bottom = rects[n]
        checks["item %d frame %s" % (n, colour)] = pixel(left, (top + bottom) // 2) == colour
        inner = pixel((left + right) // 2, (top + bottom) // 2)
        checks["item %d shows grey" % n] = inner[0] == inner[1] == inner[2] and 20 < inner[0] < 250
    checks["page background black"] = pixel(399, 299) == (0, 0, 0)
finally:
    if proc:
        proc.terminate()
        proc.wait(timeout=10)
    xvfb.terminate()
    xvfb.wait(timeout=10)

for word in ["打印类型", "激光相机", "胶片尺码", "打印格式定义", "输出到普通打印机", "24CMX24CM", "127.0.0.1", "PRINT_SCP"]:
    checks["reads %s" % word] = word in text
for name, ok in checks.items():
    print("ok  " if ok else "FAIL", name)
if not all(checks.values()):
    print(text)
sys.exit(0 if checks and all(checks.values()) else 1)
