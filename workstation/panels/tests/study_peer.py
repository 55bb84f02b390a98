#!/usr/bin/python3
"""A local peer written from the wire format alone (12-byte headers '<iii': command,
length, type; texts GBK without a terminator, longs '<i', doubles '<d') that
answers the workstation's study request 5 for the DICOM files of one folder.

usage: study_peer.py FOLDER | --synthetic N
Reads each file's SOP instance UID and series instance UID with
dcmdump; listens on 127.0.0.1 and prints "PORT n"; after the hello and any other
message, answers 5 with 6, the series UIDs (1102), per image 1100, 1050, 1101 and
1058, then 7 and 21; then reads until the workstation closes the link and checks
every presentation-state block byte for byte: 13 long 0, 1050 text, 1053 text,
1057 double, 1052 double, 1056 long, 1055 long, 1054 long, 14 long 0.
Prints "RESULT {json}" with the study UID asked for, the images sent and the
blocks received (or the first malformed message). --synthetic N answers for N
images in two series with made-up UIDs and file names (no files are read); every
request 5 is answered, so a client may ask many times.
"""
import json
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from link_wire import (DOUBLE, LONG, TEXT, double_payload, double_value, header,  # noqa: E402
                       long_payload, long_value, message, read_message)

folder = sys.argv[1]


def gbk(text):
    return text.encode("gbk")


def text_message(command, text):
    return message(command, TEXT, gbk(text))


def long_message(command, value):
    return message(command, LONG, long_payload(value))


def read_raw(s):
    command, length, kind, payload = read_message(s)
    return command, kind, payload, header(command, length, kind) + payload


def tag(path, key):
    out = subprocess.run(["dcmdump", "+P", key, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    start, end = out.find("["), out.find("]")
    return out[start + 1:end] if start >= 0 else ""


images = []
if folder == "--synthetic":
    for n in range(int(sys.argv[2])):
        images.append({"file": "/images/CT/1.2.826.0.1.3680043.98.%d.dcm" % n,
                       "sop": "1.2.826.0.1.3680043.98.%d" % n, "series": "1.2.826.0.1.3680043.97.%d" % (n % 2)})
else:
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".dcm")):
        path = os.path.join(folder, name)
        images.append({"file": path, "sop": tag(path, "0008,0018"), "series": tag(path, "0020,000e")})
series = []
for image in images:
    if image["series"] not in series:
        series.append(image["series"])

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
listener.settimeout(60)
print("PORT %d" % listener.getsockname()[1], flush=True)
conn, _ = listener.accept()
conn.settimeout(60)
result = {"asked": None, "images": [i["sop"] for i in images], "series": series, "blocks": [], "errors": []}
expected_block = [(13, LONG), (1050, TEXT), (1053, TEXT), (1057, DOUBLE), (1052, DOUBLE), (1056, LONG),
                  (1055, LONG), (1054, LONG), (14, LONG)]
block = None
try:
    while True:
        command, kind, payload, raw = read_raw(conn)
        if command == 5 and kind == TEXT:
            result["asked"] = payload.decode("gbk")
            answer = long_message(6, 1)
            for uid in series:
                answer += text_message(1102, uid)
            for image in images:
                answer += text_message(1100, image["file"]) + text_message(1050, image["sop"])
                answer += text_message(1101, image["file"] + ".ico")
                answer += long_message(1058, series.index(image["series"]))
            answer += long_message(7, 1) + long_message(21, 1)
            conn.sendall(answer)
            continue
        if command == 13:
            block = []
        if block is None:
            continue
        index = len(block)
        want_command, want_kind = expected_block[index]
        # The message again from its parts must be the bytes that came.
        if kind == LONG:
            value = long_value(payload)
            rebuilt = long_message(command, value)
        elif kind == DOUBLE:
            value = double_value(payload)
            rebuilt = message(command, DOUBLE, double_payload(value))
        else:
            value = payload.decode("gbk")
            rebuilt = text_message(command, value)
        if (command, kind) != (want_command, want_kind) or rebuilt != raw or \
                (command in (13, 14) and value != 0):
            result["errors"].append([index, command, kind, raw.hex()])
        block.append(value)
        if command == 14:
            result["blocks"].append(block)
            block = None
except (EOFError, socket.timeout, ConnectionResetError):
    pass
if block is not None:
    result["errors"].append(["unfinished block", block])
print("RESULT " + json.dumps(result), flush=True)
