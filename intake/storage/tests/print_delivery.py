#!/usr/bin/python3
"""A page answered printed reaches the host once: film print jobs against a
storage control run by ControlHost, from dcmtk's dcmprscu (a 1 x 2 job dcmpsprt
made of two CT and MR images) or a peer written byte by byte, while the host's
file system fails or the host is killed.

- temppath full when the printed film box is taken down (every name-giving call
  of the control's thread fails with ENOSPC while the job runs): the failure is
  answered, and once room is made each page becomes a print file;
- the host killed between the print's answer (N-ACTION 0x0000) and the film
  box's deletion: started again, it hands each page over;
- the host killed at each file-system step of the job, and ENOSPC and EIO at
  each step (strace): the step's request is answered with a failure, and once
  the error is gone (the host started again) each page that must reach the host
  is one print file, none is one twice, and nothing else is left in temppath;
- what earlier versions of the print server left in temppath goes at a start.

    print_delivery.py CONTROL_HOST [WORD ...]   (only the cases whose names hold a WORD)
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import print_peers as pp  # noqa: E402
from gate_host import DEADLINE, FILE_MODE, GateHost, mode_of, report, wait_until  # noqa: E402

SKIPPED = 77
PAGES = 2  # image boxes of the 1 x 2 job
IMAGES = ["CT_small.dcm", "MR_small.dcm"]


class PrintHost(GateHost):
    """A control host with a DICOM gate "PRINT" on `folder`, open until finish()."""
    started = 0

    def __init__(self, control_host, folder, prefix=()):
        for sub in ("temp/new", "images"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        PrintHost.started += 1
        self.done = os.path.join(folder, f"host{PrintHost.started}.done")
        super().__init__(control_host, folder, "PRINT 127.0.0.1 {port} 1 0",
                         [f'waitfile "{self.done}" 600000', "CloasGate PRINT"], prefix)

    def finish(self):
        open(self.done, "w").close()
        self.proc.stdout.read()
        self.proc.wait(DEADLINE)
        self.kill()


def print_files(folder):
    return sorted(glob.glob(os.path.join(folder, "temp", "*.Print")))


def left_in_temp(folder):
    """What temppath holds beside print files and its empty record folder."""
    temp = os.path.join(folder, "temp")
    left = [os.path.join(temp, f) for f in os.listdir(temp) if not f.endswith(".Print") and f != "new"]
    return left + [os.path.join(temp, "new", f) for f in os.listdir(os.path.join(temp, "new"))]


def check_pages(folder, wanted, what):
    """What is wrong with the print files: `wanted` pages, at distinct image
    positions, each of the mode the umask gives, and nothing else in temppath."""
    failures = []
    prints = print_files(folder)
    positions = sorted(pp.find(open(p, "rb").read(), 0x2020, 0x0010) or b"" for p in prints)
    if len(prints) != wanted:
        failures.append(f"{len(prints)} print files, not {wanted}")
    if len(set(positions)) != len(positions):
        failures.append(f"a page was handed over twice (image positions {positions})")
    failures += [f"{p} has mode {mode_of(p):o}" for p in prints if mode_of(p) != FILE_MODE]
    left = left_in_temp(folder)
    if left:
        failures.append(f"left in temppath: {left}")
    return [f"{what}: {f}" for f in failures]


class Job:
    """dcmpsprt's stored print job of the 1 x 2 film and the configuration
    dcmprscu reads it with (in `work`)."""

    def __init__(self, work):
        import pydicom
        self.work = work
        self.images = [os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files", i) for i in IMAGES]
        for sub in ("spool", "database"):
            os.makedirs(os.path.join(work, sub))
        self.write_config(0)
        made = subprocess.run(["dcmpsprt", "-c", self.config, "-p", "OURS", "--layout", "1", "2", *self.images],
                              capture_output=True, text=True, timeout=DEADLINE)
        jobs = glob.glob(os.path.join(work, "**", "SP_*"), recursive=True)
        if made.returncode != 0 or len(jobs) != 1:
            raise AssertionError("dcmpsprt made no print job:\n" + made.stdout + made.stderr)
        self.job = jobs[0]

    def write_config(self, port):
        self.config = os.path.join(self.work, "print.cfg")
        with open(self.config, "w") as cfg:
            cfg.write(f"[[GENERAL]]\n[PRINT]\nDirectory = {self.work}/spool\nDeletePrintJobs = false\n"
                      f"[DATABASE]\nDirectory = {self.work}/database\n[NETWORK]\nAetitle = PRINTSCU\n"
                      f"[[COMMUNICATION]]\n[OURS]\nAetitle = PRINT\nDescription = gate\nHostname = 127.0.0.1\n"
                      f"Port = {port}\nType = PRINTER\nDisplayFormat = 1,1\\1,2\\2,2\n"
                      "FilmSizeID = 8INX10IN\\14INX17IN\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
                      "MagnificationType = REPLICATE\\BILINEAR\nImplicitOnly = true\nSupports12Bit = false\n"
                      "SupportsPresentationLUT = false\nSupportsImageSize = false\nSupportsDecimateCrop = false\n"
                      "SupportsTrim = false\nMaxPDU = 16384\n")

    def send(self, port):
        """dcmprscu prints the job on the gate at `port`; the statuses of its
        requests' answers as dcmprscu dumped them, in order."""
        self.write_config(port)
        sent = subprocess.run(["dcmprscu", "+d", "-c", self.config, "-p", "OURS", self.job],
                              capture_output=True, text=True, timeout=DEADLINE * 2)
        return Statuses(sent.stdout + sent.stderr)


