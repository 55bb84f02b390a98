#!/usr/bin/python3
"""Clients of a link server that read less than they ask for, written from the
wire format alone (12-byte headers struct '<iii': command, length, type). The
server is expected to answer a text message c with a text message c+1 about as
long (corvina_peer does). Prints one JSON line "RESULT {...}".

modes:
  flood PORT MB           one connection sends MB megabytes of 30,000-byte text
                          requests and never reads; beside it a second client
                          sends "ping" every 50 ms and reads each answer. Says
                          how much the flood sent, whether the server closed
                          it, and how many pings were answered while it ran.
  slow PORT MB WINDOW RATE one connection asks for MB megabytes of answers, never
                          more than WINDOW megabytes ahead of what it read, and
                          reads at most RATE megabytes a second; says whether
                          every answer came, in order, and the connection stayed.
"""
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from link_wire import TEXT, message, read_message, split_messages  # noqa: E402

REQUEST_BYTES = 30000
FLOOD_COMMAND = 100
PING_COMMAND = 2700


def connect(port, title):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(message(0, TEXT, title.encode() + b"::unread-peer"))
    return s


def flood(port, megabytes):
    flooder = connect(port, "flood")
    request = message(FLOOD_COMMAND, TEXT, b"x" * REQUEST_BYTES)
    state = {"sent": 0, "error": "", "done": False}

    def send_all():
        try:
            total = megabytes * 1000 * 1000
            while state["sent"] < total:
                flooder.settimeout(30)
                flooder.sendall(request)
                state["sent"] += len(request)
        except OSError as e:
            state["error"] = type(e).__name__
        state["done"] = True

    thread = threading.Thread(target=send_all)
    thread.start()
    polite = connect(port, "polite")
    served_during = 0
    served = 0
    worst = 0.0
    while True:
        during = not state["done"]
        started = time.monotonic()
        polite.sendall(message(PING_COMMAND, TEXT, b"ping"))
        command, _, _, payload = read_message(polite)
        if command != PING_COMMAND + 1 or not payload.startswith(b"ping"):
            break
        worst = max(worst, time.monotonic() - started)
        served += 1
        served_during += 1 if during else 0
        if state["done"] and served_during > 0 and served > served_during + 3:
            break
        if not state["done"] and served > 2000:
            break
        time.sleep(0.05)
    thread.join(60)
    # Only now is the flooding connection read: what the server had handed to the
    # socket, then its end (or a reset) once it gave the connection up.
    closed = False
    unread = 0
    flooder.settimeout(10)
    try:
        while True:
            part = flooder.recv(1 << 20)
            if not part:
                closed = True
                break
            unread += len(part)
    except ConnectionResetError:
        closed = True
    except OSError:
        pass
    flooder.close()
    polite.close()
    return {"flood_sent": state["sent"], "flood_error": state["error"], "closed": closed,
            "read_after": unread, "served": served, "served_during_flood": served_during,
            "worst_ms": round(worst * 1000)}


def slow(port, megabytes, window_mb, rate_mb):
    s = connect(port, "slow")
    count = megabytes * 1000 * 1000 // REQUEST_BYTES
    window = window_mb * 1000 * 1000
    rate = rate_mb * 1000 * 1000
    requested = 0
    answered = 0
    in_order = True
    closed_early = False
    buffer = b""
    started = time.monotonic()
    read_bytes = 0
    try:
        while answered < count:
            while requested < count and (requested - answered + 1) * REQUEST_BYTES <= window:
                s.sendall(message(FLOOD_COMMAND + requested % 1000, TEXT, b"%06d" % requested +
                                  b"y" * (REQUEST_BYTES - 6)))
                requested += 1
            # Reads no faster than the rate allows.
            ahead = read_bytes / rate - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)
            part = s.recv(256 * 1024)
            if not part:
                closed_early = True
                break
            read_bytes += len(part)
            buffer += part
            answers, buffer = split_messages(buffer)
            for command, _, _, payload in answers:
                if command != FLOOD_COMMAND + answered % 1000 + 1 or payload[:6] != b"%06d" % answered:
                    in_order = False
                answered += 1
    except OSError:
        closed_early = True
    s.close()
    return {"expected": count, "answers": answered, "in_order": in_order, "closed_early": closed_early,
            "read_bytes": read_bytes, "seconds": round(time.monotonic() - started, 2)}


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "flood":
        result = flood(int(sys.argv[2]), int(sys.argv[3]))
    elif mode == "slow":
        result = slow(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        raise SystemExit(__doc__)
    print("RESULT " + json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
