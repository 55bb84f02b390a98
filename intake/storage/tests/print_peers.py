#!/usr/bin/python3
"""Film print requests from a peer written byte by byte, against a storage
control run by ControlHost: malformed and oversized request data sets are answered 0x0110, and
the host does not grow with malformed ones repeated; binary values that are not
whole numbers of their unit and a sequence sent as UN are answered 0x0110 with
the host still answering a C-ECHO on a new association; images without rows,
columns or all of their pixels get a failure status and no print file; a
film box printed and not deleted becomes a print
file when the peer releases; one set but never printed, or an association
aborted, leaves no print file and no image file behind.

usage: print_peers.py <ControlHost> [WORD ...]   (only the cases whose names hold a WORD)"""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from dicom_wire import (APPLICATION_CONTEXT, EXPLICIT, IMPLICIT, command_set, element, item, p_data,  # noqa: E402
                        read_unit, unit, us)

META = b"1.2.840.10008.5.1.1.9"
SESSION = b"1.2.840.10008.5.1.1.1"
FILM_BOX = b"1.2.840.10008.5.1.1.2"
IMAGE_BOX = b"1.2.840.10008.5.1.1.4"
PRINTER = b"1.2.840.10008.5.1.1.16"
PRINTER_INSTANCE = b"1.2.840.10008.5.1.1.17"
PIXELS = bytes(range(64)) * 1  # an 8 × 8 image of 8 bits
UMASK = 0o027  # the host's; print files get the mode it gives any new file


def sequence(group, elem, *items):
    body = b"".join(struct.pack("<HHI", 0xFFFE, 0xE000, len(i)) + i for i in items)
    return struct.pack("<HHI", group, elem, len(body)) + body


