"""Checks the screen captured before the first study: the control's window is
black with the white word "View" in one line in its middle, which tesseract
reads back."""
import subprocess
import sys

import numpy

path = sys.argv[1]
w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                               check=True).stdout.split())
raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
picture = numpy.frombuffer(raw, numpy.uint8).reshape(h, w, 3).astype(int)
white = (picture >= 200).all(axis=2)
black = (picture == 0).all(axis=2)
ys, xs = numpy.nonzero(white)
assert len(xs) > 20, "no white text"
assert ys.max() - ys.min() < 40, "white spans more than one line"
cx, cy = (xs.min() + xs.max()) // 2, (ys.min() + ys.max()) // 2
# Black all around the word: the window behind it.
around = black[max(0, cy - 100):cy + 100, max(0, cx - 200):cx + 200]
assert around.mean() > 0.9, "the window around the word is not black (%.2f)" % around.mean()
crop = "%s.crop.png" % path
subprocess.run(["convert", path, "-crop", "400x120+%d+%d" % (max(0, cx - 200), max(0, cy - 60)), "-negate", crop],
               check=True)
text = subprocess.run(["tesseract", crop, "-", "--psm", "7"], capture_output=True, text=True).stdout
assert "View" in text, "tesseract read %r" % text
print("before the first study: black window, white 'View' at", cx, cy)
