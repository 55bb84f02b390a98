"""What the hosted view tests share: the view control in the ControlHost program on
a virtual screen of its own, showing one grey image made by dump2dcm in a 1 x 1
grid, driven by a host script whose steps the test gives; the host's lines, the
pointer, and where the grid puts the picture.

A test script imports it beside itself:
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from hosted_screen import Cell, HostedStudy
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                                "testing"))
from xvfb_screen import ShowProgram, XServer, answered, grey_image, hand_click, wait_for  # noqa: E402


class HostedStudy:
    """ControlHost --show with the view control on a private Xvfb of size screen:
    the script opens an image of greys (one frame a grey, side x side pixels, SOP
    instance uid) in a 1 x 1 grid, waits until it is loaded, asks GetInfo 0 12,
    then runs steps ("{folder}" in a step names the study's folder), closes the
    study and quits. Use it in a with block: the host, the server and the folder
    go however the block ends."""

    def __init__(self, host, screen, greys, uid, steps, side=256):
        self.host, self.screen, self.side = host, screen, side
        self.folder = tempfile.mkdtemp()
        self.image = grey_image(os.path.join(self.folder, "study.dcm"), greys, uid, 1, window=None, side=side)
        self.script = os.path.join(self.folder, "hosted.script")
        with open(self.script, "w") as out:
            out.write("\n".join([
                'currentpath = "%s/"' % self.folder,
                "SetView 1 1",
                "hd := NewDicom",
                'AddFile $hd "%s" 0' % self.image,
                "OpenDicom $hd",
                'waitfor "StatusChange 0 1 0" 1 60000',
                "GetInfo 0 12",
                *(step.replace("{folder}", self.folder) for step in steps),
                "CloseDicom $hd",
                "quit",
            ]) + "\n")
        self.stack = contextlib.ExitStack()
        self.server = self.program = None

    def __enter__(self):
        try:
            self.server = self.stack.enter_context(XServer(self.screen))
            self.program = self.stack.enter_context(
                ShowProgram([self.host, "--show", "TESSARIN3.TessarinCtrl.1", self.script], self.server.env,
                            terminate=True))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *error):
        try:
            self.stack.close()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def pointer(self, *args):
        """xdotool on the host's screen."""
        subprocess.run(["xdotool", *args], env=self.server.env, check=True)

    def click(self, at, button="1"):
        """A click as a hand makes it (xvfb_screen.hand_click)."""
        hand_click(self.server, at, button)

    def answered(self, seconds=60):
        """Whether the host has handled everything X gave it before now
        (xvfb_screen.answered on its window)."""
        return answered(self.server, self.window_id(seconds), seconds)

    def result(self, member, seconds=60):
        """The host's next result line of member, split."""
        words, _ = self.program.wait_for("result", seconds)
        while words[1] != member:
            words, _ = self.program.wait_for("result", seconds)
        return words

    def event(self, *fields, seconds=60):
        """The host's next event line that starts with fields (after the word "event").
        RuntimeError when the host reports an error first: a "waitfor" of its script
        gave up, so what comes after it answers the script going on (closing the
        study, say), not what the test did."""
        while True:
            words, before = self.program.wait_for("event", seconds)
            errors = [" ".join(line) for line in before if line[0] == "error"]
            if errors:
                raise RuntimeError("the host gave up waiting before %s came: %s" % (" ".join(fields), errors))
            if words[1:1 + len(fields)] == list(fields):
                return words

    def gate(self, at):
        """A right click at `at` over the picture, and the host's PopMenu for it: X
        delivers the click after the strokes before it, so once the event came those
        strokes were handled too."""
        self.click(at, "3")
        self.event("PopMenu")
        return True

    def loaded(self, seconds=90):
        """Waits for the answer to GetInfo 0 12 (the study is loaded)."""
        return self.result("GetInfo", seconds)

    def window_id(self, seconds=30):
        """The host's shown X window (an id); None when it does not show."""
        wid = wait_for(lambda: self.server.xdotool("search", "--onlyvisible", "--pid", str(self.program.process.pid)),
                       seconds)
        return wid[0] if wid else None

    def window(self, seconds=30):
        """The host's window as X placed it (x, y, w, h); None when it does not show."""
        wid = self.window_id(seconds)
        return self.server.window_geometry(wid) if wid else None


class Cell:
    """Where the 1 x 1 grid puts the cell in the control's window (x, y, w, h), and
    the picture of side pixels in it: a multi-frame image's frame bar takes `bar`
    rows below the picture; a picture that fits the inner area is shown unscaled,
    centred."""

    def __init__(self, window, side, bar=0):
        x, y, w, h = window
        cw, ch = (w - 1) // 4 * 4, (h - 1) // 4 * 4
        gx, gy = (w - cw) // 2, (h - ch) // 2
        self.cell = (x + (w - 2 * gx - cw) // 2 + gx, y + (h - 2 * gy - ch) // 2 + gy, cw, ch)
        cx, cy = self.cell[:2]
        self.bar = (cx + (cw - 103) // 2, cy + ch - bar, 103, bar) if bar else None
        inner_w, inner_h = cw - 2, ch - bar - 2
        self.fits = side < inner_w and side < inner_h
        self.origin = (cx + 1 + (inner_w - side + 1) // 2, cy + 1 + (inner_h - side + 1) // 2)
        self.centre = (self.origin[0] + side // 2, self.origin[1] + side // 2)

    def pixel(self, px, py, zoom=1.0):
        """The screen point of an image pixel, the picture zoomed about its centre."""
        ox, oy = self.origin
        return (int(round(self.centre[0] + (ox + px - self.centre[0]) * zoom)),
                int(round(self.centre[1] + (oy + py - self.centre[1]) * zoom)))

    def button(self, slot):
        """The centre of the frame bar's button in slot 0..5 (first, previous, play
        backward, play forward, next, last)."""
        return (self.bar[0] + slot * 17 + 8, self.bar[1] + 8)
