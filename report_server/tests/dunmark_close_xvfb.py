#!/usr/bin/python3
"""The report server Dunmark on an X server without a notification area (Xvfb, no
window manager, no tray): its window can be reached, "关闭系统" clicked with the
mouse ends the program and frees its port, and a new start runs again.

    dunmark_close_xvfb.py DUNMARK SOURCE_DIR OUT_DIR

The screenshots of the window before the click stay in OUT_DIR.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2] if len(sys.argv) > 2 else ".", "scripts", "testing"))
import xvfb_screen as xs  # noqa: E402

CAPTION = "检查登记系统"
DEADLINE = 60


def listening(port):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def start(program, server, folder, settings, port):
    env = dict(server.env, QT_QPA_PLATFORM="xcb", PROGRAM_FOLDER=folder, SETTINGS_ROOT=settings,
               DUNMARK_PORT=str(port))
    return subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait(DEADLINE)


def close_from_window(checks, server, process, port, out, round_name):
    """Finds the window, clicks "关闭系统" and sees the program end."""
    checks.check(xs.wait_for(lambda: listening(port), DEADLINE), f"{round_name}: the server listens")
    rect = xs.wait_for(lambda: server.window_rect(CAPTION), DEADLINE)
    checks.check(rect is not None, f"{round_name}: the window can be found without a tray")
    if rect is None:
        return
    picture = server.capture(os.path.join(out, f"dunmark-{round_name}.png"))
    lines = xs.word_boxes(picture, rect)
    button = xs.locate(lines, "关闭系统")
    checks.check(button is not None, f"{round_name}: \"关闭系统\" is drawn", picture)
    if button is None:
        return
    server.xdotool("mousemove", str(button[0]), str(button[1]), "click", "1")
    ended = xs.wait_for(lambda: process.poll() is not None, DEADLINE)
    checks.check(ended, f"{round_name}: the program ended after \"关闭系统\"", picture)
    checks.check(not listening(port), f"{round_name}: the port is free")
    if ended:
        checks.check(process.returncode == 0, f"{round_name}: the program ended with {process.returncode}")
        checks.check(server.window_rect(CAPTION) is None, f"{round_name}: no window is left")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, out = sys.argv[1], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    checks = xs.Checks()
    work = tempfile.mkdtemp(prefix="dunmark-close-")
    try:
        folder, settings = os.path.join(work, "program"), os.path.join(work, "settings")
        os.makedirs(folder)
        os.makedirs(settings)
        with xs.XServer("1280x1024") as server, checks.guard():
            for round_name in ("first", "second"):
                port = xs.free_port()
                process = start(program, server, folder, settings, port)
                try:
                    close_from_window(checks, server, process, port, out, round_name)
                finally:
                    stop(process)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
