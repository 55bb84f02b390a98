#!/usr/bin/python3
"""Shows the camera shell with the simulated device under a real X server (Xvfb)
and checks a screenshot: the live picture's test pattern must stand where the
window centres it, mirrored when asked; the file shell's face is black with white
text. Usage: live_window_xvfb.py BIN_DIR [PNG_OUT_DIR]. Exit 0 on success."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import Checks, Picture, XServer, seen  # noqa: E402

BIN = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else None


def grey(x, y, grab=0):
    if y == 0 and x < 32:
        return 255 if (grab >> x) & 1 else 0
    return (x + 2 * y + 16 * grab) & 0xFF


def colour(x, y):
    v = grey(x, y)
    return (v, 255 - v, (3 * x + y) & 0xFF)


def find_pattern(picture, pw, ph, mirrored):
    samples = [(x, y) for x in range(3, pw, pw // 7) for y in range(3, ph, ph // 5)]

    def expected(x, y):
        return colour(pw - 1 - x if mirrored else x, y)
    first = expected(*samples[0])
    for oy in range(picture.height - ph + 1):
        for ox in range(picture.width - pw + 1):
            if picture.pixel(ox + samples[0][0], oy + samples[0][1]) != first:
                continue
            if all(picture.pixel(ox + x, oy + y) == expected(x, y) for x, y in samples):
                return ox, oy
    return None


def screenshot(server, name, folder):
    png = server.capture(os.path.join(folder, name + ".png"))
    if OUT:
        shutil.copy(png, os.path.join(OUT, name + ".png"))
    return Picture(png)


def run_host(server, folder, progid, lines, name):
    """ControlHost showing `progid`; its error output goes to NAME.log in the folder."""
    env = dict(server.env, PROGRAM_FOLDER=folder)
    args = [os.path.join(BIN, "ControlHost"), "--show", progid]
    for line in lines:
        args += ["-c", line]
    with open(os.path.join(folder, name + ".log"), "w") as log:
        return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=log)


def report_host(host, folder, name):
    """How the host ended and the end of its error output, for a failed check."""
    with open(os.path.join(folder, name + ".log"), errors="replace") as log:
        tail = log.read()[-2000:]
    print("%s: host ended with %s; its error output:\n%s" % (name, host.returncode, tail))


def end_host(checks, host, folder, name, seconds=60):
    """Waits for the host to end after its done file: a host still there after
    seconds is a failure of its own, reported with its error output and then killed."""
    try:
        host.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()
        checks.check(False, "%s: the host ended within %d s of its done file" % (name, seconds))
        report_host(host, folder, name)


def main():
    folder = tempfile.mkdtemp(prefix="live_xvfb_")
    checks = Checks()
    try:
        with checks.guard(), XServer("800x600") as server:
            os.symlink(os.path.join(BIN, "Pewterly.so"), os.path.join(folder, "Pewterly.so"))
            with open(os.path.join(folder, "Pewterly.INI"), "w") as ini:
                ini.write("[DEVICE]\r\nWidth=320\r\nHeight=240\r\nBits=24\r\nRate=0\r\n")
            for name, zoom_line, mirrored in (("live", "wait 10", False), ("mirrored", "SetZoom 1000 1000 2", True)):
                # The host shows the control until the check is done (it makes `done`);
                # the screen is taken again until the pattern shows or a minute passed.
                done = os.path.join(folder, name + ".done")
                host = run_host(server, folder, "NIMBREL.ZAZOZOzovovOvoreCtrl.1",
                                ["SelectDevice Pewterly", zoom_line, 'waitfile "%s" 300000' % done], name)

                def look():
                    picture = screenshot(server, name, folder)
                    return picture, find_pattern(picture, 320, 240, mirrored)
                _, (picture, at) = seen(look, lambda found: found[1] is not None)
                open(done, "w").close()
                end_host(checks, host, folder, name)
                checks.check(at is not None, name + ": the test pattern is on the screen", picture.png)
                if at is not None:
                    print(name + ": pattern found at", at)
                else:
                    report_host(host, folder, name)
            done = os.path.join(folder, "shell.done")
            host = run_host(server, folder, "NIMBREL.VEDEZEdadUdezaCtrl.1", ['waitfile "%s" 300000' % done], "shell")

            def shell_face():
                # The control (640 x 480 at the origin) is black with "SHELL" in white at its centre.
                picture = screenshot(server, "shell", folder)
                black = picture.count((0, 0, 640, 480), lambda p: p == (0, 0, 0))
                white = [(x, y) for y in range(480) for x in range(640) if min(picture.pixel(x, y)) > 200]
                centred = bool(white) and all(250 <= x <= 390 and 220 <= y <= 260 for x, y in white)
                return picture, black, white, black >= 640 * 480 - 2000 and len(white) >= 20 and centred
            _, (picture, black, white, shown) = seen(shell_face, lambda face: face[3])
            open(done, "w").close()
            end_host(checks, host, folder, "shell")
            print("shell face: %d black pixels, %d white" % (black, len(white)))
            checks.check(shown, "shell: a black face with white text", picture.png)
            if not shown:
                report_host(host, folder, "shell")
    finally:
        # The pictures stay for a look when a check failed.
        if not checks.failures:
            shutil.rmtree(folder, ignore_errors=True)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
