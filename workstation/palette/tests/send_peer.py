#!/usr/bin/python3
"""A local peer written from the wire format alone (12-byte headers '<iii':
command, length, type; GBK texts without terminator, longs '<i') for the send
dialog: listens on 127.0.0.1 and prints "PORT n"; answers every 11 (list hosts)
with rows 1200 text, 1201 text, 1202 long: two workstations for an empty text,
one DICOM node for "DICOM"; records every message after the hello and, after
17, prints "RESULT {json}" with the messages received and ends.
"""
import json
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from link_wire import LONG, TEXT, long_payload, long_value, message, read_message  # noqa: E402

ROWS = {"": [("阅片室一", "127.0.0.1", 31028), ("阅片室二", "127.0.0.2", 31028)],
        "DICOM": [("PACS", "127.0.0.1", 104)]}


def main():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    print("PORT %d" % server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    conn.settimeout(60)
    received = []
    try:
        while True:
            command, _, kind, payload = read_message(conn)
            if command == 0:
                continue  # hello
            value = payload.decode("gbk") if kind == TEXT else long_value(payload) if kind == LONG else None
            received.append([command, kind, value])
            if command == 11:
                for name, address, port in ROWS.get(value, []):
                    conn.sendall(message(1200, TEXT, name.encode("gbk")) +
                                 message(1201, TEXT, address.encode("gbk")) +
                                 message(1202, LONG, long_payload(port)))
            if command == 17:
                break
    except (EOFError, socket.timeout) as e:
        received.append(["end", str(e)])
    print("RESULT " + json.dumps(received, ensure_ascii=False), flush=True)
    conn.close()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
