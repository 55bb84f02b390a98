#!/usr/bin/python3
"""A department of workstations reconnecting at the same moment, seen from the
wire alone: COUNT connections to the report server are started together (every
connect issued before any is waited for), then each sends its hello and logs in
(2700, 2701) and reads until the server's 2749. A connection has logged in when a
2703 (the user's code) came before its 2749. Prints "RESULT {json}" with the
number logged in and, per kind of failure (reset, timeout, closed, ...), how many.

usage: link_burst_client.py PORT COUNT USER PASSWORD   (ASCII user and password)
"""
import collections
import errno
import json
import os
import selectors
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402
from link_wire import TEXT  # noqa: E402

DEADLINE_S = 90


class Client:
    def __init__(self, index, port, login):
        self.index = index
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setblocking(False)
        self.outgoing = login
        self.incoming = b""
        self.code = None
        self.outcome = None
        error = self.sock.connect_ex(("127.0.0.1", port))
        if error not in (0, errno.EINPROGRESS):
            self.finish(errno.errorcode.get(error, str(error)))

    def finish(self, outcome):
        self.outcome = outcome

    def events(self):
        return selectors.EVENT_READ | (selectors.EVENT_WRITE if self.outgoing else 0)

    def writable(self):
        error = self.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
        if error:
            return self.finish(errno.errorcode.get(error, str(error)))
        self.outgoing = self.outgoing[self.sock.send(self.outgoing):]

    def readable(self):
        data = self.sock.recv(65536)
        if not data:
            return self.finish("closed")
        self.incoming += data
        messages, self.incoming = link_wire.split_messages(self.incoming)
        for command, _, kind, payload in messages:
            if command == 2703 and kind == TEXT:
                self.code = payload.decode("ascii", "replace")
            elif command == 2749:
                return self.finish("logged_in" if self.code else "refused")


def main():
    port, count, user, password = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    login = b"".join(link_wire.message(command, TEXT, text.encode("ascii"))
                     for command, text in ((0, "burst::localhost"), (2700, user), (2701, password)))
    clients = [Client(i, port, login) for i in range(count)]
    selector = selectors.DefaultSelector()
    for client in clients:
        if client.outcome is None:
            selector.register(client.sock, client.events(), client)
    end = time.monotonic() + DEADLINE_S
    while selector.get_map() and time.monotonic() < end:
        for key, mask in selector.select(timeout=1.0):
            client = key.data
            try:
                if mask & selectors.EVENT_WRITE:
                    client.writable()
                if client.outcome is None and mask & selectors.EVENT_READ:
                    client.readable()
            except ConnectionResetError:
                client.finish("reset")
            except OSError as error:
                client.finish(errno.errorcode.get(error.errno, str(error.errno)))
            if client.outcome is not None:
                selector.unregister(key.fileobj)
                client.sock.close()
            else:
                selector.modify(key.fileobj, client.events(), client)
    for client in clients:
        if client.outcome is None:
            client.finish("timeout")
        client.sock.close()
    outcomes = collections.Counter(client.outcome for client in clients)
    print("RESULT " + json.dumps({"logged_in": outcomes.pop("logged_in", 0), "failures": dict(outcomes)}),
          flush=True)


if __name__ == "__main__":
    main()
