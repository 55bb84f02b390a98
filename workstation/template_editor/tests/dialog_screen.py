#!/usr/bin/python3
"""A dialog program on a real X server: Xvfb, the program's windows captured with
ImageMagick's import and read back by tesseract (chi_sim).

The program prints, on its standard output:
  rect NAME X Y W H          a screen rectangle to read
  expect SHOT RECT WORD...   words tesseract must find in RECT of picture SHOT
  shot SHOT                  take picture SHOT now (the script answers a newline
                             on the program's standard input once it is taken)
and ends when its input closes.

usage: dialog_screen.py PROGRAM SHOT_DIR [ARG...]
Exits 0 when every expected word was read in its picture.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, ShowProgram, XServer, ocr, serve_shots  # noqa: E402

program, shots = sys.argv[1:3]
extra = sys.argv[3:]
os.makedirs(shots, exist_ok=True)

checks = Checks()
expects = {}


def expect(words):
    if words[0] == "expect":
        expects.setdefault(words[1], []).append((words[2], words[3:]))


def look(name, picture, rects):
    for rect, words in expects.get(name, []):
        text = ocr(picture, rects[rect], os.path.join(shots, "%s-%s.png" % (name, rect)))
        print("%s/%s: %s" % (name, rect, text))
        checks.words(text, words, "%s: %s" % (name, rect), picture)


with checks.guard(), XServer("1280x900") as server, \
        ShowProgram([program, *extra], server.env, answers=True) as show:
    seen = serve_shots(show, server, lambda name: os.path.join(shots, "%s.png" % name), look, 90, expect, checks=checks)
    missing = set(expects) - seen
    assert expects, "the program expected nothing"
    assert not missing, "pictures never taken: %s" % sorted(missing)
    # Ended by its closed input: a crash on the way out, or a sanitizer's report in a
    # sanitized build, shows as a status other than 0.
    status = show.finish(60)
    checks.check(status == 0, "%s ended with status %s" % (os.path.basename(program), status))
sys.exit(checks.exit_code())
