#!/usr/bin/python3
"""A local peer written from the wire format alone (12-byte headers struct '<iii':
command, length, type; GBK text by iconv) that holds its answer to the first
report index block.

usage: holding_local_peer.py SERVER_PORT REPORT_PREFIX
  Listens for the workstation's local link; after its hello and 19 announces 1107
  REPORT_PREFIX, 2708 "127.0.0.1" and 2709 SERVER_PORT (the real report server).
  The first 3299 (the end of a report index block) is answered "1" only once
  standard input closes; later ones at once. Prints "PORT n" when listening,
  "HELD exam" when it holds a block and "RESULT {json}" (the blocks seen) at the
  end, after the workstation closed the link or 120 seconds.
"""
import json
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402
from link_wire import LONG, TEXT, from_gbk, gbk, long_payload, message  # noqa: E402


def read_message(s):
    command, _, kind, payload = link_wire.read_message(s, limit=1 << 20)
    return command, kind, payload


def main():
    server_port, prefix = int(sys.argv[1]), sys.argv[2]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    s.settimeout(60)
    print("PORT %d" % s.getsockname()[1], flush=True)
    conn, _ = s.accept()
    conn.settimeout(120)
    read_message(conn)  # hello
    read_message(conn)  # 19
    conn.sendall(message(1107, TEXT, gbk(prefix)) + message(2708, TEXT, gbk("127.0.0.1")) +
                 message(2709, LONG, long_payload(server_port)))
    released = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), released.set()), daemon=True).start()
    blocks, block, held = [], {}, False
    try:
        while True:
            command, kind, payload = read_message(conn)
            if kind != TEXT or not 3250 <= command <= 3299:
                continue
            text = from_gbk(payload)
            if command == 3250:
                block = {}
            block[str(command)] = text
            if command != 3299:
                continue
            blocks.append(block)
            if not held:
                held = True
                print("HELD " + text, flush=True)
                released.wait(120)
            conn.sendall(message(3299, TEXT, gbk("1")))
    except (EOFError, OSError, socket.timeout):
        pass
    print("RESULT " + json.dumps(blocks, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
