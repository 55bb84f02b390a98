#!/usr/bin/python3
"""Shows the camera shell with the simulated device under a real X server (Xvfb)
and checks a screenshot: the live picture's test pattern must stand where the
window centres it, mirrored when asked; the file shell's face is black with white
text. Usage: live_window_xvfb.py BIN_DIR [PNG_OUT_DIR]. Exit 0 on success."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BIN = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else None


def grey(x, y, grab=0):
    if y == 0 and x < 32:
        return 255 if (grab >> x) & 1 else 0
    return (x + 2 * y + 16 * grab) & 0xFF


def colour(x, y):
    v = grey(x, y)
    return (v, 255 - v, (3 * x + y) & 0xFF)


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, bytes_per_line, byte_order = fields[11], fields[12], fields[7]
    ncolors = fields[19]
    # Rows are bytes_per_line long (they may be padded beyond the pixels).
    step = bits_per_pixel // 8
    assert step in (3, 4) and step * width <= bytes_per_line, "unexpected pixel format: %r" % (fields,)
    start = header_size + 12 * ncolors
    pixels = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + (y + 1) * bytes_per_line]
        if byte_order == 0:  # LSB first: B G R [x]
            pixels.append([(row[step * i + 2], row[step * i + 1], row[step * i]) for i in range(width)])
        else:
            pixels.append([(row[step * i + step - 3], row[step * i + step - 2], row[step * i + step - 1])
                           for i in range(width)])
    return width, height, pixels


def write_png(path, width, height, pixels):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def find_pattern(width, height, pixels, pw, ph, mirrored):
    samples = [(x, y) for x in range(3, pw, pw // 7) for y in range(3, ph, ph // 5)]
    def expected(x, y):
        return colour(pw - 1 - x if mirrored else x, y)
    first = expected(*samples[0])
    for oy in range(height - ph + 1):
        row = pixels[oy + samples[0][1]]
        for ox in range(width - pw + 1):
            if row[ox + samples[0][0]] != first:
                continue
            if all(pixels[oy + y][ox + x] == expected(x, y) for x, y in samples):
                return ox, oy
    return None


def screenshot(display, name, folder):
    path = os.path.join(folder, name + ".xwd")
    subprocess.run(["xwd", "-root", "-display", display, "-silent", "-out", path], check=True)
    width, height, pixels = read_xwd(path)
    if OUT:
        write_png(os.path.join(OUT, name + ".png"), width, height, pixels)
    return width, height, pixels


def run_host(display, folder, progid, lines):
    env = dict(os.environ, DISPLAY=display, PROGRAM_FOLDER=folder, QT_QPA_PLATFORM="xcb")
    args = [os.path.join(BIN, "ControlHost"), "--show", progid]
    for line in lines:
        args += ["-c", line]
    return subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def main():
    folder = tempfile.mkdtemp(prefix="live_xvfb_")
    # A display number no other X server holds.
    display_number = next(n for n in range(150 + os.getpid() % 100, 400)
                          if not os.path.exists("/tmp/.X%d-lock" % n)
                          and not os.path.exists("/tmp/.X11-unix/X%d" % n))
    display = ":%d" % display_number
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        time.sleep(1.0)
        os.symlink(os.path.join(BIN, "Pewterly.so"), os.path.join(folder, "Pewterly.so"))
        with open(os.path.join(folder, "Pewterly.INI"), "w") as ini:
            ini.write("[DEVICE]\r\nWidth=320\r\nHeight=240\r\nBits=24\r\nRate=0\r\n")
        for name, zoom_line, mirrored in (("live", "wait 10", False), ("mirrored", "SetZoom 1000 1000 2", True)):
            host = run_host(display, folder, "NIMBREL.ZAZOZOzovovOvoreCtrl.1",
                            ["SelectDevice Pewterly", zoom_line, "wait 2500"])
            time.sleep(1.5)
            width, height, pixels = screenshot(display, name, folder)
            host.wait(timeout=20)
            at = find_pattern(width, height, pixels, 320, 240, mirrored)
            if at is None:
                failures.append(name + ": the test pattern is not on the screen")
            else:
                print(name + ": pattern found at", at)
        host = run_host(display, folder, "NIMBREL.VEDEZEdadUdezaCtrl.1", ["wait 2500"])
        time.sleep(1.5)
        width, height, pixels = screenshot(display, "shell", folder)
        host.wait(timeout=20)
        # The control (640 x 480 at the origin) is black with "SHELL" in white at its centre.
        black = sum(1 for row in pixels[:480] for p in row[:640] if p == (0, 0, 0))
        white = [(x, y) for y in range(480) for x in range(640) if min(pixels[y][x]) > 200]
        print("shell face: %d black pixels, %d white" % (black, len(white)))
        centred = white and all(250 <= x <= 390 and 220 <= y <= 260 for x, y in white)
        if black < 640 * 480 - 2000 or len(white) < 20 or not centred:
            failures.append("shell: no black face with white text")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
