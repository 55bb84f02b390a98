#!/usr/bin/python3
"""The print settings dialog on a real X server: Xvfb, the PrintSettingsShow window
captured with ImageMagick's import and read by tesseract (chi_sim + eng). Checks
group captions, an option label, the film size chosen and the printer's address.

usage: show_under_xvfb.py PRINTSETTINGSSHOW SHOT_DIR     exits 0 when every check held
"""
import os
import subprocess
import sys
import tempfile
import time

show, shots = sys.argv[1:3]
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
