"""DICOM upper-layer units and command sets written byte by byte, for the raw peers
of the tests (a storage or print server that lies, a print client that sends what
no toolkit would). Written from the DICOM standard, parts 7 and 8; none of the
project's code.

Units are big-endian (type, reserved byte, 4-byte length); command sets are
implicit VR little endian with their group length first. ServedAssociation is the
server side of one association: it accepts every proposed context in implicit VR
little endian (or in a syntax it is given, proposed or not) and hands over each
whole message (command and data set).
"""
import socket
import struct

IMPLICIT = b"1.2.840.10008.1.2"
EXPLICIT = b"1.2.840.10008.1.2.1"
BIG_ENDIAN = b"1.2.840.10008.1.2.2"  # explicit VR big endian
APPLICATION_CONTEXT = b"1.2.840.10008.3.1.1.1"
NO_DATA_SET = 0x0101  # Command Data Set Type (0000,0800) when no data set follows

ASSOCIATE_RQ, ASSOCIATE_AC, P_DATA, RELEASE_RQ, RELEASE_RP, ABORT = 0x01, 0x02, 0x04, 0x05, 0x06, 0x07


def item(kind, body):
    """A variable item of an association unit. Its 2-byte length is cut to 16 bits
    as the field holds it, so a hostile peer can make an item that lies."""
    return bytes([kind, 0]) + struct.pack(">H", len(body) & 0xFFFF) + body


def unit(kind, body):
    """A whole protocol data unit (4-byte length)."""
    return bytes([kind, 0]) + struct.pack(">I", len(body)) + body


def element(group, elem, value):
    """An implicit VR little endian element; an odd value padded with a zero byte."""
    if len(value) % 2:
        value += b"\0"
    return struct.pack("<HHI", group, elem, len(value)) + value


def us(value):
    return struct.pack("<H", value)


def uid(text):
    """A UID value padded to even length with a zero byte."""
    raw = text.encode() if isinstance(text, str) else text
    return raw + (b"\0" if len(raw) % 2 else b"")


def command_set(body):
    """The command's elements (bytes) behind their group length (0000,0000)."""
    return element(0, 0, struct.pack("<I", len(body))) + body


def parse_command(data):
    """{(group, element): value} of an implicit VR little endian command set."""
    fields, at = {}, 0
    while at + 8 <= len(data):
        group, elem, length = struct.unpack("<HHI", data[at:at + 8])
        fields[(group, elem)] = data[at + 8:at + 8 + length]
        at += 8 + length
    return fields


def field_us(fields, group, elem):
    """The first two bytes of a command element as an unsigned short."""
    return struct.unpack("<H", fields[(group, elem)][:2])[0]


def pdv(context, control, payload):
    """One presentation data value item: control 0x03 the last of a command, 0x02
    the last of a data set, 0x00 data set bytes to be continued."""
    return struct.pack(">I", len(payload) + 2) + bytes([context, control]) + payload


def p_data(context, control, payload):
    """A P-DATA-TF unit of one presentation data value."""
    return unit(P_DATA, pdv(context, control, payload))


def read_exactly(conn, size):
    """size bytes from the socket; EOFError when the peer closes first."""
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError("connection closed")
        data += chunk
    return data


def read_unit(conn):
    """(type, body) of the next whole unit."""
    head = read_exactly(conn, 6)
    return head[0], read_exactly(conn, struct.unpack(">I", head[2:6])[0])


def first_connection(port, wait, timeout):
    """Listens on 127.0.0.1:port, prints "ready" once it listens, and returns the
    first connection (reads time out after timeout seconds); socket.timeout when
    none comes within wait seconds."""
    with socket.socket() as server:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(1)
        server.settimeout(wait)
        print("ready", flush=True)
        conn, _ = server.accept()
    conn.settimeout(timeout)
    return conn


def accept_answer(request, transfer=IMPLICIT):
    """The A-ASSOCIATE-AC for an A-ASSOCIATE-RQ body: every proposed context
    accepted in the given transfer syntax."""
    titles = request[4:36]
    items = item(0x10, APPLICATION_CONTEXT)
    at = 68
    while at + 4 <= len(request):
        kind = request[at]
        length = struct.unpack(">H", request[at + 2:at + 4])[0]
        if kind == 0x20:
            items += item(0x21, bytes([request[at + 4], 0, 0, 0]) + item(0x40, transfer))
        at += 4 + length
    items += item(0x50, item(0x51, struct.pack(">I", 16384)) + item(0x52, b"1.2.3.4.5.6.7"))
    return unit(ASSOCIATE_AC, struct.pack(">HH", 1, 0) + titles + bytes(32) + items)


class ServedAssociation:
    """The server side of one association on a connected socket.

    accept() reads the request and accepts it; next_message() returns each whole
    message as (context id, command fields, data set bytes), or None once the
    association has ended, with `ended` saying how: "release" (answered),
    "abort", or "pdu N" for any other unit. A closed socket raises EOFError.
    """

    def __init__(self, conn):
        self.conn = conn
        self.ended = None

    def accept(self, transfer=IMPLICIT):
        """Reads the request and accepts every context in transfer (what was
        proposed or not)."""
        kind, body = read_unit(self.conn)
        if kind != ASSOCIATE_RQ:
            self.ended = "pdu %d" % kind
            return False
        self.conn.sendall(accept_answer(body, transfer))
        return True

    def next_message(self):
        command, data, fields, context = b"", b"", None, 0
        while True:
            kind, body = read_unit(self.conn)
            if kind == RELEASE_RQ:
                self.ended = "release"
                self.conn.sendall(unit(RELEASE_RP, bytes(4)))
                return None
            if kind != P_DATA:
                self.ended = "abort" if kind == ABORT else "pdu %d" % kind
                return None
            at, whole = 0, False
            while at + 6 <= len(body):
                length = struct.unpack(">I", body[at:at + 4])[0]
                context, control = body[at + 4], body[at + 5]
                value = body[at + 6:at + 4 + length]
                at += 4 + length
                if control & 0x01:
                    command += value
                    if control & 0x02:
                        fields = parse_command(command)
                        whole = field_us(fields, 0, 0x0800) == NO_DATA_SET
                else:
                    data += value
                    whole = bool(control & 0x02) and fields is not None
            if whole:
                return context, fields, data

    def answer(self, context, elements, data=None):
        """Sends a command set made of elements, then the data set if any."""
        self.conn.sendall(p_data(context, 0x03, command_set(b"".join(elements))))
        if data is not None:
            self.conn.sendall(p_data(context, 0x02, data))
