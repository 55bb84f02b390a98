#!/usr/bin/python3
"""A peer of the message link written from the wire format alone: 12-byte headers
struct '<iii' (command, length, type), payloads after them, GBK text by iconv. It
talks to the link over loopback and prints what it saw as one JSON line
"RESULT {...}" (and "PORT n" first when it listens).

modes:
  client-wire PORT            byte-level checks against a listening link
  client-hello PORT TEXT      hello TEXT, send "ping", read one reply
  client-reconnect PORT       two connections under one title, the first left open
  client-cut PORT             a stream that ends after 300 of 1000 bytes
  server-link                 accept one link, check its first messages, answer
  server-drain [PAUSE]        accept one link, count its messages until it closes
                              (whether their commands kept rising, and how many
                              payloads are "<command>," repeated to their length);
                              reads nothing for PAUSE seconds first (default 0.3)
  client-request PORT         hello, then "go" (command 7) and read once: which
                              messages that one recv held
  server-request              accept one link, read its hello, send "go" (command
                              7) and read once: which messages that one recv held
  server-all                  accept one link, describe every message up to its close
  server-cut                  accept one link, read its hello and 1000 bytes more,
                              then close with the rest unread
"""
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from link_wire import (DOUBLE, FILENAME, LONG, STREAM, TEXT, double_payload, double_value,  # noqa: E402
                       from_gbk, gbk, header, long_payload, long_value, message, recv_exact)
import link_wire  # noqa: E402


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def as_dict(command, length, kind, payload):
    return {"command": command, "length": length, "type": kind, "payload": payload}


def read_message(s):
    return as_dict(*link_wire.read_message(s))


def describe(m):
    d = {"command": m["command"], "length": m["length"], "type": m["type"], "hex": m["payload"].hex()}
    if m["type"] in (TEXT, FILENAME):
        d["text"] = from_gbk(m["payload"])
    elif m["type"] == LONG and m["length"] == 4:
        d["value"] = long_value(m["payload"])
    elif m["type"] == DOUBLE and m["length"] == 8:
        d["value"] = double_value(m["payload"])
    return d


def pause():
    # Long enough for the other side to see the bytes so far as one receive.
    time.sleep(0.05)


def client_wire(port):
    s = connect(port)
    hello = message(0, TEXT, b"pyclient::pyhost")
    s.sendall(hello[:5]); pause(); s.sendall(hello[5:12]); pause(); s.sendall(hello[12:])
    # A payload that arrives one byte at a time.
    text = gbk("用户登录")
    s.sendall(header(2700, len(text), TEXT)); pause()
    for b in text:
        s.sendall(bytes([b])); time.sleep(0.01)
    s.sendall(message(31, TEXT, b"a" * 32768))             # the largest payload: delivered
    s.sendall(header(32, 32769, TEXT) + b"\x01" * 32769)    # one byte more: discarded with its payload
    s.sendall(header(33, -1, TEXT))                         # negative: discarded
    s.sendall(header(34, 0, TEXT))                          # empty text
    s.sendall(header(0, 0, TEXT))                           # command 0 without text: an ordinary message
    s.sendall(message(1202, LONG, long_payload(-7)))
    s.sendall(message(1052, DOUBLE, double_payload(2.5)))
    s.sendall(message(35, FILENAME, b"ignored.dcm"))        # no event for type 7
    s.sendall(header(36, 5, STREAM) + b"xxxxx")             # a stream nobody takes: skipped
    s.sendall(message(9999, TEXT, b"end"))
    replies = [describe(read_message(s)) for _ in range(3)]
    s.close()
    return {"replies": replies}


def client_hello(port, text):
    s = connect(port)
    s.sendall(message(0, TEXT, gbk(text)))
    s.sendall(message(1, TEXT, b"ping"))
    reply = describe(read_message(s))
    s.close()
    return {"reply": reply}


def client_reconnect(port):
    stale = connect(port)
    stale.sendall(message(0, TEXT, b"ws::first"))
    pause()
    fresh = connect(port)
    fresh.sendall(message(0, TEXT, b"ws::second"))
    fresh.sendall(message(1, TEXT, b"ping"))
    fresh.settimeout(5)
    got = describe(read_message(fresh))
    stale.setblocking(False)
    try:
        stray = stale.recv(1)
    except BlockingIOError:
        stray = b""
    stale.close()
    fresh.close()
    return {"fresh": got, "stale_got": len(stray)}


def client_cut(port):
    s = connect(port)
    s.sendall(message(0, TEXT, b"cutter::h"))
    s.sendall(header(41, 1000, STREAM) + b"y" * 300)
    pause()
    s.close()
    return {"sent": 300}


