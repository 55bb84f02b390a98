#!/usr/bin/python3
"""The send queue's job files against I/O errors, injected by strace into the
real server (ENOSPC and EIO alike):

- the sync of the job folder after a job file took its name: the request is
  refused (no 18, no job file left, the cause logged); once the error stops
  the next request is queued (18, one job file);
- the removal of a finished job's file: the cause is logged, the removal is
  finished later, and after a restart the study is not sent again (a study
  sent afterwards is the only other one the receiver gets).

    send_job_faults.py DUNMARK DUNMARK_USERS
"""
import errno
import glob
import os
import socket
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import store_crash  # noqa: E402  (puts the shared test scripts on the path)
import kill_steps  # noqa: E402
from store_crash import DEADLINE, Server, fresh_folder, make_files, offer, wait_until  # noqa: E402
import store_client  # noqa: E402

SECOND_STUDY = store_crash.STUDY + ".2"


class Receiver:
    """A plain TCP gate that takes every file and answers nothing (success):
    the instance UIDs it got, in order."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.got = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            data = b""
            conn.settimeout(DEADLINE)
            try:
                while chunk := conn.recv(65536):
                    data += chunk
            except OSError:
                pass
            conn.close()
            self.got.append(data[128:256].rstrip(b"\0").decode("latin-1"))

    def close(self):
        self.listener.close()


def injected(call, path, error):
    return ["-f", "-o", "/dev/null", "-P", path, "-e", "trace=" + call, "-e", f"inject={call}:error={error}:when=1"]


def log_of(folder):
    return open(os.path.join(folder, "server.log"), errors="replace").read()


def jobs(folder):
    return sorted(glob.glob(os.path.join(folder, "temp", "*.send")))


def ask(server, target_port, study=store_crash.STUDY):
    """Asks for the study to be sent; "18 UID" or "no 18"."""
    out = subprocess.run([sys.executable, os.path.join(HERE, "store_client.py"), "send", str(server.port), "ws",
                          "lee", "pw", "127.0.0.1", str(target_port), study],
                         capture_output=True, text=True, timeout=DEADLINE)
    return out.stdout.strip()


def stored_folder(dunmark, users_tool, work, template, name):
    """A program folder with the user lee and the two studies stored."""
    folder = fresh_folder(work, name, template)
    subprocess.run([users_tool, "--password-env", "PW", os.path.join(folder, "user.config"), "lee", "T01"],
                   env=dict(os.environ, PW="pw"), check=True, capture_output=True, timeout=DEADLINE)
    server = Server(dunmark, folder)
    try:
        offer(server.port, make_files(work, store_crash.STUDY))
        offer(server.port, make_files(work, SECOND_STUDY), study=SECOND_STUDY)
    finally:
        server.stop()
    return folder


def check_folder_sync(dunmark, users_tool, work, template, strace, error, failures):
    what = f"job folder sync failing with {error}"
    folder = stored_folder(dunmark, users_tool, work, template, "sync-" + error)
    server = Server(dunmark, folder, [strace, *injected("fsync", os.path.join(folder, "temp"), error)])
    try:
        answer = ask(server, 9)
        if answer != "no 18":
            failures.append(f"{what}: the request was answered \"{answer}\"")
        if jobs(folder):
            failures.append(f"{what}: job files left: {jobs(folder)}")
        if "cannot flush" not in log_of(folder):
            failures.append(f"{what}: the log does not say why")
        answer = ask(server, 9)
        if answer != "18 " + store_crash.STUDY or len(jobs(folder)) != 1:
            failures.append(f"{what}: once the error stopped: \"{answer}\", jobs {jobs(folder)}")
    finally:
        server.stop()


def check_finished_removal(dunmark, users_tool, work, template, strace, error, failures):
    what = f"finished job's removal failing with {error}"
    folder = stored_folder(dunmark, users_tool, work, template, "removal-" + error)
    receiver = Receiver()
    try:
        # Queued while nobody listens on the receiver's port: the job waits on disk.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        nobody = closed.getsockname()[1]
        server = Server(dunmark, folder)
        try:
            answer = ask(server, nobody)
        finally:
            server.stop()
            closed.close()
        if answer != "18 " + store_crash.STUDY or len(jobs(folder)) != 1:
            failures.append(f"{what}: no job to start from: \"{answer}\", {jobs(folder)}")
            return
        job = jobs(folder)[0]
        # The job is pointed at the receiver now (its port is the file's first
        # four bytes), so it is sent at the next start.
        data = bytearray(open(job, "rb").read())
        data[0:4] = receiver.port.to_bytes(4, "little")
        open(job, "wb").write(data)
        server = Server(dunmark, folder, [strace, *injected("unlink", job, error)])
        try:
            wait_until(lambda: len(receiver.got) == 3 and not os.path.exists(job),
                       "the study sent and its job file removed at last")
        except AssertionError as e:
            failures.append(f"{what}: {e} (received {receiver.got}, job left: {os.path.exists(job)})")
        finally:
            server.stop()
        log = log_of(folder)
        reasons = [line for line in log.splitlines() if "cannot be removed" in line]
        if len(reasons) != 1 or os.strerror(getattr(errno, error)) not in reasons[0]:
            failures.append(f"{what}: the log says {reasons}")
        # After a restart a second study is sent; the first is not sent again.
        server = Server(dunmark, folder)
        try:
            if ask(server, receiver.port, SECOND_STUDY) != "18 " + SECOND_STUDY:
                failures.append(f"{what}: the second study was not queued")
            wait_until(lambda: len(receiver.got) >= 6 and not jobs(folder), "the second study sent")
        except AssertionError as e:
            failures.append(f"{what}: {e}")
        finally:
            server.stop()
        first = [uid for uid in receiver.got if uid.startswith(store_crash.STUDY + ".1.")]
        if len(first) != 3 or len(receiver.got) != 6:
            failures.append(f"{what}: the receiver got {receiver.got}")
    finally:
        receiver.close()


def run(arguments, strace, work, failures):
    dunmark, users_tool = arguments
    if not strace:
        return
    template = os.path.join(work, "template")
    os.makedirs(template)
    Server(dunmark, template).stop()
    for error in ("EIO", "ENOSPC"):
        check_folder_sync(dunmark, users_tool, work, template, strace, error, failures)
        check_finished_removal(dunmark, users_tool, work, template, strace, error, failures)


if __name__ == "__main__":
    sys.exit(kill_steps.run_script(__doc__, 2, "send-job-faults-", run))
