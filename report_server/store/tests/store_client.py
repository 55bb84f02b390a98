#!/usr/bin/python3
"""A raw-socket client of the report server's image store and send queue, written
from the link's wire format alone: 12-byte headers struct '<iii' (command, length,
type), then the payload; texts in GBK.

  store PORT NAME PLAN.json   offers the plan's studies (5000, 5001..., 5049), then
                              answers every reply 5050 that names one of them with
                              its fields, images (5066, 5068, long 5070, 5069) and
                              5099; prints "stored UID" per study and "done"
  send-target-first ...      the same with 1201 and 1202 sent before the login
  send PORT NAME USER PASSWORD ADDRESS TARGETPORT UID
                              logs in, sets the target (1201, long 1202), asks for
                              the study to be sent (17), then for the user list
                              (2950); prints "18 UID" when 18 came before the
                              list's end (2999), else "no 18"

A plan: {"UID": {"patient": "P1", "date": "20261214", "modality": "CT",
                 "series": "UID.1", "images": [["INSTANCE", "/path/file", SIZE], ...]}, ...}
"""
import json
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
import link_wire  # noqa: E402
from link_wire import LONG, TEXT, long_payload, long_value  # noqa: E402


def send(s, command, kind, payload):
    s.sendall(link_wire.message(command, kind, payload))


def text(s, command, value=""):
    send(s, command, TEXT, value.encode("gbk"))


def long(s, command, value):
    send(s, command, LONG, long_payload(value))


def read_until(s, code):
    while True:
        command, _, kind, payload = link_wire.read_message(s)
        if command == code:
            return payload.decode("gbk") if kind == TEXT else long_value(payload)


def connect(port, name):
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    text(s, 0, name)
    return s


def store(port, name, plan_file):
    plan = json.load(open(plan_file))
    s = connect(port, name)
    text(s, 5000)
    for uid in plan:
        text(s, 5001, uid)
    text(s, 5049)
    while True:
        uid = read_until(s, 5050)
        if not uid:
            break
        study = plan[uid]
        text(s, 5050)
        for code, value in [(5051, "S1"), (5052, study["patient"]), (5053, "study of " + uid),
                            (5054, study["date"]), (5055, "CHEST"), (5056, "CT"), (5059, uid),
                            (5060, study["modality"]), (5064, study["series"]), (5065, "series")]:
            text(s, code, value)
        for instance, path, size in study["images"]:
            text(s, 5066, instance)
            text(s, 5068, "1.2.840.10008.5.1.4.1.1.2")
            long(s, 5070, size)
            text(s, 5069, path)
        for code, value in [(5071, "张三"), (5072, "M"), (5073, "19700102"), (5074, "1"), (5075, "Road 5")]:
            text(s, code, value)
        text(s, 5099)
        print("stored", uid, flush=True)
    print("done", flush=True)
    s.close()


def send_study(port, name, user, password, address, target_port, uid, target_first=False):
    s = connect(port, name)
    if target_first:
        text(s, 1201, address)
        long(s, 1202, int(target_port))
    text(s, 2700, user)
    text(s, 2701, password)
    if not target_first:
        text(s, 1201, address)
        long(s, 1202, int(target_port))
    text(s, 17, uid)
    # The server answers in order: an 18 comes before the end of the user list.
    text(s, 2950)
    queued = None
    while True:
        command, _, kind, payload = link_wire.read_message(s)
        if command == 18:
            queued = payload.decode("gbk")
        elif command == 2999:
            break
    print("no 18" if queued is None else "18 " + queued, flush=True)
    s.close()


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    {"store": store, "send": send_study,
     "send-target-first": lambda *a: send_study(*a, target_first=True)}[mode](*args)
