"""What the window tests share: a private Xvfb server (always stopped, even when a
check throws), a show program spoken to by its line protocol, screenshots of the
root window with ImageMagick's import, tesseract on a cut of a picture, pixel reads,
and a list of failures that names the picture each one was seen in.

A test script imports it through its own path:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), <up to the top>,
                                    "scripts", "testing"))
"""
import contextlib
import ctypes
import itertools
import os
import queue
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

# Exceptions a window test turns into a failure of its own instead of a stack trace.
TEST_ERRORS = (AssertionError, BrokenPipeError, RuntimeError, subprocess.TimeoutExpired)


class XServer:
    """An Xvfb server of its own: Xvfb takes a display no other server holds and says
    which (-displayfd), so two tests never race for one number. The server is not
    reset when its last client leaves (-noreset): a program started right after
    the one before it ended would otherwise connect while the server resets, and on
    a loaded machine such a connection is now and then dropped ("could not connect
    to display"). Use it in a with block: the server is stopped when the block ends,
    however it ends."""

    def __init__(self, size, depth=24, seconds=20):
        self.size = size
        self.depth = depth
        self.seconds = seconds
        self.process = None
        self.display = None
        self.env = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *error):
        self.stop()
        return False

    def start(self):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%sx%d" % (self.size, self.depth),
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.time() + self.seconds
            while not number.endswith(b"\n"):
                left = deadline - time.time()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not get ready in %d s" % self.seconds)
                chunk = os.read(read_end, 32)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it took a display (exit %s)" % self.process.wait())
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        # Programs talk to this server through xcb, whatever the caller's environment says.
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def capture(self, png, region=None):
        """Takes the whole screen, or region (x, y, w, h) of it, into png; returns png."""
        crop = ["-crop", geometry(region), "+repage"] if region else []
        subprocess.run(["import", "-display", self.display, "-window", "root", *crop, png], env=self.env,
                       check=True)
        return png

    def read_until(self, png, rect, check, seconds=120, scale="400%", languages="chi_sim+eng", gray=True,
                   negate=False, psm="6", cut=None):
        """Reads rect (x, y, w, h) of the screen, enlarged by scale, from a fresh
        picture each time (taken into png, the cut kept at cut when given) until
        check(text) holds or seconds have gone: a loaded machine paints late, and a
        small region holds its text without the windows around it that a
        whole-screen page analysis stumbles on. Returns (held, the last text read),
        so a failure can say what was seen instead."""
        return seen(lambda: ocr(self.capture(png), rect, cut, scale=scale, gray=gray, negate=negate,
                                languages=languages, psm=psm), check, seconds)

    def settle(self, seconds=30, still=0.6, program=None):
        """See settle below: this server's screen. With program (an X window id), first
        until that window's program has handled what it was sent before (answered),
        however late a loaded machine lets it start. Whether both held."""
        handled = program is None or answered(self, program)
        return settle(self.display, self.env, seconds, still) and handled

    def xdotool(self, *args):
        """xdotool on this server: its output split in words."""
        return subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.split()

    def window_geometry(self, window):
        """(x, y, w, h) of an X window (an id), None when it is gone."""
        shell = dict(v.split("=", 1) for v in self.xdotool("getwindowgeometry", "--shell", window) if "=" in v)
        if "WIDTH" not in shell:
            return None
        return tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def main_window(self, name, min_width=300):
        """The X window (an id) of a program's main window: the largest shown window
        whose name holds name and that is wider than min_width, so neither a box nor
        a splash of the same name standing in front of it; None while none is shown."""
        sized = []
        for window in self.xdotool("search", "--onlyvisible", "--name", name):
            geometry = self.window_geometry(window)
            if geometry and geometry[2] > min_width:
                sized.append((geometry[2] * geometry[3], window))
        return max(sized)[1] if sized else None

    def window_rect(self, name, min_width=300):
        """The main window's (x, y, w, h) (see main_window); None when there is none yet."""
        window = self.main_window(name, min_width)
        return self.window_geometry(window) if window else None

