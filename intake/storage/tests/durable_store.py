#!/usr/bin/python3
"""The order in which the gate makes a received object durable, seen in the
system calls of a control host (strace): the file is synced, renamed into
place, its folder synced and the record written, all before the C-STORE answer
is sent.

    durable_store.py CONTROL_HOST
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402

SKIPPED = 77  # CTest's skip code for this test
CALL = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)")


def host_environment():
    """The host's environment. In a sanitized build the leak check is left out:
    it cannot stop the threads of a traced process and would end the host with a
    fatal error; the other checks stay."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="durable-store-")
    failures = []
    try:
        trace = os.path.join(work, "trace")
        port = hp.free_port()
        uid = "1.2.3.97.1"
        done = os.path.join(work, "peer.done")  # the gate stays open until the peer is done
        script = "\n".join([f'temppath = "{work}/temp/"', f'imagepath = "{work}/images/"',
                            f"CreateGate STORE 127.0.0.1 {port} 1 0", f'waitfile "{done}" 300000',
                            "CloasGate STORE", "quit", ""])
        host = subprocess.Popen(
            ["strace", "-f", "-ttt", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat,sendto",
             "-o", trace, sys.argv[1], "KELVANE.KelvaneCtrl.1", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=host_environment())
        host.stdin.write(script)
        host.stdin.close()
        for line in host.stdout:
            if line.startswith("result CreateGate"):
                break
        peer = hp.Peer(port)
        status = None
        if peer.associate():
            peer.send(hp.unit(0x04, hp.pdv(1, 3, hp.store_command(uid.encode()))))
            peer.send(hp.unit(0x04, hp.pdv(1, 2, hp.data_set(uid.encode()))))
            status = peer.status()
            peer.send(hp.RELEASE_RQ)
            peer.read_unit()
        peer.close()
        open(done, "w").close()
        host.stdout.read()
        host.wait(120)
        if status != 0:
            failures.append(f"store answered {status}")
        if host.returncode != 0:
            failures.append(f"host ended with status {host.returncode}")
        if not os.path.exists(trace) or os.path.getsize(trace) == 0:
            print("SKIP strace could not trace the host (no ptrace here)")
            return SKIPPED
        calls = []
        for line in open(trace):
            m = CALL.match(line)
            if m:
                calls.append((int(m.group(1)), float(m.group(2)), m.group(3), m.group(4)))
        rename = next((c for c in calls if c[2].startswith("rename") and f'/CT/{uid}"' in c[3]), None)
        if rename is None:
            failures.append("no rename into place")
        else:
            worker, at = rename[0], rename[1]
            mine = [c for c in calls if c[0] == worker]
            synced_before = any(c[2] in ("fsync", "fdatasync") and c[1] <= at for c in mine)
            answer = next((c for c in mine if c[2] == "sendto" and c[1] > at), None)
            folder_synced = any(c[2] == "fsync" and at < c[1] and (answer is None or c[1] < answer[1])
                                for c in mine)
            record = next((c for c in calls if c[2].startswith("link") and "/new/" in c[3]), None)
            if not synced_before:
                failures.append("the file was not synced before it was renamed")
            if answer is None:
                failures.append("no answer after the rename")
            else:
                if not folder_synced:
                    failures.append("the folder was not synced before the answer")
                if record is None or record[1] > answer[1]:
                    failures.append("the record was not written before the answer")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
