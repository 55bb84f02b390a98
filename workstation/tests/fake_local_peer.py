#!/usr/bin/python3
"""A local peer written from the wire format alone (12-byte headers struct '<iii':
command, length, type; GBK text by iconv), for the workstation's start-up road.

modes:
  serve SERVER_PORT   listen for the workstation's local link; after its hello and
                      19, announce 2708 "127.0.0.1" and 2709 with a port of our own
                      that relays to the report server at SERVER_PORT, noting the
                      codes the workstation sends there (not their texts). Runs
                      until standard input closes.
  close               accept the local link, read the hello and 19, then close.
Prints "PORT n" when listening and "RESULT {json}" at the end.
"""
import json
import os
import select
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402
from link_wire import LONG, TEXT, from_gbk, gbk, long_payload, long_value, message  # noqa: E402


def read_message(s):
    command, _, kind, payload = link_wire.read_message(s)
    return command, kind, payload


def listener():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    # A workstation that never comes (its test failed first) must not leave us behind.
    s.settimeout(60)
    return s


def relay(client, server, seen):
    """Copies bytes both ways; parses what the client sends to note its codes."""
    pending = b""
    sockets = [client, server]
    while True:
        readable, _, _ = select.select(sockets, [], [], 30)
        if not readable:
            return
        for s in readable:
            data = s.recv(65536)
            if not data:
                return
            (server if s is client else client).sendall(data)
            if s is client:
                pending += data
                complete, pending = link_wire.split_messages(pending)
                seen.extend(command for command, _, _, _ in complete)


def main():
    mode = sys.argv[1]
    local = listener()
    result = {}
    relay_listener = listener() if mode == "serve" else None
    print("PORT %d" % local.getsockname()[1], flush=True)
    conn, _ = local.accept()
    conn.settimeout(20)
    command, kind, payload = read_message(conn)
    result["hello"] = [command, kind, from_gbk(payload)]
    command, kind, payload = read_message(conn)
    result["first"] = [command, kind, long_value(payload) if kind == LONG else None]
    if mode == "close":
        conn.close()
        print("RESULT " + json.dumps(result, ensure_ascii=False), flush=True)
        return
    server_port = int(sys.argv[2])
    relay_port = relay_listener.getsockname()[1]
    conn.sendall(message(2708, TEXT, gbk("127.0.0.1")) + message(2709, LONG, long_payload(relay_port)))
    seen = []

    def serve_report_link():
        while True:
            try:
                client, _ = relay_listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", server_port))
            threading.Thread(target=relay, args=(client, server, seen), daemon=True).start()

    threading.Thread(target=serve_report_link, daemon=True).start()
    sys.stdin.read()
    result["report"] = seen
    print("RESULT " + json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
