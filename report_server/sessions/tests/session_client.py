#!/usr/bin/python3
"""A client of the report server written from the link's wire format alone:
12-byte headers struct '<iii' (command, length, type), then the payload; texts in
GBK. It runs over loopback and prints one JSON line "RESULT {...}".

modes:
  plan PORT                 run the JSON plan read from stdin (below) and print,
                            per connection, every message received as
                            [command, type, value, payload in hex]
  worklist-check PORT DB CLASS DATE SPAN
                            ask for the day's worklist and compare its rows
                            (sorted) with the same selection made by the
                            sqlite3 command line on the database file

A plan is a list of steps:
  ["connect", NAME, HELLO]      open a connection and send the hello text
  ["text", NAME, CODE, TEXT]    send a text command
  ["bytes", NAME, CODE, HEX]    send a text command whose payload is these bytes
  ["long", NAME, CODE, VALUE]   send an integer command
  ["until", NAME, CODE]         read messages until one with CODE arrives
  ["close", NAME]               close the connection
  ["closed", NAME]              close the connection and wait until the server has
                                closed its end (which it does once it ended the
                                connection's session)
"""
import datetime
import json
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402
from link_wire import LONG, TEXT, long_payload, long_value  # noqa: E402


def send(s, command, kind, payload):
    s.sendall(link_wire.message(command, kind, payload))


def send_text(s, command, text):
    send(s, command, TEXT, text.encode("gbk"))


def read_message(s):
    command, _, kind, payload = link_wire.read_message(s)
    if kind == TEXT:
        value = payload.decode("gbk", errors="replace")
    elif kind == LONG:
        value = long_value(payload)
    else:
        value = payload.hex()
    return [command, kind, value, payload.hex()]


def connect(port, hello):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    send_text(s, 0, hello)
    return s


def read_until(s, code, log):
    while True:
        message = read_message(s)
        log.append(message)
        if message[0] == code:
            return


def close_and_wait(s):
    s.shutdown(socket.SHUT_WR)
    s.settimeout(60)
    try:
        while s.recv(65536):
            pass
    except ConnectionResetError:
        pass
    s.close()


def run_plan(port, plan):
    sockets, logs = {}, {}
    for step in plan:
        op = step[0]
        if op == "connect":
            sockets[step[1]] = connect(port, step[2])
            logs.setdefault(step[1], [])
        elif op == "text":
            send_text(sockets[step[1]], step[2], step[3])
        elif op == "bytes":
            send(sockets[step[1]], step[2], TEXT, bytes.fromhex(step[3]))
        elif op == "long":
            send(sockets[step[1]], step[2], LONG, long_payload(step[3]))
        elif op == "until":
            read_until(sockets[step[1]], step[2], logs[step[1]])
        elif op == "close":
            sockets.pop(step[1]).close()
        elif op == "closed":
            close_and_wait(sockets.pop(step[1]))
        else:
            raise ValueError("unknown step %r" % (step,))
    for s in sockets.values():
        s.close()
    return logs


def worklist_check(port, db, exam_class, date_text, span):
    s = connect(port, "worklist-check::localhost")
    for code, text in ((2500, ""), (2501, exam_class), (2502, span), (2503, date_text), (2549, "")):
        send_text(s, code, text)
    log = []
    read_until(s, 2549, log)
    s.close()
    rows, row = [], None
    for command, _, value, _ in log:
        if command == 2548:
            row = [value, ""]
        elif command == 2547:
            row[1] = value
        elif command == 2546:
            rows.append(row + [value])

    base = datetime.datetime.strptime(date_text, "%Y/%m/%d").date()
    lower = (base - datetime.timedelta(days=max(int(span), 1))).isoformat()
    upper = (base + datetime.timedelta(days=1)).isoformat() + " 00:00:00"
    query = ("SELECT m.exam_no, IFNULL(p.Name, ''), strftime('%%Y/%%m/%%d', m.req_date_time) "
             "FROM master_index AS m LEFT JOIN patient_index AS p ON p.PatientID = m.PatientID "
             "WHERE m.exam_class = '%s' AND m.req_date_time >= '%s' AND m.req_date_time <= '%s' "
             "AND NOT EXISTS (SELECT 1 FROM report_index AS r WHERE r.exam_no = m.exam_no);"
             % (exam_class, lower, upper))
    out = subprocess.run(["sqlite3", "-json", db, query], stdout=subprocess.PIPE, check=True).stdout
    reference = [list(r.values()) for r in json.loads(out or b"[]")]
    return {"server": sorted(rows), "reference": sorted(reference)}


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "plan":
        result = run_plan(port, json.load(sys.stdin))
    elif mode == "worklist-check":
        result = worklist_check(port, *sys.argv[3:7])
    else:
        raise SystemExit("unknown mode " + mode)
    print("RESULT " + json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
