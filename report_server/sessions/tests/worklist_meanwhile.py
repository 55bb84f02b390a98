#!/usr/bin/python3
"""The report server answers other clients while it answers a long worklist, over
raw link clients against the real program. The database holds some 110,000
requests of the 365-day worklist (about 11 MB of answer, more than the sockets
hold), entered out of their time order, with requests of another class, outside
the window or reported among them.

- A client asks for the list and reads nothing: a second client asking for the
  user list is answered before any byte of the list has come, and again and
  again while the list waits for its reader; the list, read then, holds every
  row the same selection by the sqlite3 command line gives, in entry order,
  and its client's next request is answered after it.
- A client that asks for the list and closes at once, and one that closes while
  its answer waits for it: the other client is still answered, and the next
  client's list is whole.

    worklist_meanwhile.py DUNMARK
"""
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "store", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts", "testing"))
from store_crash import Server  # noqa: E402
from gate_host import report  # noqa: E402  (on the path through store_crash)
import link_wire  # noqa: E402
from link_wire import HEADER, HEADER_SIZE, TEXT  # noqa: E402

DEADLINE = 120  # seconds for anything the server must do, on a loaded machine
REQUESTS = 120000
DAY, SPAN = "2026/03/10", "365"  # the window: 2025-03-10 .. 2026-03-10 23:59:59

SEED = f"""
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {REQUESTS // 5} - 1)
INSERT INTO patient_index (PatientID, Name) SELECT printf('P%05d', i), printf('病人%05d-ABCDEFGHIJKLMNOP', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {REQUESTS} - 1)
INSERT INTO master_index (exam_no, PatientID, exam_class, req_date_time)
SELECT printf('E%07d-ABCDEFGHIJKLMNOPQRSTUVWXYZ', i), printf('P%05d', i % {REQUESTS // 5}),
       CASE WHEN i % 50 = 7 THEN 'MR' ELSE 'CT' END,
       CASE WHEN i % 97 = 3 THEN '2024-01-01 10:00:00'
            ELSE datetime('2026-03-10 08:00:00', '-' || (i * 7919 % 365) || ' days', '+' || (i % 900) || ' minutes')
       END FROM n;
INSERT INTO report_index (exam_no, result_status) SELECT exam_no, '1' FROM master_index WHERE rowid % 13 = 0;
"""
# The list as the same selection gives it, in entry order.
REFERENCE = """
SELECT m.exam_no, ifnull(p.Name, ''), strftime('%Y/%m/%d', m.req_date_time)
FROM master_index AS m LEFT JOIN patient_index AS p ON p.PatientID = m.PatientID
WHERE m.exam_class = 'CT' AND m.req_date_time >= '2025-03-10' AND m.req_date_time <= '2026-03-11 00:00:00'
AND NOT EXISTS (SELECT 1 FROM report_index AS r WHERE r.exam_no = m.exam_no) ORDER BY m.rowid;
"""


def sql(database, statements):
    return subprocess.run(["sqlite3", "-separator", "|", database], input=statements.encode(), check=True,
                          stdout=subprocess.PIPE).stdout.decode()


def connect(port, name, small_buffer=False):
    s = socket.socket()
    if small_buffer:
        # Set before the connection is made, so the kernel does not grow it: what
        # the client leaves unread stays with the server.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(DEADLINE)
    s.connect(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(text(0, name))
    return s


def text(command, value=""):
    return link_wire.message(command, TEXT, value.encode("gbk"))


def ask_list(s):
    s.sendall(b"".join(text(c, v) for c, v in [(2500, ""), (2501, "CT"), (2502, SPAN), (2503, DAY), (2549, "")]))


def round_trip(s):
    """The user list asked for and read to its end."""
    s.sendall(text(2950))
    while link_wire.read_message(s)[0] != 2999:
        pass


def waiting(s):
    """Bytes that have come on s and are not read yet."""
    return struct.unpack("i", fcntl.ioctl(s, termios.FIONREAD, b"\0\0\0\0"))[0]


def read_list(s):
    """The rows of one worklist answer (exam number, name, day), read in large
    pieces up to its end code."""
    data, at, rows = bytearray(), 0, []
    while True:
        while len(data) - at >= HEADER_SIZE:
            command, length, _ = HEADER.unpack_from(data, at)
            if len(data) - at < HEADER_SIZE + length:
                break
            value = bytes(data[at + HEADER_SIZE:at + HEADER_SIZE + length]).decode("gbk")
            at += HEADER_SIZE + length
            if command == 2548:
                rows.append([value, "", ""])
            elif command == 2547:
                rows[-1][1] = value
            elif command == 2546:
                rows[-1][2] = value
            elif command == 2549:
                return rows
            else:
                raise AssertionError(f"message {command} within the list")
        del data[:at]
        at = 0
        chunk = s.recv(1 << 20)
        if not chunk:
            raise link_wire.PeerClosed("the server closed within the list")
        data += chunk


def until_waiting_for_reader(other, reader, what):
    """Round trips of other until the server has sent reader part of its answer
    and sends no more of it (the reader's bytes stay the same over a round
    trip): the answer waits for its reader."""
    end = time.monotonic() + DEADLINE
    before = -1
    while time.monotonic() < end:
        round_trip(other)
        now = waiting(reader)
        if now > 0 and now == before:
            return
        before = now
    raise AssertionError(f"{what}: the answer never waited for its reader")


def differences(rows, reference):
    if rows == reference:
        return None
    if len(rows) != len(reference):
        return f"{len(rows)} rows, not {len(reference)}"
    first = next(i for i, (a, b) in enumerate(zip(rows, reference)) if a != b)
    return f"row {first} is {rows[first]}, not {reference[first]}"


def run(dunmark, work, failures):
    folder = os.path.join(work, "server")
    os.makedirs(folder)
    server = Server(dunmark, folder)
    try:
        database = os.path.join(folder, "server.mdb")
        sql(database, SEED)
        reference = [line.split("|") for line in sql(database, REFERENCE).splitlines()]
        other = connect(server.port, "desk::host")
        round_trip(other)

        reader = connect(server.port, "reader::host", small_buffer=True)
        ask_list(reader)
        round_trip(other)
        if select.select([reader], [], [], 0)[0]:
            failures.append("the other client was answered only after the list had gone out")
        until_waiting_for_reader(other, reader, "a reader that stopped")
        rows = read_list(reader)
        if differences(rows, reference):
            failures.append(f"the list read late: {differences(rows, reference)}")
        round_trip(reader)

        for case in ("closed at once", "closed while its answer waits"):
            leaver = connect(server.port, "leaver::host", small_buffer=True)
            ask_list(leaver)
            if case == "closed while its answer waits":
                until_waiting_for_reader(other, leaver, case)
            leaver.close()
            round_trip(other)
            if not server.alive():
                failures.append(f"a client {case}: the server ended")
                return
        late = connect(server.port, "late::host")
        ask_list(late)
        rows = read_list(late)
        if differences(rows, reference):
            failures.append(f"the list after two clients left: {differences(rows, reference)}")
        for s in (other, reader, late):
            s.close()
    except (AssertionError, OSError) as e:
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        server.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = []
    with tempfile.TemporaryDirectory(prefix="worklist-meanwhile-") as work:
        run(sys.argv[1], work, failures)
    return report(failures, [])


if __name__ == "__main__":
    sys.exit(main())
