"""The message link's wire framing, for the Python peers of the tests.

A message is a 12-byte little-endian header (command, payload length, payload
type, each a signed 32-bit integer) and then the payload. The helpers below build
and read well-formed messages; header() and the payload packers are there so a
hostile peer can still send what no real peer sends: a length that lies, a
negative length, a header cut in two, a payload of the wrong size for its type.
Text payloads are GBK: gbk() and from_gbk() convert with the iconv program,
glibc's GBK as the programs' own codec has it (Python's "gbk" codec maps a few
characters otherwise).
"""
import struct
import subprocess

TEXT, LONG, DOUBLE, FILENAME, STREAM = 1, 2, 3, 7, 9

HEADER = struct.Struct("<iii")
HEADER_SIZE = HEADER.size  # 12


class PeerClosed(EOFError, ConnectionError):
    """The other end closed before the bytes a read waited for had all come."""


def gbk(text):
    """The GBK bytes of a text; CalledProcessError when GBK cannot hold it."""
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", "GBK"], input=text.encode("utf-8"),
                          stdout=subprocess.PIPE, check=True).stdout


def from_gbk(data):
    """The text of GBK bytes; CalledProcessError when they are no GBK."""
    return subprocess.run(["iconv", "-f", "GBK", "-t", "UTF-8"], input=data,
                          stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")


def header(command, length, kind):
    """The 12 header bytes as given: length need not be the payload's."""
    return HEADER.pack(command, length, kind)


def parse_header(data):
    """(command, length, kind) of the first 12 bytes of data."""
    return HEADER.unpack(data[:HEADER_SIZE])


def message(command, kind, payload):
    """A well-formed message: the header with the payload's own length, then the payload."""
    return header(command, len(payload), kind) + payload


def long_payload(value):
    return struct.pack("<i", value)


def double_payload(value):
    return struct.pack("<d", value)


def long_value(payload):
    return struct.unpack("<i", payload)[0]


def double_value(payload):
    return struct.unpack("<d", payload)[0]


def recv_exact(sock, n):
    """Exactly n bytes from sock; PeerClosed when it closes first."""
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise PeerClosed("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_message(sock, limit=None):
    """One message: (command, length, kind, payload). A length of 0 or less reads no
    payload (the length is returned as it came, for peers that check it). With a
    limit, a length below 0 or above it raises ValueError before any payload is read."""
    command, length, kind = parse_header(recv_exact(sock, HEADER_SIZE))
    if limit is not None and not 0 <= length <= limit:
        raise ValueError("length %d" % length)
    return command, length, kind, recv_exact(sock, length) if length > 0 else b""


def split_messages(buffer):
    """The whole messages at the front of buffer, as (command, length, kind, payload),
    and the bytes after them (a message not yet complete)."""
    messages = []
    while len(buffer) >= HEADER_SIZE:
        command, length, kind = parse_header(buffer)
        end = HEADER_SIZE + max(length, 0)
        if len(buffer) < end:
            break
        messages.append((command, length, kind, buffer[HEADER_SIZE:end]))
        buffer = buffer[end:]
    return messages, buffer