class Statuses:
    """The answers dcmprscu received: (command, status) in order."""

    def __init__(self, dump):
        self.dump = dump
        self.answers = []
        command = None
        for line in dump.splitlines():
            field = line.split(":", 2)
            if len(field) < 3:
                continue
            if field[1].strip() == "Message Type" and field[2].strip().endswith("RSP"):
                command = field[2].strip()
            elif field[1].strip() == "DIMSE Status" and command:
                self.answers.append((command, field[2].strip().split(":")[0]))
                command = None

    def failed(self):
        return [a for a in self.answers if not a[1].startswith("0x0000")]

    def __str__(self):
        return ", ".join(f"{c} {s}" for c, s in self.answers) or self.dump[-2000:]


def strace_attached(pid, options, threads=False):
    """strace attached to the host's main (the control's) thread, or with
    `threads` to all its threads and those it starts; None when it cannot."""
    strace = shutil.which("strace")
    if not strace:
        return None
    log = tempfile.NamedTemporaryFile(prefix="print-delivery-strace-", delete=False)
    log.close()
    tracer = subprocess.Popen([strace, *(["-f"] if threads else []), "-p", str(pid), "-ttt", "-y", "-o", log.name,
                               *options], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if "attached" in tracer.stderr.readline():
        tracer.log = log.name
        return tracer
    tracer.kill()
    tracer.wait(DEADLINE)
    os.remove(log.name)
    return None


def detach(tracer):
    """Ends strace (the host goes on untraced); its log's lines."""
    if tracer.poll() is None:
        tracer.send_signal(signal.SIGINT)
    tracer.wait(DEADLINE)
    tracer.stderr.close()
    with open(tracer.log) as log:
        lines = log.read().splitlines()
    os.remove(tracer.log)
    return lines


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def restarted(control_host, folder):
    """A host started on `folder` (which hands over what was left) and finished."""
    host = PrintHost(control_host, folder)
    host.finish()


# --- temppath full -----------------------------------------------------------

# Every call of the control's thread that gives a file a name fails as on a full disk.
NAMING = "link,linkat,rename,renameat2"


def temppath_full(control_host, work, job):
    folder = os.path.join(work, "full")
    host = PrintHost(control_host, folder)
    failures = []
    try:
        tracer = strace_attached(host.proc.pid, ["-e", f"trace={NAMING}", "-e", f"inject={NAMING}:error=ENOSPC"])
        if tracer is None:
            return None
        answers = job.send(host.port)
        injected = [line for line in detach(tracer) if "(INJECTED)" in line]
        if not injected:
            failures.append("no file was named on the control's thread while the job ran (nothing checked)")
        if not answers.failed():
            failures.append(f"the full temppath was answered as success: {answers}")
        # Room is made: the pages are handed over now (or at the next start).
        try:
            wait_until(lambda: len(print_files(folder)) >= PAGES and not left_in_temp(folder),
                       "the pages to be handed over once room was made")
        except AssertionError as error:
            failures.append(f"{error}: {print_files(folder)}, left {left_in_temp(folder)}")
    finally:
        host.finish()
    restarted(control_host, folder)
    return failures + check_pages(folder, PAGES, "temppath full at take-down")


# --- killed between the print and the deletion -------------------------------

def film_box(peer, session, columns, rows):
    """A film box of columns x rows image boxes: its UID and its image boxes' UIDs."""
    ref = pp.sequence(0x2010, 0x0500, pp.element(0x0008, 0x1150, pp.SESSION) + pp.element(0x0008, 0x1155, session))
    status, cmd, answer = peer.request(0x0140, pp.FILM_BOX,
                                       data=pp.element(0x2010, 0x0010, f"STANDARD\\{columns},{rows}".encode()) + ref)
    assert status == 0, f"film box N-CREATE status {status:#x}"
    images = [v.rstrip(b"\0") for g, e, v in pp.walk(answer)[0] if (g, e) == (0x0008, 0x1155)][1:]
    return pp.find(cmd, 0x0000, 0x1000).rstrip(b"\0"), images


def printed_by_raw_peer(port):
    """A raw peer prints a 1 x 2 film box (N-ACTION answered 0x0000) and
    leaves its association open; the peer."""
    peer = pp.Peer(port)
    status, cmd, _ = peer.request(0x0140, pp.SESSION, data=pp.element(0x2000, 0x0030, b"PAPER"))
    assert status == 0, f"session N-CREATE status {status:#x}"
    box, images = film_box(peer, pp.find(cmd, 0x0000, 0x1000).rstrip(b"\0"), 1, PAGES)
    for position, image in enumerate(images, 1):
        status, _, _ = peer.request(0x0120, pp.IMAGE_BOX, image, pp.image_data(position), requested=True)
        assert status == 0, f"image box N-SET status {status:#x}"
    status, _, _ = peer.request(0x0130, pp.FILM_BOX, box, requested=True, action=1)
    assert status == 0, f"N-ACTION status {status:#x}"
    return peer


def killed_after_print(control_host, work, job):
    folder = os.path.join(work, "killed-after-print")
    host = PrintHost(control_host, folder)
    try:
        peer = printed_by_raw_peer(host.port)
    finally:
        host.kill()
    peer.sock.close()
    restarted(control_host, folder)
    return check_pages(folder, PAGES, "killed between the print and the deletion")


# --- what earlier versions left ----------------------------------------------

# name in temppath, whether a start removes it
EARLIER_FILES = [
    ("2.245.3.1700000000.77.4.2.dcm", True),   # an image file of the server's own UIDs
    (".print.Ab12Cd", True),                   # a data set being written
    (".numbered-Ab12Cd", True),                # half of a copy made for a print file
    ("1.2.3.dcm", False),                      # not of the server's UIDs: the host's
    ("notes.print.txt", False),
]


def earlier_leftovers(control_host, work, job):
    folder = os.path.join(work, "earlier")
    os.makedirs(os.path.join(folder, "temp", "new"))
    for name, _ in EARLIER_FILES:
        with open(os.path.join(folder, "temp", name), "wb") as f:
            f.write(b"left")
    restarted(control_host, folder)
    there = [name for name, _ in EARLIER_FILES if os.path.exists(os.path.join(folder, "temp", name))]
    wanted = [name for name, removed in EARLIER_FILES if not removed]
    return [] if there == wanted else [f"what earlier versions left: {there} remain, not {wanted}"]


# --- each step ---------------------------------------------------------------

# The file-system steps of dcmprscu's 1 x 2 job, in the order the gate takes
# them (strace -f shows them): the system call, which of its calls that is in
# its thread (the association's; renameat2, the handover, the control's), the
# pages that reach the host when the host is killed there (every page once the
# film box's mark is made, else none), the request whose answer an error there
# fails (None: after the last answer) and the pages that reach the host then
# (dcmprscu gives up its job at a failed N-SET or N-ACTION, before printing or
# deleting anything; a failed deletion leaves its pages due).
STEPS = [
    # name, system call, n, pages when killed, request failed, pages after the error
    ("making the page folder", "mkdir", 1, 0, "N-SET", 0),
    ("locking the page folder", "flock", 1, 0, "N-SET", 0),
    ("naming the page folder", "rename", 1, 0, "N-SET", 0),
    ("syncing the folder of the page folder", "fsync", 1, 0, "N-SET", 0),
    # A page is born unnamed and locked, synced, given a hidden name, renamed.
    ("locking the first page", "flock", 2, 0, "N-SET", 0),
    ("syncing the first page", "fsync", 2, 0, "N-SET", 0),
    ("hiding the first page", "linkat", 1, 0, "N-SET", 0),
    ("naming the first page", "renameat", 1, 0, "N-SET", 0),
    ("locking the second page", "flock", 3, 0, "N-SET", 0),
    ("syncing the second page", "fsync", 3, 0, "N-SET", 0),
    ("hiding the second page", "linkat", 2, 0, "N-SET", 0),
    ("naming the second page", "renameat", 2, 0, "N-SET", 0),
    ("syncing the film box's mark", "fsync", 4, PAGES, "N-ACTION", 0),
    ("handing over the first page", "renameat2", 1, PAGES, "N-DELETE", PAGES),
    ("handing over the second page", "renameat2", 2, PAGES, "N-DELETE", PAGES),
    ("syncing temppath after the handover", "fsync", 5, PAGES, "N-DELETE", PAGES),
    ("syncing the page folder after the handover", "fsync", 6, PAGES, "N-DELETE", PAGES),
    ("removing the film box's mark", "unlink", 1, PAGES, "N-DELETE", PAGES),
    ("removing the page folder", "rmdir", 1, PAGES, None, PAGES),
]
ERRORS = ["ENOSPC", "EIO"]
# Killed before it named its page folder, an association leaves the folder
# under its birth name, empty: a start removes it once it is older than a
# maker takes to lock one (ten minutes), not at once.
BORN_LEFT = {"locking the page folder", "naming the page folder"}


def hit(lines, syscall, folder):
    """The strace lines of `syscall` that strace tampered with, and whether
    they touched `folder`."""
    # A call the kill interrupted is left unfinished, or has no result.
    tampered = [line for line in lines if f" {syscall}(" in f" {line.split(' ', 2)[-1]}" and
                ("INJECTED" in line or "= ?" in line or "<unfinished ...>" in line)]
    return tampered, any(folder in line for line in tampered)


def step_killed(control_host, work, job, n, step):
    name, syscall, call, pages, _, _ = step
    folder = os.path.join(work, f"killed-{n}")
    host = PrintHost(control_host, folder)
    try:
        tracer = strace_attached(host.proc.pid, ["-e", f"trace={syscall}",
                                                 "-e", f"inject={syscall}:signal=KILL:when={call}"], threads=True)
        if tracer is None:
            return None
        job.send(host.port)
        killed = host.proc.wait(DEADLINE) == -signal.SIGKILL
        lines = detach(tracer)
    finally:
        host.kill()
    failures = []
    tampered, there = hit(lines, syscall, os.path.join(folder, "temp"))
    if not killed or not there:
        failures.append(f"the host was not killed there (killed: {killed}, {tampered})")
    restarted(control_host, folder)
    born = glob.glob(os.path.join(folder, "temp", ".print-born-*"))
    if name in BORN_LEFT:
        if len(born) != 1 or os.listdir(born[0]):
            failures.append(f"not one empty folder left under its birth name: {born}")
        for b in born:
            os.rmdir(b)  # as a start does once it is old
    failures += check_pages(folder, pages, "started again")
    return [f"killed at {name}: {f}" for f in failures]


def step_failed(control_host, work, job, n, step, error):
    name, syscall, call, _, request, pages = step
    folder = os.path.join(work, f"{error}-{n}")
    host = PrintHost(control_host, folder)
    failures = []
    try:
        idle = threads(host.proc.pid)
        tracer = strace_attached(host.proc.pid, ["-e", f"trace={syscall}",
                                                 "-e", f"inject={syscall}:error={error}:when={call}"], threads=True)
        if tracer is None:
            return None
        answers = job.send(host.port)
        wait_until(lambda: threads(host.proc.pid) <= idle, "the association to end")
        failed = [command for command, _ in answers.failed()]
        if request is None and failed:
            failures.append(f"answered {answers}")
        if request is not None and not failed[:1] == [f"{request} RSP"]:
            failures.append(f"not answered with a failure of {request}: {answers}")
        # The error is gone: what was left is handed over or removed, by this
        # host or at the next start.
        tampered, there = hit(detach(tracer), syscall, os.path.join(folder, "temp"))
        if not there:
            failures.append(f"the error did not hit that step ({tampered})")
        try:
            wait_until(lambda: not left_in_temp(folder), "nothing left in temppath once the error was gone")
        except AssertionError as error_seen:
            failures.append(f"{error_seen}: {left_in_temp(folder)}")
    finally:
        host.finish()
    restarted(control_host, folder)
    failures += check_pages(folder, pages, "once the error was gone")
    return [f"{error} at {name}: {f}" for f in failures]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    control_host, only = sys.argv[1], sys.argv[2:]
    work = tempfile.mkdtemp(prefix="print-delivery-")
    failures, skipped = [], []

    def wanted(name):
        return not only or any(word in name for word in only)
    try:
        job = Job(os.path.join(work, "job"))
        cases = [("temppath full at take-down", temppath_full),
                 ("killed between the print and the deletion", killed_after_print),
                 ("what earlier versions left", earlier_leftovers)]
        cases += [(f"killed at {step[0]}", lambda c, w, j, n=n, s=step: step_killed(c, w, j, n, s))
                  for n, step in enumerate(STEPS, 1)]
        cases += [(f"{error} at {step[0]}", lambda c, w, j, n=n, s=step, e=error: step_failed(c, w, j, n, s, e))
                  for n, step in enumerate(STEPS, 1) for error in ERRORS]
        for name, case in cases:
            if not wanted(name):
                continue
            try:
                found = case(control_host, work, job)
            except AssertionError as error:
                found = [f"{name}: {error}"]
            if found is None:
                print(f"SKIP {name}: strace cannot trace the host here")
                skipped.append(name)
                continue
            print(f"{'ok  ' if not found else 'FAIL'} {name}", flush=True)
            failures += found
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, skipped)


if __name__ == "__main__":
    sys.exit(main())
