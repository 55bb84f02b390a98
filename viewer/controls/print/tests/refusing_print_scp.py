#!/usr/bin/python3
"""A raw-socket print server for one association on 127.0.0.1: accepts the
association, answers the printer N-GET and the film session N-CREATE with
success and the film box N-CREATE with the failure status 0x0106, and writes
every command field it receives (and "release" or "closed") to a log file.
usage: refusing_print_scp.py PORT LOGFILE     prints "ready" once listening"""
import socket
import struct
import sys

port, log_path = int(sys.argv[1]), sys.argv[2]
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
    kind, length = head[0], struct.unpack(">I", head[2:6])[0]
    return kind, read_exact(conn, length)


def element(group, elem, value):
    return struct.pack("<HHI", group, elem, len(value)) + value


def uid(text):
    raw = text.encode()
    return raw + (b"\0" if len(raw) % 2 else b"")


def command(elements):
    body = b"".join(elements)
    return element(0, 0, struct.pack("<I", len(body))) + body


def parse_command(data):
    fields, pos = {}, 0
    while pos + 8 <= len(data):
        group, elem, length = struct.unpack("<HHI", data[pos:pos + 8])
        fields[(group, elem)] = data[pos + 8:pos + 8 + length]
        pos += 8 + length
    return fields


def p_data(context, payload):
    pdv = struct.pack(">I", len(payload) + 2) + bytes([context, 0x03]) + payload
    return struct.pack(">BBI", 4, 0, len(pdv)) + pdv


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
    creates = 0
    cmd, expecting_data = b"", False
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
            data = body[pos + 6:pos + 4 + length]
            pos += 4 + length
            if control & 1:
                cmd += data
                if control & 2:
                    fields = parse_command(cmd)
                    expecting_data = struct.unpack("<H", fields[(0, 0x800)])[0] != 0x0101
                    done = not expecting_data
            elif control & 2:
                done = True
        if not done:
            continue
        fields = parse_command(cmd)
        cmd = b""
        field = struct.unpack("<H", fields[(0, 0x100)])[0]
        message_id = fields[(0, 0x110)]
        log.write("0x%04X\n" % field)
        status, instance = 0, None
        if field == 0x0140:
            creates += 1
            instance = "1.2.3.4.%d" % creates
            if creates == 2:
                status = 0x0106
        sop_class = fields.get((0, 2), fields.get((0, 3), b""))
        reply = [element(0, 2, sop_class), element(0, 0x100, struct.pack("<H", field | 0x8000)),
                 element(0, 0x120, message_id), element(0, 0x800, struct.pack("<H", 0x0101)),
                 element(0, 0x900, struct.pack("<H", status))]
        if instance:
            reply.append(element(0, 0x1000, uid(instance)))
        conn.sendall(p_data(context, command(reply)))
except (EOFError, socket.timeout, OSError):
    log.write("closed\n")
log.close()
server.close()
