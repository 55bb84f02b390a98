#!/usr/bin/python3
"""Paths that name no regular file (/dev/zero, a FIFO, a folder) given as DICOM
files to three real programs: the send control (in ControlHost, sending to
dcmtk's storescp), the view control (in ControlHost: a study, and its OpenFile)
and the report server's image store (Dunmark, offered by a raw link client).
Each refuses them with a clear reason in its log, sends, loads or stores the
good file beside them, and lives on (reading /dev/zero once ran a program out
of memory, and a FIFO held it in open() for good).

    dicom_path_kinds.py CONTROLHOST DUNMARK STORE_CLIENT
"""
import json
import os
import resource
import socket
import subprocess
import sys
import tempfile

import pydicom

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from xvfb_screen import free_port, wait_for  # noqa: E402

DEADLINE = 240
PYDICOM = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
GOOD = os.path.join(PYDICOM, "CT_small.dcm")
CT_CLASS = "1.2.840.10008.5.1.4.1.1.2"
# What each kind of path is called in the reason logged.
HOST_ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")
KINDS = {"device": "a device", "fifo": "a FIFO", "folder": "a folder"}


def limited_memory():
    # A program that reads /dev/zero without end stops at this bound instead of
    # taking the machine's memory.
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


def run(args, text=None, env=None):
    """(exit code or "timed out", standard output, standard error) of a program
    given text on its standard input."""
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, preexec_fn=limited_memory, start_new_session=True)
    try:
        out, err = proc.communicate(text, timeout=DEADLINE)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        out, err = proc.communicate()
        return "timed out", out, err


def hosted(host, progid, script, where, failures):
    """ControlHost running the script with the control of progid: its standard
    output and error, or (None, None) with a failure when it did not end well."""
    code, out, err = run([host, progid, "-"], script, HOST_ENV)
    if code != 0:
        failures.append(f"{where}: the host ended with {code}: {out[-2000:]} {err[-2000:]}")
        return None, None
    return out, err


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return True
    except OSError:
        return False


def reasons(log, paths, prefix, failures, where, kind_named=True):
    """Each path has a line in log, of the kind prefix starts, that names it
    and says it is not a regular file (and what it is, when kind_named)."""
    for kind, path in paths.items():
        lines = [line for line in log.splitlines() if prefix in line and path in line]
        clear = [line for line in lines if "not a regular file" in line and (not kind_named or KINDS[kind] in line)]
        if clear:
            print(f"{where}: {clear[0].strip()}")
        else:
            failures.append(f"{where}: no clear reason for {path} ({KINDS[kind]}): {lines}")


def send_control(host, paths, work, failures):
    received = os.path.join(work, "received")
    os.makedirs(received)
    port = free_port()
    scp = subprocess.Popen(["storescp", "-aet", "STORESCP", "-od", received, str(port)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, TCP_NODELAY="1"))
    try:
        if not wait_for(lambda: accepts(port), 30):
            failures.append("send control: storescp does not listen")
            return
        # The control sends its list last file first: the good file goes last.
        script = (f"CreateGate STORESCP SENDER {port} 127.0.0.1\n"
                  "hd := FindGate STORESCP\n"
                  "SetInfo $hd 5 DICOM\n"
                  f"SetInfo $hd 0 {CT_CLASS}\n"
                  + "".join(f'SetInfo $hd 4 "{path}"\n' for path in [GOOD, *paths.values()])
                  + f"SendBegin $hd\nwaitfor SendError {len(paths) + 1} 100000\nGetCount\nquit\n")
        out, err = hosted(host, "KELVANE.SendImageCtrl.1", script, "send control", failures)
        if out is None:
            return
        results = [line for line in out.splitlines() if line.startswith("event SendError ")]
        if len(results) != len(paths) + 1 or not all(r.endswith(" 1") for r in results[:-1]) \
                or not results[-1].endswith(" 0"):
            failures.append(f"send control: results {results}")
        reasons(err, paths, "send: ", failures, "send control")
        if len(os.listdir(received)) != 1:
            failures.append(f"send control: storescp received {os.listdir(received)}")
    finally:
        scp.terminate()
        scp.wait(30)


