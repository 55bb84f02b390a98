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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr, wait_for  # noqa: E402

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
SELECTED, NORMAL = (0, 0, 0), (255, 255, 192)  # black; light yellow

results = {}
checks = Checks()


def escape_closes_send(server, png, crop):
    """Escape given to the send dialog (the test hands it the keyboard: no window
    manager does) closes it: its window goes and its rows no longer show."""
    window = server.xdotool("search", "--onlyvisible", "--name", "^发送$")
    checks.check(window, "send: the dialog's window is found")
    if not window:
        return
    server.xdotool("windowfocus", "--sync", window[0])
    server.xdotool("key", "Escape")
    closed = wait_for(lambda: not server.xdotool("search", "--onlyvisible", "--name", "^发送$"), 30)
    checks.check(closed, "send: Escape closes the dialog")
    for _ in checks.attempts(30):
        server.capture(png)
        text = ocr(png, crop, png.replace(".png", "-ocr.png"), psm="3", keep_lines=True)
        checks.check(not [c for c in ("阅片室", "端口号", "主题") if c in text],
                     "send: after Escape nothing of the dialog shows", png)
with checks.guard(), XServer("1024x768") as server:
    for name, captions in WINDOWS.items():
        png = os.path.join(shots, "palette-%s.png" % name)
        with ShowProgram([show, name, program], server.env, terminate=True, stderr=subprocess.DEVNULL) as window:
            lines = {}
            for words in window.lines(60):
                lines.setdefault(words[0], words[1:])
                if words[0] == "READY":
                    break
            for _ in checks.attempts():
                server.capture(png)
                crop = tuple(map(int, lines["WINDOW"])) if "WINDOW" in lines else None
                text = ocr(png, crop, png.replace(".png", "-ocr.png"), psm="3", keep_lines=True)
                found = [c for c in captions if c in text]
                entry = {"found": found, "ready": "READY" in lines}
                checks.check(entry["ready"], "%s: the window is shown" % name, png)
                checks.check(len(found) >= 1, "%s: a caption of %s is read back" % (name, captions), png)
                if name == "palette":
                    checks.check("转换格式" in text, "palette: 转换格式 is shown, not behind an overflow button", png)
                if name in ("exam", "send", "delete"):
                    centred = "WINDOW" in lines and "OWNER" in lines
                    if centred:
                        wx, wy, ww, wh = map(int, lines["WINDOW"])
                        ox, oy, ow, oh = map(int, lines["OWNER"])
                        entry["offset"] = (wx + ww // 2 - (ox + ow // 2), wy + wh // 2 - (oy + oh // 2))
                        centred = abs(entry["offset"][0]) <= 24 and abs(entry["offset"][1]) <= 24
                    checks.check(centred, "%s: the dialog opens centred on its owner" % name, png)
                if name == "layout":
                    looks = "CELL" in lines and "OTHER" in lines
                    if looks:
                        x, y, w, h = map(int, lines["CELL"])
                        ox, oy = map(int, lines["OTHER"])
                        pic = Picture(png)
                        entry["selected"] = pic.pixel(x + 1, y + 1)
                        entry["normal"] = pic.pixel(ox + 1, oy + 1)
                        looks = entry["selected"] == SELECTED and entry["normal"] == NORMAL
                    checks.check(looks, "layout: the clicked cell looks selected, its neighbour normal", png)
                results[name] = entry
            if name == "send":
                escape_closes_send(server, png.replace(".png", "-escape.png"), crop)
print("RESULT " + json.dumps(results, ensure_ascii=False))
sys.exit(checks.exit_code())