def explicit(group, elem, vr, value, big=False):
    """An element in explicit VR little (or big) endian; the value as given."""
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    order = ">" if big else "<"
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack(order + "HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack(order + "HH2sH", group, elem, vr, len(value)) + value


def associate_request(transfer=IMPLICIT):
    context = item(0x20, bytes([1, 0, 0, 0]) + item(0x30, META) + item(0x40, transfer))
    user = item(0x51, struct.pack(">I", 16384)) + item(0x52, b"1.2.3.4.5.6.7") + item(0x55, b"PRINTPEER")
    body = (struct.pack(">HH", 1, 0) + b"PRINT".ljust(16) + b"PRINTPEER".ljust(16) + bytes(32) +
            item(0x10, APPLICATION_CONTEXT) + context + item(0x50, user))
    return unit(0x01, body)


def command(field, sop_class, message_id, instance=None, with_data=True, requested=False, action=None):
    fields = element(0, 0x0002 if not requested else 0x0003, sop_class)
    fields += element(0, 0x0100, us(field)) + element(0, 0x0110, us(message_id))
    fields += element(0, 0x0800, us(0x0000 if with_data else 0x0101))
    if instance is not None:
        fields += element(0, 0x1000 if not requested else 0x1001, instance)
    if action is not None:
        fields += element(0, 0x1008, us(action))
    return command_set(fields)


class Peer:
    def __init__(self, port, transfer=IMPLICIT):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        # A command and its data set leave at once, not after the host's delayed
        # acknowledgement of the first.
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.message_id = 0
        self.sock.sendall(associate_request(transfer))
        kind, _ = self.read_unit()
        assert kind == 0x02, f"association not accepted ({kind:#x})"

    def read_unit(self):
        return read_unit(self.sock)

    def read_message(self):
        """The command and data set of the next answer (bytes each)."""
        parts = {True: b"", False: b""}
        done_command = False
        need_data = None
        while True:
            kind, body = self.read_unit()
            assert kind == 0x04, f"unexpected unit {kind:#x}"
            at = 0
            while at < len(body):
                length = struct.unpack(">I", body[at:at + 4])[0]
                control = body[at + 5]
                is_command = bool(control & 1)
                parts[is_command] += body[at + 6:at + 4 + length]
                at += 4 + length
                if is_command and control & 2:
                    done_command = True
                    need_data = find(parts[True], 0x0000, 0x0800) != us(0x0101)
                if not is_command and control & 2:
                    return parts[True], parts[False]
            if done_command and not need_data:
                return parts[True], b""

    def request(self, field, sop_class, instance=None, data=None, requested=False, action=None):
        self.message_id += 1
        self.sock.sendall(p_data(1, 3, command(field, sop_class, self.message_id, instance,
                                           data is not None, requested, action)))
        if data is not None:
            self.send_data(data)
        cmd, answer = self.read_message()
        answered = find(cmd, 0x0000, 0x0120)
        assert answered == us(self.message_id), f"answer to message {answered!r}, not {self.message_id}"
        return struct.unpack("<H", find(cmd, 0x0000, 0x0900))[0], cmd, answer

    def send_data(self, data, chunk=16000):
        """A data set in data units of at most `chunk` bytes, the last one marked."""
        for at in range(0, max(len(data), 1), chunk):
            last = at + chunk >= len(data)
            self.sock.sendall(p_data(1, 2 if last else 0, data[at:at + chunk]))

    def release(self):
        self.sock.sendall(unit(0x05, bytes(4)))
        kind, _ = self.read_unit()
        assert kind == 0x06, f"no release answer ({kind:#x})"
        self.sock.close()

    def abort(self):
        self.sock.sendall(unit(0x07, bytes(4)))
        self.sock.close()


ITEM, ITEM_END, SEQUENCE_END = (0xFFFE, 0xE000), (0xFFFE, 0xE00D), (0xFFFE, 0xE0DD)
UNDEFINED = 0xFFFFFFFF


def walk(data, at=0, end=None, stop=None):
    """The elements of implicit VR bytes as (group, element, value), those inside
    sequence items after their sequence, and the offset where the walk ended. A
    value of undefined length, or one that begins with an item, is a sequence.
    Ends at `stop` (a delimiter tag, taken) or at `end`."""
    end = len(data) if end is None else end
    found = []
    while at + 8 <= end:
        group, elem, length = struct.unpack("<HHI", data[at:at + 8])
        at += 8
        if (group, elem) == stop:
            return found, at
        if length == UNDEFINED:
            found.append((group, elem, b""))
            at = walk_items(data, at, end, found)
            continue
        value = data[at:at + length]
        found.append((group, elem, value))
        if value[:4] == struct.pack("<HH", *ITEM):
            walk_items(data, at, at + length, found)
        at += length
    return found, at


def walk_items(data, at, end, found):
    while at + 8 <= end:
        group, elem, length = struct.unpack("<HHI", data[at:at + 8])
        at += 8
        if (group, elem) == SEQUENCE_END:
            break
        if (group, elem) != ITEM:
            raise AssertionError(f"unexpected ({group:04x},{elem:04x}) in a sequence")
        if length == UNDEFINED:
            inner, at = walk(data, at, end, stop=ITEM_END)
        else:
            inner, _ = walk(data, at, at + length)
            at += length
        found.extend(inner)
    return at


def find(data, group, elem, last=False):
    """The value of the first (or last) element with this tag in implicit VR
    bytes, walked element by element (a byte search would take a length or a
    value that happens to hold the tag's bytes, e.g. message ID 8 before the data
    set type)."""
    values = [value for g, e, value in walk(data)[0] if (g, e) == (group, elem)]
    if not values:
        return None
    return values[-1] if last else values[0]


def film_box(peer, session):
    ref = sequence(0x2010, 0x0500, element(0x0008, 0x1150, SESSION) + element(0x0008, 0x1155, session))
    status, cmd, answer = peer.request(0x0140, FILM_BOX, data=element(0x2010, 0x0010, b"STANDARD\\1,1") + ref)
    assert status == 0, f"film box N-CREATE status {status:#x}"
    box = find(cmd, 0x0000, 0x1000).rstrip(b"\0")
    image = find(answer, 0x0008, 0x1155, last=True).rstrip(b"\0")
    return box, image


def image_data(position=1):
    image = (element(0x0028, 0x0002, us(1)) + element(0x0028, 0x0004, b"MONOCHROME2") +
             element(0x0028, 0x0010, us(8)) + element(0x0028, 0x0011, us(8)) +
             element(0x0028, 0x0100, us(8)) + element(0x0028, 0x0101, us(8)) +
             element(0x0028, 0x0102, us(7)) + element(0x0028, 0x0103, us(0)) +
             element(0x7FE0, 0x0010, PIXELS))
    return element(0x2020, 0x0010, us(position)) + sequence(0x2020, 0x0110, image)


def session_and_image(peer):
    status, cmd, _ = peer.request(0x0140, SESSION, data=element(0x2000, 0x0030, b"PAPER"))
    assert status == 0, f"session N-CREATE status {status:#x}"
    session = find(cmd, 0x0000, 0x1000).rstrip(b"\0")
    box, image = film_box(peer, session)
    status, _, _ = peer.request(0x0120, IMAGE_BOX, image, image_data(), requested=True)
    assert status == 0, f"image box N-SET status {status:#x}"
    return box


def printed_then_released(peer):
    box = session_and_image(peer)
    status, _, _ = peer.request(0x0130, FILM_BOX, box, requested=True, action=1)
    assert status == 0, f"N-ACTION status {status:#x}"
    peer.release()


def set_then_released(peer):
    session_and_image(peer)
    peer.release()


def set_then_aborted(peer):
    session_and_image(peer)
    peer.abort()


def many_requests(peer):
    # Twenty-four normalised requests on one association, each answered in turn
    # (message IDs 8, 9 and 16 hold the bytes of command tags), then a print job.
    status, cmd, _ = peer.request(0x0140, SESSION, data=element(0x2000, 0x0030, b"PAPER"))
    assert status == 0, f"session N-CREATE status {status:#x}"
    session = find(cmd, 0x0000, 0x1000).rstrip(b"\0")

    def set_session():
        return peer.request(0x0120, SESSION, session, element(0x2000, 0x0010, b"2"), requested=True)

    def get_printer():
        status, cmd, answer = peer.request(0x0110, PRINTER, PRINTER_INSTANCE, requested=True)
        assert find(answer, 0x0008, 0x0070), "printer N-GET answer without its manufacturer"
        return status, cmd, answer

    def second_session():
        return peer.request(0x0140, SESSION, data=element(0x2000, 0x0030, b"PAPER"))

    def film_box_only():
        film_box(peer, session)
        return 0, b"", b""

    rounds = [
        # request, status expected
        (set_session, 0x0000),
        (get_printer, 0x0000),
        (second_session, 0x0111),  # one film session per association
        (film_box_only, 0x0000),
    ]
    for n in range(20):
        act, want = rounds[n % len(rounds)]
        status, _, _ = act()
        assert status == want, f"request {peer.message_id} ({act.__name__}) answered {status:#x}"
    box, image = film_box(peer, session)
    status, _, _ = peer.request(0x0120, IMAGE_BOX, image, image_data(), requested=True)
    assert status == 0, f"image box N-SET status {status:#x}"
    status, _, _ = peer.request(0x0130, FILM_BOX, box, requested=True, action=1)
    assert status == 0, f"N-ACTION status {status:#x}"
    assert peer.message_id == 24, f"{peer.message_id} requests sent"
    peer.release()


def malformed_data_sets(peer):
    # Lengths past the end, a sequence item claiming more than its sequence, an odd
    # tail: each is answered with a processing failure and the association goes on.
    broken = [
        struct.pack("<HHI", 0x2000, 0x0030, 0xFFFFFFF0) + b"PAPER\0",
        struct.pack("<HHI", 0x2010, 0x0500, 12) + struct.pack("<HHI", 0xFFFE, 0xE000, 0x7FFFFFFF) + b"abcd",
        element(0x2000, 0x0030, b"PAPER") + b"\x01\x02\x03",
        # A value of undefined length: read as given, it is copied 4 GB long.
        struct.pack("<HHI", 0x2000, 0x0030, 0xFFFFFFFF) + b"PAPER\0",
        # A sequence of undefined length without its delimiter.
        struct.pack("<HHI", 0x2010, 0x0500, 0xFFFFFFFF) + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF) +
        element(0x0008, 0x1150, SESSION),
        # A waveform data representation longer than the 16 characters kept of it.
        element(0x003A, 0x0103, b"A" * 200),
        *LEAKING,
    ]
    answer_malformed(peer, broken)
    printed_then_released(peer)


