#!/usr/bin/python3
"""The palette's windows on a virtual screen: for each window PaletteShow shows it
with the demo files (written by demo/make_palette_demo.py), ImageMagick takes the
screen, tesseract (chi_sim) reads it and at least one caption of the window must
be read back; the layout cell clicked must show the selected look (black
background) while its neighbour keeps the normal one (light yellow).

usage: palette_show_xvfb.py PALETTE_SHOW DEMO_SCRIPT SHOT_DIR
Prints "RESULT {json}"; exits 0 when every check held.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

show, demo, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)
program = tempfile.mkdtemp(prefix="palette-demo-")
subprocess.run(["/usr/bin/python3", demo, program], check=True)

WINDOWS = {
    "palette": ["工具条", "伪彩色", "观察方式", "缩放", "线段"],
    "presets": ["窗宽", "肺窗", "编辑", "添加"],
    "colour": ["色彩", "侧面", "外侧"],
    "layout": ["确认", "取消", "添加", "布局"],
    "exam": ["检查部位", "检查信息", "序列信息", "保存本次检查结果"],
    "send": ["阅片室", "发送", "端口号", "主题"],
    "delete": ["删除选择", "警告", "确认", "取消"],
}


def free_display():
    for n in range(300, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free display")


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                         capture_output=True, text=True).stdout.strip()
    return out


results = {}
ok = True
display = ":%d" % free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, DISPLAY=display)
env.pop("QT_QPA_PLATFORM", None)
try:
    time.sleep(1.0)
    for name, captions in WINDOWS.items():
        proc = subprocess.Popen([show, name, program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        lines = []
        try:
            end = time.time() + 20
            while time.time() < end:
                line = proc.stdout.readline()
                if not line:
                    break
                lines.append(line.strip())
                if line.strip() == "READY":
                    break
            time.sleep(0.5)
            png = os.path.join(shots, "palette-%s.png" % name)
            subprocess.run(["import", "-display", display, "-window", "root", png], check=True)
            big = png.replace(".png", "-ocr.png")
            window = next((l for l in lines if l.startswith("WINDOW ")), None)
            crop = []
            if window:
                x, y, w, h = map(int, window.split()[1:])
                crop = ["-crop", "%dx%d+%d+%d" % (w, h, x, y)]
            subprocess.run(["convert", png, *crop, "-resize", "300%", "-colorspace", "Gray", big], check=True)
            text = subprocess.run(["tesseract", big, "-", "-l", "chi_sim"], capture_output=True,
                                  text=True).stdout.replace(" ", "")
            found = [c for c in captions if c in text]
            entry = {"found": found, "ready": "READY" in lines}
            if name == "layout":
                cell = next((l for l in lines if l.startswith("CELL ")), None)
                other = next((l for l in lines if l.startswith("OTHER ")), None)
                if cell and other:
                    x, y, w, h = map(int, cell.split()[1:])
                    ox, oy = map(int, other.split()[1:])
                    entry["selected"] = pixel(png, x + 1, y + 1)
                    entry["normal"] = pixel(png, ox + 1, oy + 1)
                    entry["looks_ok"] = entry["selected"] in ("srgb(0,0,0)", "black") and \
                        entry["normal"] == "srgb(255,255,192)"
                else:
                    entry["looks_ok"] = False
            passed = entry["ready"] and len(found) >= 1 and entry.get("looks_ok", True)
            entry["passed"] = passed
            ok = ok and passed
            results[name] = entry
        finally:
            proc.terminate()
            proc.wait(timeout=10)
finally:
    xvfb.terminate()
    xvfb.wait(timeout=10)
print("RESULT " + json.dumps(results, ensure_ascii=False))
sys.exit(0 if ok else 1)