def accept_one():
    """Listens on a free loopback port, prints "PORT n" and accepts one connection."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    listener.settimeout(20)
    s, _ = listener.accept()
    return listener, s


def server_link():
    listener, s = accept_one()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(10)
    received = [describe(read_message(s)) for _ in range(5)]
    # Answers: a text without terminator, an integer, a double, a file name, a stream
    # of 70000 bytes in uneven pieces, then close.
    s.sendall(message(2951, TEXT, gbk("张三")))
    s.sendall(message(2709, LONG, long_payload(31029)))
    s.sendall(message(1057, DOUBLE, double_payload(-1.75)))
    s.sendall(message(1100, FILENAME, b"x.dcm"))
    stream = bytes((i * 7) % 251 for i in range(70000))
    s.sendall(header(40, len(stream), STREAM))
    for i in range(0, len(stream), 9000):
        s.sendall(stream[i:i + 9000]); time.sleep(0.005)
    s.sendall(message(0, TEXT, b"hi"))                      # command 0 on a link: an ordinary text
    s.sendall(message(2999, TEXT, b""))
    pause()
    s.close()
    listener.close()
    return {"received": received, "stream_hex_head": stream[:16].hex(), "stream_len": len(stream)}


def split_messages(data):
    """The whole messages at the front of data, described, and the bytes left over."""
    found, rest = link_wire.split_messages(data)
    return [describe(as_dict(*m)) for m in found], rest


def server_request():
    listener, s = accept_one()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(10)
    hello = describe(read_message(s))
    # The link answers "go" from its event handler with a request of several
    # messages; this recv is already waiting when they leave.
    s.sendall(message(7, TEXT, b"go"))
    first = s.recv(1 << 20)
    found, rest = split_messages(first)
    s.close()
    listener.close()
    return {"hello": hello, "first_read_bytes": len(first), "first_read": found, "left_over": len(rest)}


def client_request(port):
    s = connect(port)
    s.sendall(message(0, TEXT, b"desk::h"))
    # The server answers "go" from its event handler with several messages; this
    # recv is already waiting when they leave.
    s.sendall(message(7, TEXT, b"go"))
    first = s.recv(1 << 20)
    found, rest = split_messages(first)
    s.close()
    return {"first_read_bytes": len(first), "first_read": found, "left_over": len(rest)}


def server_all():
    listener, s = accept_one()
    s.settimeout(20)
    received = []
    while True:
        try:
            m = read_message(s)
        except EOFError:
            break
        d = describe(m)
        if m["type"] == STREAM:
            del d["hex"]
            d["pattern"] = m["payload"] == bytes((i * 7 + m["command"]) % 251 for i in range(m["length"]))
        received.append(d)
    s.close()
    listener.close()
    return {"received": received}


def server_cut():
    listener, s = accept_one()
    s.settimeout(10)
    read_message(s)
    recv_exact(s, 1000)
    s.close()  # unread bytes are waiting: the link sees a reset
    listener.close()
    return {"cut": True}


def server_drain():
    listener, s = accept_one()
    s.settimeout(60)
    # Let the sender fill the socket first: for the seconds given, or with "stdin"
    # until the test writes a line (however long the sender took on a busy machine).
    hold = sys.argv[2] if len(sys.argv) > 2 else "0.3"
    if hold == "stdin":
        sys.stdin.readline()
    else:
        time.sleep(float(hold))
    count, last, total, ascending, patterned = 0, None, 0, True, 0
    while True:
        try:
            m = read_message(s)
        except EOFError:
            break
        count += 1
        unit = b"%d," % m["command"]
        if m["payload"] == (unit * (m["length"] // len(unit) + 1))[:m["length"]]:
            patterned += 1
        if last is not None and m["command"] <= last:
            ascending = False
        last = m["command"]
        total += m["length"]
    s.close()
    listener.close()
    return {"count": count, "last": last, "payload_bytes": total, "ascending": ascending,
            "patterned": patterned}


def main():
    mode = sys.argv[1]
    if mode == "client-wire":
        result = client_wire(int(sys.argv[2]))
    elif mode == "client-hello":
        result = client_hello(int(sys.argv[2]), sys.argv[3])
    elif mode == "client-cut":
        result = client_cut(int(sys.argv[2]))
    elif mode == "client-reconnect":
        result = client_reconnect(int(sys.argv[2]))
    elif mode == "server-link":
        result = server_link()
    elif mode == "server-drain":
        result = server_drain()
    elif mode == "client-request":
        result = client_request(int(sys.argv[2]))
    elif mode == "server-request":
        result = server_request()
    elif mode == "server-all":
        result = server_all()
    elif mode == "server-cut":
        result = server_cut()
    else:
        raise SystemExit("unknown mode " + mode)
    print("RESULT " + json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