def answer_malformed(peer, data_sets):
    """Each data set in an N-CREATE on the peer's association, answered 0x0110."""
    for data in data_sets:
        status, _, _ = peer.request(0x0140, SESSION, data=data)
        assert status == 0x0110, f"malformed data set answered {status:#x}"


# Broken data sets a reader that builds as it goes leaves half-built: an item
# claiming more bytes than its sequence holds, and an item holding 64 KB and then
# an element out of order.
LEAKING = [
    struct.pack("<HHI", 0x2010, 0x0500, 12) + struct.pack("<HHI", 0xFFFE, 0xE000, 0x7FFFFFF0) + b"abcd",
    element(0x2020, 0x0010, us(1)) + sequence(0x2020, 0x0110, element(0x0028, 0x0002, us(1)) +
                                              element(0x7FE0, 0x0010, b"x" * 65536) +
                                              element(0x0008, 0x0001, b"AB")),
]


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for the host")


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return "libasan" in maps.read()


def malformed_repeated(peer):
    # The broken requests above, over and over on one association: each is
    # answered 0x0110 and the host does not grow with them. A sanitized host keeps
    # freed memory aside for a while, so there only the answers (and the leak check
    # at its end) count.
    def send(rounds):
        answer_malformed(peer, LEAKING * rounds)
    pid = peer.host.pid
    send(20)
    before = resident_kb(pid)
    send(200)
    grown = resident_kb(pid) - before
    print(f"     host resident size grew {grown} kB over 400 malformed requests")
    if not sanitized(pid):
        assert grown < 4096, f"host grew {grown} kB over 400 malformed requests"
    printed_then_released(peer)



