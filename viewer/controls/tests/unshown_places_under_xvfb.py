#!/usr/bin/python3
"""Pictures the viewer cannot show, in the thumbnail strip and on the print page, on
a real X server: UnshownPlacesShow opens a study of a JPEG-LS, a JPEG 2000, a
deflated and a broken JPEG image and a sound JPEG image (loading/tests/
unshown_pictures.py) in a view control, with the strip at the workstation's size
and the four on a 2 x 2 print page. Each of their squares and places must read, in
the words the image was given (tesseract, a misread glyph forgiven), why it is not
shown: the brief in a square, the sentence on the print page; not a black box. The
sound image's square shows its picture.

usage: unshown_places_under_xvfb.py UNSHOWNPLACESSHOW SHOT_DIR     exits 0 when every check held
"""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, ShowProgram, XServer, ocr, reads_as  # noqa: E402

show, shots = sys.argv[1:3]
os.makedirs(shots, exist_ok=True)
fixtures = os.path.join(here, "..", "..", "image", "loading", "tests", "unshown_pictures.py")
NAMES = ["jpeg_ls", "jpeg_2000", "deflated", "broken_jpeg", "good_jpeg"]


def grey(rgb):
    return 40 < rgb[0] < 230 and rgb[0] == rgb[1] == rgb[2]


checks = Checks()
folder = tempfile.mkdtemp()
try:
    subprocess.run(["/usr/bin/python3", fixtures, folder], check=True)
    with checks.guard(), XServer("640x540") as server, \
            ShowProgram([show, folder], server.env, answers=True) as program:
        _, lines = program.wait_for("ready", 300)
        places = {(w[0], int(w[1])): tuple(int(v) for v in w[2:6]) for w in lines if w[0] in ("strip", "print")}
        given = {(w[0], int(w[1])): " ".join(w[2:]) for w in lines if w[0] in ("text", "brief")}
        for p, name in enumerate(NAMES[:4]):
            checks.check(given.get(("text", p)) and given.get(("brief", p)), "%s was given why it is not shown" % name)
        checks.check(not given.get(("text", 4)), "the sound image was given nothing")
        png = os.path.join(shots, "unshown_places.png")
        for _ in checks.attempts(120):
            picture = Picture(server.capture(png))
            for p, name in enumerate(NAMES[:4]):
                # Inside the square's frame; the print place's middle half.
                x, y, w, h = places[("strip", p)]
                square = ocr(png, (x + 1, y + 1, w - 2, h - 2), os.path.join(shots, "strip_%s.png" % name),
                             scale="600%", negate=True, languages="chi_sim+eng", psm="6")
                brief = given.get(("brief", p), "").split("|")
                checks.check(all(reads_as(square, line) for line in brief),
                             "%s: its thumbnail reads %s (read: %s)" % (name, " ".join(brief), square), png)
                x, y, w, h = places[("print", p)]
                place = ocr(png, (x + 1, y + h // 4, w - 2, h // 2), os.path.join(shots, "print_%s.png" % name),
                            scale="300%", negate=True, languages="chi_sim+eng", psm="6")
                words = given.get(("text", p), "")
                checks.check(reads_as(place, words), "%s: its print place reads %s (read: %s)" % (name, words, place),
                             png)
            x, y, w, h = places[("strip", 4)]
            checks.check(picture.count((x, y, w, h), grey) > w * h // 4, "the sound image's thumbnail shows it", png)
finally:
    shutil.rmtree(folder, ignore_errors=True)
sys.exit(checks.exit_code())