def settle(display, env, seconds=30, still=0.6):
    """Waits until the screen of display has stayed the same for `still` seconds (the
    program has done what the last click or key asked and painted it), at most
    seconds; whether it settled. A loaded machine takes longer, so a fixed pause
    would not do."""
    import numpy
    end = time.time() + seconds
    last, since = None, time.time()
    while time.time() < end:
        pixels = numpy.frombuffer(subprocess.run(
            ["import", "-display", display, "-window", "root", "-depth", "8", "rgb:-"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout, dtype=numpy.uint8)
        # A blinking text cursor (a few hundred bytes) does not count as a change.
        if last is None or len(pixels) != len(last) or numpy.count_nonzero(pixels != last) > 600:
            last, since = pixels, time.time()
        elif time.time() - since >= still:
            return True
        time.sleep(0.15)
    return False


def free_port():
    """A loopback TCP port nobody listens on just now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    """predicate's first true value within seconds (polled five times a second), else its last."""
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


def seen(take, check, seconds=60):
    """Takes a look with take() (a picture read, say) and judges it with check(value)
    until check holds or seconds have gone: a loaded machine paints late, so a picture
    check tries again with a fresh picture before it fails. Returns (held, the last
    value taken)."""
    end = time.time() + seconds
    while True:
        value = take()
        if check(value):
            return True, value
        if time.time() >= end:
            return False, value
        time.sleep(0.2)


class SystemRun:
    """The run command (scripts/run) on a demo folder of its own, with free ports for
    the report server and the local peer, in a process group of its own, its output
    in the file output. Ended with SIGINT as Ctrl-C would; killed, with the group,
    when it does not end in time. The demo folder goes when the with block ends,
    unless it was given (demo): a second run on the folder of a first finds what
    the first left there."""

    def __init__(self, source, build, env, output, demo=None):
        self.own_demo = demo is None
        self.demo = demo or tempfile.mkdtemp(prefix="system-run-")
        self.output = output
        # The run command picks its own platform from the display it finds.
        run_env = dict(env, DEMO_DIR=self.demo, DUNMARK_PORT=str(free_port()), LOCAL_PEER_PORT=str(free_port()),
                       BUILD_DIR=build)
        run_env.pop("QT_QPA_PLATFORM", None)
        with open(output, "w") as out:
            # SIGINT as it comes by default, even when this test's runner ignores it (a
            # shell's background job): an ignored signal would pass on to the programs.
            self.process = subprocess.Popen([os.path.join(source, "scripts", "run")], env=run_env, stdout=out,
                                            stderr=subprocess.STDOUT, start_new_session=True,
                                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self.stop()
        if self.own_demo:
            shutil.rmtree(self.demo, ignore_errors=True)
        return False

    def printed(self, text, seconds):
        """Whether the run command's output shows text within seconds; the wait ends
        early when the run command ends (a failed build, say)."""
        def shown():
            return text in open(self.output, encoding="utf-8", errors="replace").read()
        wait_for(lambda: shown() or self.process.poll() is not None, seconds)
        return shown()

    def logged_in(self, checks, seconds=400):
        """The demo user's login seen in the output within seconds (a check of
        checks); a RuntimeError ends the walk when it is not."""
        logged = self.printed("logged in as demo", seconds)
        checks.check(logged, "logged in", self.output)
        if not logged:
            raise RuntimeError("no login")

    def stop(self, seconds=30):
        """SIGINT to the group; False when it had to be killed."""
        if self.process.poll() is not None:
            return True
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            self.process.wait(seconds)
            return True
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            return False


def leftmost(found, text):
    """The match of text farthest left: a worklist row (the opened record's lists,
    right of the tree, show the examination number too)."""
    matches = [at for at in (locate([line], text) for line in found) if at]
    return min(matches) if matches else None


def start_writing(walk, prefix, exam):
    """In the workstation, with the examination clicked at exam: "写报告" (the button
    row's, not the tab "编写报告"), then the page "诊断报告" of tab "编写报告"; both
    clicks come again while the tab does not show (the first may come before the
    window takes it). Tab 0 has a page "诊断报告" too: tab 1 is known by its button
    "保存报告" or "放弃保存". Pictures PREFIX-3-exam and PREFIX-4-tab1."""
    picture, found, write = walk.look_for(prefix + "-3-exam", ["写报告"], walk.lowest)
    walk.click(walk.must(write, "button 写报告 found", picture))

    def again():
        walk.click(exam)
        walk.click(write)
    picture, _, save = walk.look_for(prefix + "-4-tab1", ["保存报告", "放弃保存"], again=again)
    walk.must(save, "tab 编写报告 shown", picture)
    walk.step(prefix + "-4-tab1", ["诊断报告"], "page 诊断报告 of tab 编写报告")


def anywhere(found, *texts):
    """The first of texts found anywhere the words were read (a box stands where it likes)."""
    for text in texts:
        at = locate(found, text)
        if at:
            return at
    return None


class ScreenWalk:
    """A walk through a running program's windows on a virtual screen: each step's
    picture goes to shots as NAME.png, tesseract's word boxes find the text to click
    (inside the window named window_name), and a step whose text does not come in
    time is a failure in checks that stops the walk. The words are read in that
    window, or on the whole screen when read_screen (windows of its own over it)."""

    def __init__(self, server, shots, checks, window_name, read_screen=False):
        self.server, self.shots, self.checks = server, shots, checks
        self.window_name, self.read_screen = window_name, read_screen

    def shot(self, name):
        return self.server.capture(os.path.join(self.shots, name + ".png"))

    def window_rect(self):
        """The window on the screen (x, y, width, height), None while it is not there."""
        return self.server.window_rect(self.window_name)

    def words(self, picture):
        """Lines of text tesseract finds in the picture (read at three times the
        size), each a list of (token, left, top, right, bottom) in screen pixels."""
        whole = (0, 0) + tuple(int(v) for v in self.server.size.split("x")[:2])
        return word_boxes(picture, whole if self.read_screen else (self.window_rect() or whole))

    def find(self, found, *texts):
        """The first of texts found within one line inside the window."""
        within = self.window_rect()
        for text in texts:
            at = locate(found, text, within=within)
            if at:
                return at
        return None

    def tab(self, found, *texts):
        """The first of texts found in the window's top 30 pixels (the main tab row)."""
        x, y, w, _ = self.window_rect()
        for text in texts:
            at = locate(found, text, within=(x, y, w, 30))
            if at:
                return at
        return None

    def lowest(self, found, text, exact=False):
        """The match of text lowest in the window (a button row below a caption of
        the same text), whole lines only when exact."""
        within = self.window_rect()
        matches = [at for at in (locate([line], text, exact, within) for line in found) if at]
        return max(matches, key=lambda at: at[1]) if matches else None

    def click(self, at, button="1"):
        hand_click(self.server, at, button)

    def look_for(self, name, texts, finder=None, seconds=90, again=None):
        """The screen taken as name.png until finder(found, *texts) (find by default)
        finds one of texts (a loaded machine answers a click late) or seconds have
        gone: (picture, words, where). again, when given, is called every 15 s of the
        wait (a click repeated that may have come before the window could take it)."""
        finder = finder or self.find
        end = time.time() + seconds
        next_again = time.time() + 15
        while True:
            picture = self.shot(name)
            found = self.words(picture)
            at = finder(found, *texts)
            if at or time.time() >= end:
                return picture, found, at
            if again and time.time() >= next_again:
                again()
                next_again = time.time() + 15
            time.sleep(0.5)

    def must(self, at, label, picture):
        """at when found; otherwise a failure, and the walk stops (RuntimeError)."""
        self.checks.check(at, label, picture)
        if not at:
            raise RuntimeError("stopped where %s failed" % label)
        return at

    def step(self, name, texts, label, finder=None, again=None):
        """look_for, then a click on what it found (must)."""
        picture, _, at = self.look_for(name, texts, finder, again=again)
        self.click(self.must(at, label, picture))
        return at


def demo_login_env(display, password):
    """The environment for SystemRun on display: the demo user logs in with password
    by the login file the run command writes (none of the caller's own)."""
    env = dict(display.env, DEMO_PASSWORD=password)
    env.pop("QUORVEL_LOGIN_FILE", None)
    return env


def geometry(rect):
    x, y, w, h = rect
    return "%dx%d+%d+%d" % (w, h, x, y)


def squeeze(text, keep_lines=False):
    """Tesseract spaces Chinese glyphs apart: drops the white space between them (and
    the line breaks too unless keep_lines)."""
    if keep_lines:
        return "\n".join("".join(line.split()) for line in text.split("\n")).strip()
    return "".join(text.split())


# Full-width punctuation tesseract reads as its ASCII twin (and the other way round).
_FULL_WIDTH = str.maketrans("（）：，；！？－", "():,;!?-")


def misreadings(text, expected):
    """How many glyphs tesseract got wrong at the best place of text that reads as
    expected: the fewest insertions, deletions and changes that turn some part of
    text into expected (white space dropped, full-width punctuation taken as its
    ASCII twin)."""
    text, expected = (squeeze(t).translate(_FULL_WIDTH) for t in (text, expected))
    row = [0] * (len(text) + 1)  # a match may start anywhere in text
    for i, want in enumerate(expected, 1):
        previous, row = row, [i] + [0] * len(text)
        for j, got in enumerate(text, 1):
            row[j] = min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (want != got))
    return min(row)


def reads_as(text, expected, tolerance=None):
    """Whether text (tesseract's reading) holds expected but for a misread glyph or
    so: at most tolerance misreadings, by default one for every six glyphs of
    expected and at least one. A reading must not fail a check on one glyph, and
    the texts a check tells apart differ by more than that."""
    if tolerance is None:
        tolerance = max(1, len(squeeze(expected)) // 6)
    return misreadings(text, expected) <= tolerance


def ocr(picture, rect=None, cut=None, scale="300%", gray=True, negate=False, languages="chi_sim", psm="6",
        keep_lines=False):
    """Reads rect (x, y, w, h; the whole picture when None) of picture with tesseract:
    the cut is enlarged by scale (grey, negated when asked) into the file cut (kept for
    a look), read with languages and page mode psm (None: tesseract's own page
    analysis), and returned squeezed."""
    own_cut = cut is None and (rect or scale or gray or negate)
    if own_cut:
        handle, cut = tempfile.mkstemp(suffix=".png")
        os.close(handle)
    try:
        source = picture
        if cut:
            steps = ["-crop", geometry(rect)] if rect else []
            steps += ["-negate"] if negate else []
            steps += ["-resize", scale] if scale else []
            steps += ["-colorspace", "Gray"] if gray else []
            subprocess.run(["convert", picture, *steps, cut], check=True)
            source = cut
        args = ["tesseract", source, "-"] + (["--psm", str(psm)] if psm else [])
        if languages:
            args += ["-l", languages]
        # One thread: tesseract's parallel mode is many times slower on a busy machine.
        out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    finally:
        if own_cut:
            os.unlink(cut)
    return squeeze(out, keep_lines)


def word_boxes(picture, rect, scale=3, languages="chi_sim"):
    """The text tesseract finds in rect (x, y, w, h) of picture, read at scale times
    the size with sparse-text page mode: a list of lines, each a list of (token, left,
    top, right, bottom) in the picture's own pixels (Chinese text comes as one token a
    word or a glyph)."""
    handle, cut = tempfile.mkstemp(suffix=".png")
    os.close(handle)
    try:
        subprocess.run(["convert", picture, "-crop", geometry(rect), "+repage", "-resize", "%d%%" % (100 * scale),
                        cut], check=True)
        tsv = subprocess.run(["tesseract", cut, "-", "-l", languages, "--psm", "11", "tsv"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    finally:
        os.unlink(cut)
    x, y = rect[0], rect[1]
    lines = {}
    for row in tsv.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) == 12 and cells[11].strip():
            left, top, width, height = (int(v) for v in cells[6:10])
            # Page, block, paragraph and line number name the line a word stands in.
            lines.setdefault(tuple(cells[1:5]), []).append(
                (cells[11].strip(), x + left / scale, y + top / scale, x + (left + width) / scale,
                 y + (top + height) / scale))
    return list(lines.values())


def locate(lines, text, exact=False, within=None):
    """The centre (x, y) of the tokens of one line of word_boxes that spell text (the
    whole line when exact), only tokens inside within (x, y, w, h) counted; None when
    no line does."""
    for line in lines:
        tokens = line
        if within:
            x, y, w, h = within
            tokens = [t for t in line if x <= t[1] and t[3] <= x + w and y <= t[2] and t[4] <= y + h]
        joined, owner = "", []
        for i, token in enumerate(tokens):
            joined += token[0]
            owner += [i] * len(token[0])
        at = joined.find(text)
        if at < 0 or (exact and joined != text):
            continue
        used = [tokens[i] for i in sorted(set(owner[at:at + len(text)]))]
        return (int((min(t[1] for t in used) + max(t[3] for t in used)) / 2),
                int((min(t[2] for t in used) + max(t[4] for t in used)) / 2))
    return None


def grey_image(path, greys, uid, number, window=(128, 256), side=64):
    """A DICOM file at path made by dump2dcm: side x side pixels of 8-bit monochrome,
    a frame a grey of greys (more than one make a multi-frame image), SOP instance
    uid, instance number, and window centre and width unless window is None."""
    raw = path + ".raw"
    with open(raw, "wb") as out:
        for grey in greys:
            out.write(bytes([grey]) * (side * side))
    tags = ["(0002,0010) UI =LittleEndianExplicit", "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7",
            "(0008,0018) UI %s" % uid, "(0020,0013) IS %d" % number, "(0028,0002) US 1",
            "(0028,0004) CS MONOCHROME2"]
    tags += ["(0028,0008) IS %d" % len(greys)] if len(greys) > 1 else []
    tags += ["(0028,0010) US %d" % side, "(0028,0011) US %d" % side, "(0028,0100) US 8", "(0028,0101) US 8",
             "(0028,0102) US 7", "(0028,0103) US 0"]
    tags += ["(0028,1050) DS %d" % window[0], "(0028,1051) DS %d" % window[1]] if window else []
    tags += ["(7fe0,0010) OB =%s" % raw]
    dump = path + ".dump"
    with open(dump, "w") as out:
        out.write("\n".join(tags) + "\n")
    subprocess.run(["dump2dcm", "-q", "+te", dump, path], check=True)
    return path


class Picture:
    """A screenshot's pixels as (r, g, b) tuples, read through a binary PPM that
    ImageMagick writes (kept at ppm when given)."""

    def __init__(self, png, ppm=None):
        self.png = png
        own = ppm is None
        if own:
            handle, ppm = tempfile.mkstemp(suffix=".ppm")
            os.close(handle)
        try:
            subprocess.run(["convert", png, "-depth", "8", "ppm:" + ppm], check=True)
            data = open(ppm, "rb").read()
        finally:
            if own:
                os.unlink(ppm)
        # Header: P6, width, height, maximum, each ended by one white space byte; the
        # pixels follow at once (the first may well be a white space byte itself).
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end + 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise RuntimeError("%s: not an 8-bit RGB picture" % png)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.bytes = data[at:at + 3 * self.width * self.height]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.bytes[i], self.bytes[i + 1], self.bytes[i + 2]

    def count(self, rect, test):
        """How many pixels of rect (x, y, w, h) pass test((r, g, b))."""
        x0, y0, w, h = rect
        return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if test(self.pixel(x, y)))


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class ShowProgram:
    """A program that shows windows and speaks a line protocol on its standard output
    (and, with answers, reads a line on its input to go on). Stopped when its with
    block ends: input closed, then given `grace` seconds before it is killed; with
    terminate it gets SIGTERM at once."""

    def __init__(self, args, env, answers=False, terminate=False, grace=10, stderr=None):
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE if answers else None,
                                        stdout=subprocess.PIPE, stderr=stderr, text=True)
        self.terminate = terminate
        self.grace = grace
        self.name = os.path.basename(args[0])
        # A reader thread hands the lines over, so a program that hangs without a
        # word cannot hold a wait past its deadline; None marks the end of output.
        self.queue = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.queue.put(line)
        self.queue.put(None)

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self.stop()
        return False

    def lines(self, seconds):
        """The program's lines, split in words (empty lines passed over), until it
        closes its output or seconds have gone."""
        deadline = time.time() + seconds
        while True:
            try:
                line = self.queue.get(timeout=max(0.0, deadline - time.time()))
            except queue.Empty:
                return
            if line is None:
                self.queue.put(None)  # the end stays for a later wait
                return
            words = line.split()
            if words:
                yield words

    def wait_for(self, word, seconds):
        """Reads up to the first line that starts with word; returns it split, and all
        lines read before it (each split). RuntimeError when it never comes."""
        before = []
        for words in self.lines(seconds):
            if words[0] == word:
                return words, before
            before.append(words)
        raise RuntimeError("%s never printed %r (it printed %r)" % (self.name, word, before))

    def answer(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def finish(self, seconds):
        """Closes the input and waits for the program to end on its own: its exit code."""
        if self.process.stdin:
            self.process.stdin.close()
        return self.process.wait(seconds)

    def stop(self):
        process = self.process
        if process.poll() is None:
            if self.terminate:
                process.terminate()
            elif process.stdin:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass
            try:
                process.wait(self.grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # The reader ends with the output: at once, unless a child of the program still
        # holds it open; the daemon thread is then left to end with the test.
        self.reader.join(5)


def serve_shots(program, server, picture_of, check_picture, seconds, other_line=None, checks=None):
    """The rect/shot protocol: "rect NAME X Y W H" lines are kept; at "shot NAME" the
    screen is taken into picture_of(NAME), check_picture(NAME, png, rects) looks at
    it (taken again while a check of checks fails, see Checks.attempts), and a
    newline on the program's input lets it go on. Other lines go to
    other_line(words). The program has seconds for each picture: reading one takes
    its time on a loaded machine, and the wait for the next starts after it. Returns
    the names of the pictures taken."""
    rects, taken = {}, set()
    while True:
        for words in program.lines(seconds):
            if words[0] == "rect":
                rects[words[1]] = tuple(int(v) for v in words[2:6])
            elif words[0] == "shot":
                taken.add(words[1])
                for _ in (checks.attempts() if checks else [1]):
                    png = server.capture(picture_of(words[1]))
                    check_picture(words[1], png, rects)
                program.answer()
                break
            elif other_line:
                other_line(words)
        else:
            return taken


class Checks:
    """The failures of one test run. Each failure names the picture it was seen in, so
    the message leads to the PNG to look at."""

    def __init__(self):
        self.failures = []

    def check(self, ok, text, picture=None):
        print(("ok   " if ok else "FAIL ") + text + (" [%s]" % picture if picture and not ok else ""))
        if not ok:
            self.fail(text, picture)
        return ok

    def fail(self, text, picture=None):
        self.failures.append("%s (picture %s)" % (text, picture) if picture else text)

    def words(self, text, words, where, picture, at_least=None):
        """Every word must stand in text; with at_least, that many of them will do
        (tesseract misreads a glyph now and then)."""
        found = [w for w in words if w in text]
        if at_least is None:
            for word in words:
                if word not in found:
                    self.fail("%s does not show %s" % (where, word), picture)
        elif len(found) < at_least:
            self.fail("%s shows %s of %s" % (where, found, words), picture)

    def guard(self):
        """A with block whose test errors (an assert, a program gone, a timeout) become a failure."""
        return _Guard(self)

    def attempts(self, seconds=60, pause=0.3):
        """Runs the body of `for _ in checks.attempts():` (a picture taken and its
        checks made) again while any of its checks failed, until seconds have gone: a
        loaded machine shows a window late or paints it in steps. Only the last
        attempt's failures count."""
        end = time.time() + seconds
        attempt = 0
        while True:
            attempt += 1
            start = len(self.failures)
            yield attempt
            failed = len(self.failures) - start
            if failed == 0 or time.time() >= end:
                return
            del self.failures[start:]
            print("     (attempt %d: %d checks failed; taking the picture again)" % (attempt, failed))
            time.sleep(pause)

    def exit_code(self):
        for failure in self.failures:
            print("FAILED:", failure)
        print("FAILURES:", len(self.failures) if self.failures else "none")
        return 1 if self.failures else 0


class _Guard:
    def __init__(self, checks):
        self.checks = checks

    def __enter__(self):
        return self.checks

    def __exit__(self, kind, error, trace):
        if kind is not None and issubclass(kind, TEST_ERRORS):
            self.checks.fail("%s: %s" % (kind.__name__, error))
            return True
        return False


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY_MASK = 1 << 17
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_pings = itertools.count(1)


def _x11():
    """libX11 through ctypes, the calls used here typed."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    for call in ("XFlush", "XPending", "XCloseDisplay"):
        getattr(x11, call).argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    return x11


@contextlib.contextmanager
def _display(server):
    """A connection of our own to server's display: (libX11, the display)."""
    x11 = _x11()
    display = x11.XOpenDisplay(server.display.encode())
    if not display:
        raise RuntimeError("cannot open display %s" % server.display)
    try:
        yield x11, display
    finally:
        x11.XCloseDisplay(display)


def _protocol_message(x11, display, window, protocol, *data):
    """A WM_PROTOCOLS client message to window: the protocol's atom, then data."""
    event = _Event()
    event.xclient.type = _CLIENT_MESSAGE
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, protocol, 0)
    for k, value in enumerate(data, 1):
        event.xclient.data[k] = value
    return event


def pointer_grabbed(server):
    """Whether some client of server holds the pointer grabbed: a grab of our own
    is refused as AlreadyGrabbed (and let go at once when it is granted)."""
    with _display(server) as (x11, display):
        # Owner events off, no event mask, asynchronous pointer and keyboard, no
        # confinement, no cursor, the current time.
        status = x11.XGrabPointer(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        if status == 0:
            x11.XUngrabPointer(display, 0)
    return status == 1  # AlreadyGrabbed


def ask_to_close(server, window):
    """What a window manager does when the user clicks a window's close button:
    the WM_DELETE_WINDOW message to that window (an X window id)."""
    with _display(server) as (x11, display):
        event = _protocol_message(x11, display, window, b"WM_DELETE_WINDOW", 0)  # CurrentTime
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)


def window_under_pointer(server):
    """The top-level X window (an id) under the pointer, None over the bare root."""
    with _display(server) as (x11, display):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        numbers = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        x11.XQueryPointer(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(child),
                          *(ctypes.byref(n) for n in numbers), ctypes.byref(mask))
        return child.value or None


def answered(server, window, seconds=60):
    """Whether the program of the X window `window` (an id) has handled everything X
    gave it before now: a _NET_WM_PING goes to the window, and a Qt program answers
    it (on the root window) from its event loop once the events queued before it
    were handled. The later event a test waits for after a click or a key, where a
    pause would only guess; False when no answer came within seconds or the window
    is gone."""
    if not window:
        return False
    with _display(server) as (x11, display):
        root = x11.XDefaultRootWindow(display)
        x11.XSelectInput(display, root, _STRUCTURE_NOTIFY_MASK)
        stamp = (os.getpid() % 30000) << 16 | next(_pings) % 65536
        ping = _protocol_message(x11, display, window, b"_NET_WM_PING", stamp, int(window))
        errors = []
        handler = _ERROR_HANDLER(lambda _display, _error: errors.append(1) or 0)
        before = x11.XSetErrorHandler(ctypes.cast(handler, ctypes.c_void_p))
        try:
            x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(ping))
            x11.XSync(display, 0)
            if errors:
                return False  # no such window (any more)
            end = time.time() + seconds
            reply = _Event()
            while True:
                while x11.XPending(display):
                    x11.XNextEvent(display, ctypes.byref(reply))
                    if (reply.type == _CLIENT_MESSAGE and reply.xclient.data[0] == ping.xclient.data[0]
                            and reply.xclient.data[1] == stamp):
                        return True
                left = end - time.time()
                if left <= 0:
                    return False
                select.select([x11.XConnectionNumber(display)], [], [], min(left, 0.5))
        finally:
            x11.XSetErrorHandler(before)


def hand_click(server, at, button="1"):
    """A click as a hand makes it: the pointer moved to at, the button pressed and,
    once the program under the pointer has handled the press (answered), released.
    A program that acts on the press (a menu, a grab, a drag's start) has it before
    the release comes, however loaded the machine. Each xdotool call has reached
    the server when it returns (its connection closes with a round trip)."""
    server.xdotool("mousemove", str(int(at[0])), str(int(at[1])))
    server.xdotool("mousedown", button)
    answered(server, window_under_pointer(server))
    server.xdotool("mouseup", button)


def run_on_server(size, command):
    """Runs command on an Xvfb server of its own (XServer: DISPLAY set and the
    programs on xcb, whatever platform the caller's environment names) and stops
    the server afterwards, also when this runner is ended with SIGTERM or SIGINT
    (a test's timeout). The command's exit status (128 + signal when a signal
    ended it)."""
    def end(number, _frame):
        raise SystemExit(128 + number)
    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    with XServer(size) as server:
        program = subprocess.Popen(command, env=server.env)
        try:
            status = program.wait()
        finally:
            if program.poll() is None:
                program.terminate()
                try:
                    program.wait(10)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
    return status if status >= 0 else 128 - status


USAGE = """usage: xvfb_screen.py settle [SECONDS]
       xvfb_screen.py run WIDTHxHEIGHT COMMAND [ARGS...]"""

if __name__ == "__main__":
    # For shell scripts and test commands: `settle [SECONDS]` waits for the screen
    # of $DISPLAY to settle (exit status 0 when it did); `run SIZE COMMAND...` runs
    # a command on a virtual screen of that size (see run_on_server).
    import sys
    if len(sys.argv) >= 2 and sys.argv[1] == "settle":
        sys.exit(0 if settle(os.environ["DISPLAY"], dict(os.environ), float(sys.argv[2]) if len(sys.argv) > 2 else 30)
                 else 1)
    if len(sys.argv) >= 4 and sys.argv[1] == "run":
        sys.exit(run_on_server(sys.argv[2], sys.argv[3:]))
    sys.exit(USAGE)