def oversized_data_set(peer):
    # Past the 128 MB a request may carry: read to its end, answered 0x0110, and
    # the association goes on. Sent in data units of 16 KB.
    data = element(0x2000, 0x0050, b"A" * (129 << 20))
    peer.message_id += 1
    peer.sock.sendall(p_data(1, 3, command(0x0140, SESSION, peer.message_id)))
    peer.send_data(data)
    cmd, _ = peer.read_message()
    status = struct.unpack("<H", find(cmd, 0x0000, 0x0900))[0]
    assert status == 0x0110, f"oversized data set answered {status:#x}"
    printed_then_released(peer)



def explicit_film_box(session, instance_vr=b"UI"):
    """A film box N-CREATE data set in explicit VR; `instance_vr` is the value
    representation of the referenced session's instance UID."""
    reference = explicit(0x0008, 0x1150, b"UI", SESSION) + explicit(0x0008, 0x1155, instance_vr, session)
    sequence = explicit(0x2010, 0x0500, b"SQ", struct.pack("<HHI", 0xFFFE, 0xE000, len(reference)) + reference)
    return explicit(0x2010, 0x0010, b"ST", b"STANDARD\\1,1") + sequence


def film_boxes(port, count, instance_vr):
    """`count` film box N-CREATEs on one explicit VR association; their statuses."""
    peer = Peer(port, EXPLICIT)
    status, cmd, _ = peer.request(0x0140, SESSION, data=explicit(0x2000, 0x0030, b"CS", b"PAPER"))
    assert status == 0, f"session N-CREATE status {status:#x}"
    session = find(cmd, 0x0000, 0x1000).rstrip(b"\0")
    statuses = {peer.request(0x0140, FILM_BOX, data=explicit_film_box(session, instance_vr))[0]
                for _ in range(count)}
    peer.release()
    return statuses


def mistyped_film_boxes(peer):
    # A film box whose referenced session names its instance as LO, not UI: the
    # answer, which carries the reference back, cannot be encoded. Each is
    # answered 0x0110 and the association goes on; 3,000 of them grow the host no
    # more than 3,000 well-formed ones (a sanitized host is checked for leaks at
    # its end instead).
    pid = peer.host.pid
    for vr, want in ((b"UI", 0x0000), (b"LO", 0x0110)):
        statuses = film_boxes(peer.port, 20, vr)
        assert statuses == {want}, f"film boxes of {vr.decode()} answered {statuses}"
    before = resident_kb(pid)
    assert film_boxes(peer.port, 3000, b"UI") == {0}
    well_formed = resident_kb(pid) - before
    before = resident_kb(pid)
    assert film_boxes(peer.port, 3000, b"LO") == {0x0110}
    mistyped = resident_kb(pid) - before
    print(f"     host resident size grew {well_formed} kB over 3,000 well-formed film boxes, "
          f"{mistyped} kB over 3,000 mistyped ones")
    if not sanitized(pid):
        assert mistyped <= well_formed + 512, f"host grew {mistyped} kB over 3,000 mistyped film boxes"
    printed_then_released(peer)



