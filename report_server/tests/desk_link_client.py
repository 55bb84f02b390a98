#!/usr/bin/python3
"""A workstation seen from the wire alone, for the registration desk's tests: it
speaks the link's format (12-byte headers struct '<iii': command, length, type;
texts in GBK, converted by the iconv program), logs in and records an examination
as performed (2200-2204, 2249), then waits for the server's answer to 4049 so the
record is known to be handled. Prints "RESULT {json}".

usage: desk_link_client.py PORT USER PASSWORD EXAM_NO STUDY_UID CT_ID PERFORMED_BY
"""
import json
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402
from link_wire import TEXT, from_gbk, gbk  # noqa: E402


def send_text(s, command, text):
    payload = gbk(text)
    s.sendall(link_wire.message(command, TEXT, payload))


def read_until(s, code):
    seen = []
    while True:
        command, _, kind, payload = link_wire.read_message(s)
        seen.append([command, from_gbk(payload) if kind == TEXT else payload.hex()])
        if command == code:
            return seen


def main():
    port, user, password, exam_no, study_uid, ct_id, performed_by = sys.argv[1:8]
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=20)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    send_text(s, 0, "deskws::localhost")
    send_text(s, 2700, user)
    send_text(s, 2701, password)
    login = read_until(s, 2749)
    for code, text in ((2200, ""), (2201, exam_no), (2202, study_uid), (2203, ct_id), (2204, performed_by),
                       (2249, ""), (4049, "")):
        send_text(s, code, text)
    read_until(s, 4049)
    s.close()
    print("RESULT " + json.dumps({"login": [c for c, _ in login],
                                  "code": next((t for c, t in login if c == 2703), "")},
                                 ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