def view_control(host, paths, work, failures):
    # A study of the three beside the good image, then each alone by OpenFile.
    script = (f'currentpath = "{work}/"\nhd := NewDicom\n'
              + "".join(f'AddFile $hd "{path}" 0\n' for path in paths.values())
              + f'AddFile $hd "{GOOD}" 1\nOpenDicom $hd\nwaitfor "StatusChange 0" 1 200000\nCloseDicom $hd\n'
              + "".join(f'OpenFile "{path}"\n' for path in [*paths.values(), GOOD])
              + "quit\n")
    out, err = hosted(host, "TESSARIN3.TessarinCtrl.1", script, "view control", failures)
    if out is None:
        return
    if "event StatusChange 2 0 1 0" not in out or "result CloseDicom = True" not in out:
        failures.append(f"view control: the study did not load to its end: {out[-2000:]}")
    if out.count("result OpenFile = 0") != len(paths) + 1 or out.count("event EvenFrame ") != 1:
        failures.append(f"view control: OpenFile answered: {out[-2000:]}")
    reasons(err, paths, "image not loaded: ", failures, "view control")


def image_store(dunmark, client, paths, work, failures):
    base = os.path.join(work, "server")
    settings = os.path.join(work, "settings")
    os.makedirs(base)
    os.makedirs(settings)
    port = free_port()
    env = dict(os.environ, PROGRAM_FOLDER=base, SETTINGS_ROOT=settings, DUNMARK_PORT=str(port),
               QT_QPA_PLATFORM="offscreen")
    log = open(os.path.join(work, "dunmark.log"), "w+")
    server = subprocess.Popen([dunmark], stdout=log, stderr=log, env=env, preexec_fn=limited_memory)
    try:
        if not wait_for(lambda: server.poll() is None and accepts(port), 30):
            failures.append("image store: Dunmark does not listen")
            return
        instance = str(pydicom.dcmread(GOOD).SOPInstanceUID)
        plan = {}
        for n, path in enumerate(list(paths.values()) + [GOOD], 1):
            uid = f"1.2.826.0.1.3680043.2.47.{n}"
            plan[uid] = {"patient": "P1", "date": "20261214", "modality": "CT", "series": uid + ".1",
                         "images": [[instance, path, 10000]]}
        plan_file = os.path.join(work, "plan.json")
        json.dump(plan, open(plan_file, "w"))
        code, out, err = run(["/usr/bin/python3", client, "store", str(port), "paths", plan_file])
        if code != 0 or not out.strip().endswith("done"):
            failures.append(f"image store: the client ended with {code}: {out} {err}")
        if server.poll() is not None:
            failures.append(f"image store: Dunmark ended with {server.returncode}")
            return
        stored = [f for _, _, files in os.walk(os.path.join(base, "image")) for f in files]
        if stored != [instance]:
            failures.append(f"image store: holds {stored}")
        log.seek(0)
        reasons(log.read(), paths, "image store: ", failures, "image store", kind_named=False)
    finally:
        server.terminate()
        server.wait(30)
        log.close()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    host, dunmark, client = sys.argv[1:]
    failures = []
    with tempfile.TemporaryDirectory(prefix="dicom-path-kinds-") as work:
        fifo = os.path.join(work, "fifo.dcm")
        os.mkfifo(fifo)
        folder = os.path.join(work, "folder.dcm")
        os.makedirs(folder)
        paths = {"device": "/dev/zero", "fifo": fifo, "folder": folder}
        send_control(host, paths, work, failures)
        view_control(host, paths, work, failures)
        image_store(dunmark, client, paths, work, failures)
    print("\n".join(["FAIL " + f for f in failures] + ["failed" if failures else "ok"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
