#!/usr/bin/python3
"""The view control in ControlHost on a real X server, showing a study of pictures
it cannot show (loading/tests/unshown_pictures.py): JPEG-LS, JPEG 2000, a deflated
data set and a JPEG frame with a broken header, one series each, and a sound JPEG
image as a fifth. The host script shows each series in a 1 x 1 grid and holds
until its picture is taken; the cell must read, in Chinese, that the compression
(named) cannot be shown here or that the frame did not decode, never "Loading ..."
nor a black picture with a window (tesseract's reading may miss a glyph); the sound
image shows its grey and its window.
The host's log names each file and why.

usage: hosted_unshown_pictures_under_xvfb.py CONTROLHOST SHOT_DIR     exits 0 when every check held
"""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr, reads_as, seen, wait_for  # noqa: E402

host, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
fixtures = os.path.join(here, "..", "..", "..", "image", "loading", "tests", "unshown_pictures.py")

# (file, words the cell must read, as tesseract reads them with white space removed)
SERIES = [
    ("jpeg_ls", ["JPEG-LS", "无法显示"]),
    ("jpeg_2000", ["JPEG2000", "无法显示"]),
    ("deflated", ["Deflate", "无法显示"]),
    ("broken_jpeg", ["JPEG", "解码失败"]),
    ("good_jpeg", None),
]

folder = tempfile.mkdtemp()
subprocess.run(["/usr/bin/python3", fixtures, folder], check=True)
script = os.path.join(folder, "unshown.script")
lines = ['currentpath = "%s/"' % folder, "SetView 1 1", "hd := NewDicom"]
lines += ['AddFile $hd "%s/%s.dcm" %d' % (folder, name, index) for index, (name, _) in enumerate(SERIES)]
lines += ["OpenDicom $hd", 'waitfor "StatusChange 0 1 0" 1 120000']
for index, (name, _) in enumerate(SERIES):
    lines += ["CallAPI 1 8 %d" % index, 'waitfile "%s/%s.done" 300000' % (folder, name)]
lines += ["CloseDicom $hd", "quit"]
with open(script, "w") as out:
    out.write("\n".join(lines) + "\n")


def white(rgb):
    return min(rgb) > 230


def grey(rgb):
    return 40 < rgb[0] < 230 and rgb[0] == rgb[1] == rgb[2]


checks = Checks()
log_path = os.path.join(shots, "unshown_host.err")
try:
    with checks.guard(), XServer("900x700") as server, open(log_path, "w") as log_file, \
            ShowProgram([host, "--show", "TESSARIN3.TessarinCtrl.1", script], server.env, terminate=True,
                        stderr=log_file) as program:
        wid = wait_for(lambda: server.xdotool("search", "--onlyvisible", "--pid", str(program.process.pid)), 60)
        checks.check(bool(wid), "the control's window is shown")
        shell = dict(v.split("=", 1) for v in server.xdotool("getwindowgeometry", "--shell", wid[0]) if "=" in v)
        x, y, w, h = (int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        # The cell's middle third, where its words stand; its window caption at the bottom right.
        middle = (x + 8, y + h // 3, w - 16, h // 3)
        caption = (x + w - 130, y + h - 60, 120, 55)
        for name, words in SERIES:
            words_line, _ = program.wait_for("result", 180)
            while words_line[1] != "CallAPI":
                words_line, _ = program.wait_for("result", 180)
            png = os.path.join(shots, "unshown_%s.png" % name)
            if words is None:
                shown, picture = seen(lambda: Picture(server.capture(png)),
                                      lambda p: p.count(middle, grey) > 20000)
                checks.check(shown, "the sound JPEG image shows its grey", picture.png)
                checks.check(picture.count(caption, white) > 20, "with its window caption", picture.png)
            else:
                def readable(p):
                    text = ocr(p.png, middle, os.path.join(shots, "unshown_%s_cut.png" % name),
                               languages="chi_sim+eng", negate=True)
                    p.text = text
                    return all(reads_as(text, word) for word in words)

                shown, picture = seen(lambda: Picture(server.capture(png)), readable)
                checks.check(shown, "%s: the cell reads %s (read: %s)" % (name, " ".join(words),
                                                                         getattr(picture, "text", "")), picture.png)
                checks.check("Loading" not in getattr(picture, "text", ""), "%s: not \"Loading ...\"" % name,
                             picture.png)
                checks.check(picture.count(caption, white) == 0, "%s: no window of a picture not shown" % name,
                             picture.png)
            open(os.path.join(folder, name + ".done"), "w").close()
        checks.check(program.finish(120) == 0, "the host ends its script")
    # The log says why, file by file.
    log = open(log_path).read()
    for name, words in SERIES:
        said = [line for line in log.splitlines() if name + ".dcm" in line]
        if words is None:
            checks.check(not said, "nothing is logged of the sound image: %s" % said)
        else:
            checks.check(len(said) == 1 and ("not shown" in said[0] or "not loaded" in said[0]),
                         "the log says once why %s is not shown: %s" % (name, said))
finally:
    shutil.rmtree(folder, ignore_errors=True)
sys.exit(checks.exit_code())
