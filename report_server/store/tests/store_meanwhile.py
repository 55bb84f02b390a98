#!/usr/bin/python3
"""The report server answers other clients while it stores a study. The store
is held in its last step, the sync of the study's folder, by strace (which
delays that call until strace itself is killed): meanwhile a second client's
user list is answered, while the storing client has had no answer to its 5099
and its own later request waits behind it. Once released, the storing client
gets 5050 first, then its user list, and the study is stored whole.

    store_meanwhile.py DUNMARK
"""
import os
import select
import shutil
import signal
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import store_crash  # noqa: E402
from store_crash import INSTANCES, STUDY, Server, make_files, sql  # noqa: E402
import store_client  # noqa: E402
from store_client import read_until, text  # noqa: E402
import link_wire  # noqa: E402


def answered(s):
    """The commands of the answers that have come on s, without waiting."""
    codes = []
    while select.select([s], [], [], 0)[0]:
        codes.append(link_wire.read_message(s)[0])
    return codes


def run(dunmark, strace, work, failures):
    files = make_files(work)
    folder = os.path.join(work, "server")
    os.makedirs(folder)
    # A fresh database: the study's key, hence its folder, is 1.
    hold = [strace, "-f", "-o", "/dev/null", "-P", os.path.join(folder, "image", "1"), "-e", "trace=fsync",
            "-e", "inject=fsync:delay_enter=600s:when=1"]
    server = Server(dunmark, folder, hold)
    try:
        storer = store_client.connect(server.port, "storer")
        text(storer, 5000)
        text(storer, 5001, STUDY)
        text(storer, 5049)
        if read_until(storer, 5050) != STUDY:
            failures.append("the study was not asked for")
            return
        text(storer, 5050)
        for code, value in [(5052, "P77"), (5059, STUDY), (5060, "CT"), (5064, STUDY + ".1"), (5065, "s")]:
            text(storer, code, value)
        for instance, path in zip(INSTANCES, files):
            text(storer, 5066, instance)
            text(storer, 5068, "1.2.840.10008.5.1.4.1.1.2")
            text(storer, 5069, path)
        text(storer, 5099)
        text(storer, 2950)  # waits behind the store's answer

        other = store_client.connect(server.port, "desk")
        text(other, 2950)
        try:
            read_until(other, 2999)
        except OSError as e:  # the socket's deadline (store_client.connect)
            failures.append(f"the other client was not answered while the study was stored: {e}")
            return
        early = answered(storer)
        if early:
            failures.append(f"the storing client was answered {early} while its store was held")
        if sql(folder, f"SELECT count(*) FROM study WHERE StudyUID = '{STUDY}';") != "0":
            failures.append("the study row was written before the folder was synced")

        os.kill(server.proc.pid, signal.SIGKILL)  # strace goes; the held sync goes on
        order = []
        while not order or order[-1] != 2999:
            command, _, kind, payload = link_wire.read_message(storer)
            order.append(command)
        if order[0] != 5050 or order.count(5050) != 1:
            failures.append(f"the storing client's answers came as {order}, not 5050 then its user list")
        store_crash.wait_until(
            lambda: sql(folder, f"SELECT count(*) FROM study WHERE StudyUID = '{STUDY}';") == "1",
            "the study row")
        held = store_crash.study_folder(folder)
        for instance, path in zip(INSTANCES, files):
            if open(os.path.join(held, instance), "rb").read() != open(path, "rb").read():
                failures.append(f"{instance} is not stored whole")
        storer.close()
        other.close()
    finally:
        server.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    strace = shutil.which("strace")
    if not strace:
        print("SKIP no strace: the store cannot be held")
        return 0
    work = tempfile.mkdtemp(prefix="store-meanwhile-")
    failures = []
    try:
        run(sys.argv[1], strace, work, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("ok" if not failures else "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
