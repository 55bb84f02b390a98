#!/usr/bin/python3
"""Raw-socket peers of the plain TCP file gate (a 384-byte header of three
NUL-padded 128-byte texts, then the file's bytes up to the end of the connection;
at most one reply byte: 1 refused, 2 cannot be written).

  send PORT CALLING UID CLASS FILE [SPLIT]   header in two pieces (SPLIT + rest),
                                             file, half-close; prints "reply N" or "reply none"
  reset PORT CALLING UID CLASS FILE BYTES    header and BYTES of the file, then a reset
  idle PORT CALLING UID CLASS FILE BYTES SECONDS
                                             header and BYTES, then silence; prints
                                             "closed" once the gate drops it, else "open"
  receive PORT OUTDIR REPLY COUNT            a receiver: takes COUNT connections one after
                                             another, writes OUTDIR/<n>.header and <n>.data,
                                             answers REPLY (0: nothing) and closes; prints
                                             "ready" once it listens
"""
import os
import socket
import struct
import sys
import time


def field(text):
    data = text.encode("latin-1")[:127]
    return data + b"\0" * (128 - len(data))


def header(calling, uid, sop_class):
    return field(calling) + field(uid) + field(sop_class)


def connect(port):
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_reply(s, seconds=20):
    s.settimeout(seconds)
    try:
        data = s.recv(16)
    except (socket.timeout, ConnectionResetError):
        return "none"
    return str(data[0]) if data else "none"


def send(port, calling, uid, sop_class, path, split="384"):
    split = int(split)
    body = open(path, "rb").read() if path != "-" else b""
    head = header(calling, uid, sop_class)
    s = connect(port)
    s.sendall(head[:split])
    time.sleep(0.2)
    s.sendall(head[split:])
    try:
        s.sendall(body)
        s.shutdown(socket.SHUT_WR)
    except (BrokenPipeError, ConnectionResetError):
        pass
    print("reply", read_reply(s), flush=True)
    s.close()


def reset(port, calling, uid, sop_class, path, count):
    body = open(path, "rb").read()[: int(count)]
    s = connect(port)
    s.sendall(header(calling, uid, sop_class) + body)
    # Meant to cut the file the gate has begun; a reset before it began must
    # leave nothing behind all the same.
    time.sleep(0.3)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()
    print("reset", flush=True)


def idle(port, calling, uid, sop_class, path, count, seconds):
    body = open(path, "rb").read()[: int(count)]
    s = connect(port)
    s.sendall(header(calling, uid, sop_class) + body)
    s.settimeout(float(seconds))
    try:
        data = s.recv(16)
        print("closed" if not data else "reply %d" % data[0], flush=True)
    except socket.timeout:
        print("open", flush=True)
    except ConnectionResetError:
        print("closed", flush=True)
    s.close()


def receive(port, outdir, reply, count):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", int(port)))
    server.listen(5)
    server.settimeout(60)
    print("ready", flush=True)
    for n in range(int(count)):
        conn, _ = server.accept()
        conn.settimeout(30)
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
        with open(os.path.join(outdir, "%d.header" % n), "wb") as f:
            f.write(data[:384])
        with open(os.path.join(outdir, "%d.data" % n), "wb") as f:
            f.write(data[384:])
        if int(reply):
            conn.sendall(bytes([int(reply)]))
        conn.close()
        print("received", n, len(data), flush=True)
    server.close()


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    {"send": send, "reset": reset, "idle": idle, "receive": receive}[mode](*args)
