#!/usr/bin/python3
"""A raw-socket print server for one association on 127.0.0.1 that answers a
film print client with success, except where its mode makes it lie:
  wrong-id:N   the N-th request (1 the printer N-GET, 2 the film session N-CREATE,
               3 the film box N-CREATE, 4 the image box N-SET, 5 N-ACTION, 6
               N-DELETE) is answered to another message ID than its own;
  preamble     the film box N-CREATE answer's data set begins with a 128-byte
               preamble and "DICM", the preamble reading as (0010,0010) of an
               undefined length, then file meta information and the data set.
The film box answer names one image box per image of its display format. Every
command field received (and "release" or "closed") goes to the log file.
usage: lying_print_scp.py PORT LOGFILE MODE     prints "ready" once listening"""
import socket
import struct
import sys

port, log_path, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(1)
server.settimeout(30)
print("ready", flush=True)
log = open(log_path, "w")


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_pdu(conn):
    head = read_exact(conn, 6)
    return head[0], read_exact(conn, struct.unpack(">I", head[2:6])[0])


def element(group, elem, value):
    return struct.pack("<HHI", group, elem, len(value)) + value


def uid(text):
    raw = text.encode()
    return raw + (b"\0" if len(raw) % 2 else b"")


def command(elements):
    body = b"".join(elements)
    return element(0, 0, struct.pack("<I", len(body))) + body


def parse(data):
    fields, pos = {}, 0
    while pos + 8 <= len(data):
        group, elem, length = struct.unpack("<HHI", data[pos:pos + 8])
        fields[(group, elem)] = data[pos + 8:pos + 8 + length]
        pos += 8 + length
    return fields


def p_data(context, control, payload):
    pdv = struct.pack(">I", len(payload) + 2) + bytes([context, control]) + payload
    return struct.pack(">BBI", 4, 0, len(pdv)) + pdv


def film_box_answer(image_boxes):
    """The film box answer's data set (implicit VR): the Referenced Image Box
    Sequence, one item of defined length per image box."""
    items = b""
    for n in range(image_boxes):
        body = element(0x0008, 0x1150, uid("1.2.840.10008.5.1.1.4")) + element(0x0008, 0x1155, uid("1.2.3.9.%d" % n))
        items += struct.pack("<HHI", 0xFFFE, 0xE000, len(body)) + body
    data = element(0x2010, 0x0510, items)
    if mode != "preamble":
        return data
    preamble = struct.pack("<HHI", 0x0010, 0x0010, 0xFFFFFFFF).ljust(128, b"\0")
    syntax = uid("1.2.840.10008.1.2")
    meta = struct.pack("<HH2sH", 2, 0x0010, b"UI", len(syntax)) + syntax
    meta = struct.pack("<HH2sHI", 2, 0, b"UL", 4, len(meta)) + meta
    return preamble + b"DICM" + meta + data


def image_boxes(format_value):
    numbers = format_value.rstrip(b" \0").split(b"\\")[-1].split(b",")
    count = 1
    for n in numbers:
        count *= int(n)
    return count


try:
    conn, _ = server.accept()
    conn.settimeout(30)
    kind, body = read_pdu(conn)
    assert kind == 1
    titles = body[4:36]
    items = struct.pack(">BBH", 0x10, 0, 21) + b"1.2.840.10008.3.1.1.1"
    ts = b"1.2.840.10008.1.2"
    sub = struct.pack(">BBH", 0x40, 0, len(ts)) + ts
    items += struct.pack(">BBHBBBB", 0x21, 0, 4 + len(sub), 1, 0, 0, 0) + sub
    user = struct.pack(">BBHI", 0x51, 0, 4, 16384)
    items += struct.pack(">BBH", 0x50, 0, len(user)) + user
    ac = struct.pack(">HH", 1, 0) + titles + bytes(32) + items
    conn.sendall(struct.pack(">BBI", 2, 0, len(ac)) + ac)
    requests, creates = 0, 0
    cmd, data, done_command = b"", b"", False
    while True:
        kind, body = read_pdu(conn)
        if kind == 5:
            log.write("release\n")
            conn.sendall(struct.pack(">BBI", 6, 0, 4) + bytes(4))
            break
        if kind != 4:
            log.write("pdu %d\n" % kind)
            break
        pos, done = 0, False
        while pos < len(body):
            length = struct.unpack(">I", body[pos:pos + 4])[0]
            context, control = body[pos + 4], body[pos + 5]
            value = body[pos + 6:pos + 4 + length]
            pos += 4 + length
            if control & 1:
                cmd += value
                if control & 2:
                    done = struct.unpack("<H", parse(cmd)[(0, 0x800)])[0] == 0x0101
            else:
                data += value
                done = bool(control & 2)
        if not done:
            continue
        fields = parse(cmd)
        request_data, cmd, data = data, b"", b""
        requests += 1
        field = struct.unpack("<H", fields[(0, 0x100)])[0]
        message_id = struct.unpack("<H", fields[(0, 0x110)])[0]
        log.write("0x%04X\n" % field)
        if mode == "wrong-id:%d" % requests:
            message_id = (message_id + 1) & 0xFFFF
        answer, instance = None, None
        if field == 0x0140:
            creates += 1
            instance = "1.2.3.4.%d" % creates
            if creates == 2:
                answer = film_box_answer(image_boxes(parse(request_data)[(0x2010, 0x0010)]))
        sop_class = fields.get((0, 2), fields.get((0, 3), b""))
        reply = [element(0, 2, sop_class), element(0, 0x100, struct.pack("<H", field | 0x8000)),
                 element(0, 0x120, struct.pack("<H", message_id)),
                 element(0, 0x800, struct.pack("<H", 0x0101 if answer is None else 0x0000)),
                 element(0, 0x900, struct.pack("<H", 0))]
        if instance:
            reply.append(element(0, 0x1000, uid(instance)))
        conn.sendall(p_data(context, 3, command(reply)))
        if answer is not None:
            conn.sendall(p_data(context, 2, answer))
except (EOFError, socket.timeout, OSError):
    log.write("closed\n")
log.close()
server.close()
