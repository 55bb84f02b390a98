#!/usr/bin/python3
"""A storage SCP written byte by byte whose C-STORE answers can lie, for the send
control's tests (none of the project's code).

    lying_store_scp.py PORT MODE LIE_AT LOG

Listens on 127.0.0.1:PORT, prints "ready" once it listens, and serves one
association: every proposed context is accepted in implicit VR little endian,
every C-STORE request is read whole and answered with status 0x0000. The answer
to request number LIE_AT (from 1) is made according to MODE:

  honest        as every other answer
  other-id      Message ID Being Responded To names the next message id
  no-id         Message ID Being Responded To left out
  wide-id       Message ID Being Responded To as 4 bytes: its first two bytes
                are the request's message id, the other two are not zero
  wide-status   Status as 4 bytes, 0xA7000000: its first two bytes read 0x0000
                (success), the whole value is not a status at all

LOG gets one line per event: "store <message id> <instance uid>", "release",
"abort", "closed". The peer ends with its association.
"""
import socket
import struct
import sys


def item(kind, body):
    return bytes([kind, 0]) + struct.pack(">H", len(body)) + body


def unit(kind, body):
    return bytes([kind, 0]) + struct.pack(">I", len(body)) + body


def element(group, elem, value):
    if len(value) % 2:
        value += b"\0"
    return struct.pack("<HHI", group, elem, len(value)) + value


def command_set(elements):
    body = b"".join(elements)
    return element(0, 0, struct.pack("<I", len(body))) + body


def parse_command(data):
    fields, at = {}, 0
    while at + 8 <= len(data):
        group, elem, length = struct.unpack("<HHI", data[at:at + 8])
        fields[(group, elem)] = data[at + 8:at + 8 + length]
        at += 8 + length
    return fields


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_unit(conn):
    head = read_exactly(conn, 6)
    return head[0], read_exactly(conn, struct.unpack(">I", head[2:6])[0])


def accept_answer(request):
    """A-ASSOCIATE-AC for an A-ASSOCIATE-RQ body: every context accepted."""
    titles = request[4:36]
    items = item(0x10, b"1.2.840.10008.3.1.1.1")
    at = 68
    while at + 4 <= len(request):
        kind = request[at]
        length = struct.unpack(">H", request[at + 2:at + 4])[0]
        if kind == 0x20:
            context_id = request[at + 4]
            items += item(0x21, bytes([context_id, 0, 0, 0]) + item(0x40, b"1.2.840.10008.1.2"))
        at += 4 + length
    items += item(0x50, item(0x51, struct.pack(">I", 16384)) + item(0x52, b"1.2.3.4.5.6.7"))
    return unit(0x02, struct.pack(">HH", 1, 0) + titles + bytes(32) + items)


def answer(fields, mode):
    message_id = struct.unpack("<H", fields[(0, 0x0110)][:2])[0]
    responded = struct.pack("<H", message_id)
    status = struct.pack("<H", 0)
    if mode == "other-id":
        responded = struct.pack("<H", (message_id + 1) & 0xFFFF)
    elif mode == "wide-id":
        responded = struct.pack("<I", message_id | 0x00010000)
    elif mode == "wide-status":
        status = struct.pack("<I", 0xA7000000)
    elements = [element(0, 0x0002, fields.get((0, 0x0002), b"")),
                element(0, 0x0100, struct.pack("<H", 0x8001))]
    if mode != "no-id":
        elements.append(element(0, 0x0120, responded))
    elements += [element(0, 0x0800, struct.pack("<H", 0x0101)), element(0, 0x0900, status),
                 element(0, 0x1000, fields.get((0, 0x1000), b""))]
    return command_set(elements)


def serve(conn, mode, lie_at, log):
    kind, body = read_unit(conn)
    if kind != 0x01:
        return
    conn.sendall(accept_answer(body))
    command, data_done, stores = b"", False, 0
    fields = None
    while True:
        kind, body = read_unit(conn)
        if kind == 0x05:
            log.write("release\n")
            conn.sendall(unit(0x06, bytes(4)))
            return
        if kind == 0x07:
            log.write("abort\n")
            return
        at = 0
        while at + 6 <= len(body):
            length = struct.unpack(">I", body[at:at + 4])[0]
            context_id, control = body[at + 4], body[at + 5]
            value = body[at + 6:at + 4 + length]
            at += 4 + length
            if control & 0x01:
                command += value
                if control & 0x02:
                    fields = parse_command(command)
                    command = b""
            elif control & 0x02:
                data_done = True
        if fields is None or not data_done:
            continue
        stores += 1
        uid = fields.get((0, 0x1000), b"").rstrip(b"\0 ").decode("latin-1")
        message_id = struct.unpack("<H", fields[(0, 0x0110)][:2])[0]
        log.write("store %d %s\n" % (message_id, uid))
        log.flush()
        reply = answer(fields, mode if stores == lie_at else "honest")
        conn.sendall(unit(0x04, struct.pack(">I", len(reply) + 2) + bytes([context_id, 0x03]) + reply))
        fields, data_done = None, False


def main():
    port, mode, lie_at, log_path = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    server.settimeout(120)
    print("ready", flush=True)
    with open(log_path, "w") as log:
        try:
            conn, _ = server.accept()
            conn.settimeout(60)
            serve(conn, mode, lie_at, log)
        except (EOFError, OSError):
            log.write("closed\n")
    server.close()


if __name__ == "__main__":
    main()