EXPLICIT_BIG = b"1.2.840.10008.1.2.2"
ANSWER_BOUND = 30  # seconds an answer, or an echo on a new association, may take


def echo_answered(port):
    """A C-ECHO from dcmtk's echoscu on a new association, answered within the bound."""
    try:
        return subprocess.run(["echoscu", "-aec", "PRINT", "-to", str(ANSWER_BOUND), "-ta", str(ANSWER_BOUND),
                               "-td", str(ANSWER_BOUND), "127.0.0.1", str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=ANSWER_BOUND + 10).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def session_reference(session, extra=b"", big=False):
    """A Referenced Film Session Sequence of one item in explicit VR, `extra`
    (explicit VR elements) after the item's two UIDs."""
    order = ">" if big else "<"
    reference = (explicit(0x0008, 0x1150, b"UI", SESSION, big) + explicit(0x0008, 0x1155, b"UI", session, big) +
                 extra)
    return explicit(0x2010, 0x0500, b"SQ", struct.pack(order + "HHI", 0xFFFE, 0xE000, len(reference)) + reference,
                    big)


def explicit_format(big=False):
    return explicit(0x2010, 0x0010, b"ST", b"STANDARD\\1,1", big)


def reference_as_un(session):
    """The Referenced Film Session Sequence as UN of a defined length: its item in
    implicit VR, as a node that does not know the tag passes it on."""
    body = element(0x0008, 0x1150, SESSION) + element(0x0008, 0x1155, session)
    return explicit(0x2010, 0x0500, b"UN", struct.pack("<HHI", 0xFFFE, 0xE000, len(body)) + body)


# Request data sets whose binary values are not whole numbers of their unit, or
# whose sequence comes as UN: CTN's reader or writer loops for ever on the first
# (inside the lock every association shares) and crashes on the last. Each is
# answered 0x0110 and the association, the gate and the host go on.
# name, transfer syntax, SOP class, data set made from the session's UID
HOSTILE_REQUESTS = [
    ("film box, a UL of 10 bytes in its session reference", EXPLICIT, FILM_BOX,
     lambda s: explicit_format() + session_reference(s, explicit(0x0028, 0x1011, b"UL", bytes(10)))),
    ("film box, an AT of 6 bytes in its session reference", EXPLICIT, FILM_BOX,
     lambda s: explicit_format() + session_reference(s, explicit(0x0028, 0x0009, b"AT", bytes(6)))),
    ("film box, a UL of 10 bytes in its session reference, big endian", EXPLICIT_BIG, FILM_BOX,
     lambda s: explicit_format(True) + session_reference(s, explicit(0x0028, 0x1011, b"UL", bytes(10), True), True)),
    ("film box, an AT of 6 bytes in its session reference, implicit VR", IMPLICIT, FILM_BOX,
     lambda s: element(0x2010, 0x0010, b"STANDARD\\1,1") +
     sequence(0x2010, 0x0500, element(0x0008, 0x1150, SESSION) + element(0x0008, 0x1155, s) +
              element(0x0028, 0x0009, bytes(6)))),
    ("film session with an AT of 6 bytes", EXPLICIT, SESSION,
     lambda s: explicit(0x0028, 0x0009, b"AT", bytes(6)) + explicit(0x2000, 0x0030, b"CS", b"PAPER")),
    ("film session with an SL of 2 bytes, big endian", EXPLICIT_BIG, SESSION,
     lambda s: explicit(0x0018, 0x6020, b"SL", bytes(2), True) + explicit(0x2000, 0x0030, b"CS", b"PAPER", True)),
    ("film box, its session reference sent as UN", EXPLICIT, FILM_BOX,
     lambda s: explicit_format() + reference_as_un(s)),
]


def hostile_request(transfer, sop_class, make):
    def act(peer):
        hostile = Peer(peer.port, transfer)
        hostile.sock.settimeout(ANSWER_BOUND)
        session = b""
        if sop_class == FILM_BOX:
            big = transfer == EXPLICIT_BIG
            paper = element(0x2000, 0x0030, b"PAPER") if transfer == IMPLICIT else \
                explicit(0x2000, 0x0030, b"CS", b"PAPER", big)
            status, cmd, _ = hostile.request(0x0140, SESSION, data=paper)
            assert status == 0, f"session N-CREATE status {status:#x}"
            session = find(cmd, 0x0000, 0x1000).rstrip(b"\0")
        status, _, _ = hostile.request(0x0140, sop_class, data=make(session))
        assert status == 0x0110, f"answered {status:#x}"
        # The association goes on, another one is answered, and the gate prints.
        status, _, _ = hostile.request(0x0110, PRINTER, PRINTER_INSTANCE, requested=True)
        assert status == 0, f"printer N-GET after it answered {status:#x}"
        hostile.release()
        assert echo_answered(peer.port), f"C-ECHO on a new association not answered within {ANSWER_BOUND} s"
        printed_then_released(peer)
    return act


def image_item(rows=8, columns=8, samples=1, bits=8, pixels=PIXELS, leave_out=()):
    """A preformatted grayscale image (implicit VR), without the tags in `leave_out`."""
    elements = [((0x0028, 0x0002), us(samples)), ((0x0028, 0x0004), b"MONOCHROME2"),
                ((0x0028, 0x0010), us(rows)), ((0x0028, 0x0011), us(columns)),
                ((0x0028, 0x0100), us(bits)), ((0x0028, 0x0101), us(bits)),
                ((0x0028, 0x0102), us(bits - 1)), ((0x0028, 0x0103), us(0)),
                ((0x7FE0, 0x0010), pixels)]
    return b"".join(element(*tag, value) for tag, value in elements if tag not in leave_out)


# Preformatted images that cannot be drawn: answered with a failure status and
# never handed on as a print file; the film box's other image box, set well,
# is printed alone.
# name, the image box's image, status
UNDRAWABLE_IMAGES = [
    ("no rows", image_item(leave_out=[(0x0028, 0x0010)]), 0x0120),
    ("no columns", image_item(leave_out=[(0x0028, 0x0011)]), 0x0120),
    ("no pixel data", image_item(leave_out=[(0x7FE0, 0x0010)]), 0x0120),
    ("rows of 0", image_item(rows=0, pixels=b""), 0x0106),
    ("pixel data two bytes short of 8 x 8", image_item(pixels=PIXELS[:62]), 0x0106),
    ("8 x 8 bytes for 16-bit pixels", image_item(bits=16), 0x0106),
    ("8 x 8 bytes for three samples", image_item(samples=3), 0x0106),
]


def undrawable_images(peer):
    status, cmd, _ = peer.request(0x0140, SESSION, data=element(0x2000, 0x0030, b"PAPER"))
    assert status == 0, f"session N-CREATE status {status:#x}"
    session = find(cmd, 0x0000, 0x1000).rstrip(b"\0")
    for name, image, want in UNDRAWABLE_IMAGES:
        ref = sequence(0x2010, 0x0500, element(0x0008, 0x1150, SESSION) + element(0x0008, 0x1155, session))
        status, cmd, answer = peer.request(0x0140, FILM_BOX, data=element(0x2010, 0x0010, b"STANDARD\\2,1") + ref)
        assert status == 0, f"film box N-CREATE status {status:#x}"
        box = find(cmd, 0x0000, 0x1000).rstrip(b"\0")
        images = [v.rstrip(b"\0") for g, e, v in walk(answer)[0] if (g, e) == (0x0008, 0x1155)][1:]
        assert len(images) == 2, f"{len(images)} image boxes"
        data = element(0x2020, 0x0010, us(1)) + sequence(0x2020, 0x0110, image)
        status, _, _ = peer.request(0x0120, IMAGE_BOX, images[0], data, requested=True)
        assert status == want, f"image with {name} answered {status:#x}, not {want:#x}"
        status, _, _ = peer.request(0x0120, IMAGE_BOX, images[1], image_data(position=2), requested=True)
        assert status == 0, f"image box N-SET status {status:#x}"
        for field, action in ((0x0130, 1), (0x0150, None)):
            status, _, _ = peer.request(field, FILM_BOX, box, requested=True, action=action)
            assert status == 0, f"film box {field:#06x} status {status:#x}"
    peer.release()


CASES = [
    # name, peer, print files, image files left in the working folder
    ("printed film box, released", printed_then_released, 1, 0),
    ("image set but not printed, released", set_then_released, 0, 0),
    ("image set, aborted", set_then_aborted, 0, 0),
    ("two dozen requests on one association, then a print job", many_requests, 1, 0),
    ("malformed data sets, then a print job", malformed_data_sets, 1, 0),
    ("oversized data set, then a print job", oversized_data_set, 1, 0),
    ("malformed data sets repeated, then a print job", malformed_repeated, 1, 0),
    ("film boxes with a mistyped reference, then a print job", mistyped_film_boxes, 1, 0),
    ("images that cannot be drawn beside ones that can", undrawable_images, len(UNDRAWABLE_IMAGES), 0),
    *[(name, hostile_request(transfer, sop_class, make), 1, 0)
      for name, transfer, sop_class, make in HOSTILE_REQUESTS],
]


def run_case(control_host, name, act, want_prints):
    folder = tempfile.mkdtemp(prefix="print_peer_")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    # The host keeps the gate open until the peer is done (it makes `done`), so a
    # slow machine only makes the case slower.
    done = os.path.join(folder, "done")
    script = "\n".join([f'temppath = "{folder}/temp/"', f'imagepath = "{folder}/images/"',
                        f"CreateGate PRINT 127.0.0.1 {port} 1 0", f'waitfile "{done}" 300000', "printtotle",
                        "CloasGate PRINT", "quit", ""])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([control_host, "KELVANE.KelvaneCtrl.1", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=None if os.environ.get("PRINT_PEER_LOG") else subprocess.DEVNULL,
                            env=env, text=True, umask=UMASK)
    proc.stdin.write(script)
    proc.stdin.close()
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(l.rstrip("\n") for l in proc.stdout), daemon=True)
    reader.start()
    problems = []
    try:
        end = time.monotonic() + 60
        peer = None
        while peer is None and time.monotonic() < end:
            try:
                peer = Peer(port)
            except (ConnectionRefusedError, OSError):
                time.sleep(0.05)
        if peer is None:
            problems.append("gate did not open")
        else:
            peer.host, peer.port = proc, port
            act(peer)
    except (AssertionError, EOFError, OSError) as e:
        problems.append(str(e))
    open(done, "w").close()
    try:
        proc.wait(120)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        problems.append("host did not end within 120 s of the peer's end")
    reader.join(5)
    # A host that ends otherwise than by its quit (a crash, or a sanitizer's report
    # in a sanitized build) fails the case even when its answers were right.
    if proc.returncode != 0:
        problems.append(f"host ended with status {proc.returncode}")
    temp = os.path.join(folder, "temp")
    prints = [f for f in os.listdir(temp) if f.endswith(".Print")]
    images = [f for f in os.listdir(temp) if f.endswith(".dcm") or f.startswith(".print")]
    if len(prints) != want_prints:
        problems.append(f"{len(prints)} print files, expected {want_prints}")
    for f in prints:
        with open(os.path.join(temp, f), "rb") as p:
            if PIXELS not in p.read():
                problems.append(f"{f} does not hold the image sent")
        # The mode any new file gets under the host's umask.
        mode = os.stat(os.path.join(temp, f)).st_mode & 0o7777
        if mode != 0o666 & ~UMASK:
            problems.append(f"{f} has mode {mode:o}, not {0o666 & ~UMASK:o}")
    if images:
        problems.append(f"image files left: {images}")
    if f"result printtotle = {want_prints}" not in lines:
        problems.append(f"printtotle: {[l for l in lines if 'printtotle' in l]}")
    print(f"{'ok  ' if not problems else 'FAIL'} {name}" + "".join(f"\n     {p}" for p in problems))
    return not problems


def main():
    control_host, only = sys.argv[1], sys.argv[2:]
    results = [run_case(control_host, name, act, prints) for name, act, prints, _ in CASES
               if not only or any(word in name for word in only)]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
