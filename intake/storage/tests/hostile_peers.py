#!/usr/bin/python3
"""Hostile and broken DICOM peers against a storage gate run by the generic
control host, byte by byte over raw sockets (none of the project's code).

    hostile_peers.py CONTROL_HOST [CASE_PREFIX ...]

Each case gets a host of its own with a gate on a free loopback port, held for it
until the gate is open (gate_host.HeldPort). The host's script opens the gate and
runs its event loop until the case is done (the test makes a file), then reads a
property (a time mark) and closes the gate. The case plays its peer; then an
echoscu and a storescu on other associations must be answered (bound: 30 s each,
generous for a loaded machine; a gate answers them in milliseconds), the host must
still run, and once the case is done CloasGate must return within 30 s of the
mark. Cases that cut a data set off check that the earlier instance of the UID is
left byte for byte, that no record and no success was given. Exit status 0 when
every case passed.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# free_port is here for the other peers' scripts (parallel_store.py, durable_store.py).
from gate_host import HeldPort, free_port, marks, marks_against_records  # noqa: E402,F401

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from dicom_wire import EXPLICIT, IMPLICIT, command_set, element, item, pdv, unit  # noqa: E402
from dicom_wire import APPLICATION_CONTEXT as APP_CONTEXT  # noqa: E402

CT = b"1.2.840.10008.5.1.4.1.1.2"
MR = b"1.2.840.10008.5.1.4.1.1.4"
VERIFICATION = b"1.2.840.10008.1.1"
ANSWER_BOUND = 30.0  # an echo or a store on another association
CLOSE_BOUND = 30.0   # CloasGate once the case is done
CASES_AT_ONCE = 8    # hosts run side by side


# ---- bytes of the upper layer and of DIMSE commands ----------------------

def associate_request(app=APP_CONTEXT, abstract=CT, transfer=IMPLICIT, impl=b"1.2.3.4.5.6.7",
                      version=b"HOSTILE", contexts=None, called=b"STORE", max_length=16384):
    if contexts is None:
        contexts = [item(0x20, bytes([1, 0, 0, 0]) + item(0x30, abstract) + item(0x40, transfer))]
    user = item(0x51, struct.pack(">I", max_length)) + item(0x52, impl) + item(0x55, version)
    body = (struct.pack(">HH", 1, 0) + called.ljust(16) + b"HOSTILE".ljust(16) + bytes(32) +
            item(0x10, app) + b"".join(contexts) + item(0x50, user))
    return unit(0x01, body)


def store_command(instance, sop_class=CT, message_id=7):
    return command_set(element(0, 0x0002, sop_class) + element(0, 0x0100, struct.pack("<H", 1)) +
                       element(0, 0x0110, struct.pack("<H", message_id)) +
                       element(0, 0x0700, struct.pack("<H", 0)) +
                       element(0, 0x0800, struct.pack("<H", 0)) + element(0, 0x1000, instance))


def data_set(instance, name=b"HOSTILE^PEER", extra=b"", sop_class=CT):
    return (element(0x0008, 0x0016, sop_class) + element(0x0008, 0x0018, instance) +
            element(0x0010, 0x0010, name) + extra)


def explicit_element(group, elem, vr, value, length=None):
    """An explicit VR little endian element; `length` overrides the value's own."""
    if len(value) % 2:
        value += b"\0"
    length = len(value) if length is None else length
    if vr in (b"OB", b"OW", b"OF", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, length) + value
    return struct.pack("<HH2sH", group, elem, vr, length) + value


RELEASE_RQ = unit(0x05, bytes(4))
ABORT = unit(0x07, bytes(4))


class Peer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def read_unit(self, timeout=30.0):
        """(type, body) of the next unit, or None on time-out or close."""
        self.sock.settimeout(timeout)
        try:
            head = self._exactly(6)
            if head is None:
                return None
            length = struct.unpack(">I", head[2:6])[0]
            body = self._exactly(length)
            return None if body is None else (head[0], body)
        except OSError:
            return None

    def _exactly(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(min(size - len(data), 1 << 20))
            if not chunk:
                return None
            data += chunk
        return data

    def associate(self, **kw):
        self.send(associate_request(**kw))
        answer = self.read_unit()
        return answer is not None and answer[0] == 0x02

    def status(self, timeout=30.0):
        """The status of the next DIMSE answer, or None."""
        answer = self.read_unit(timeout)
        if answer is None or answer[0] != 0x04:
            return None
        data = answer[1][6:]
        at = 0
        while at + 8 <= len(data):
            group, elem, length = struct.unpack("<HHI", data[at:at + 8])
            if (group, elem) == (0, 0x0900):
                return struct.unpack("<H", data[at + 8:at + 10])[0]
            at += 8 + length
        return None

    def closed_within(self, timeout):
        end = time.monotonic() + timeout
        try:
            while time.monotonic() < end:
                self.sock.settimeout(max(0.05, end - time.monotonic()))
                if not self.sock.recv(65536):
                    return True
        except socket.timeout:
            return False
        except OSError:
            return True
        return False

    def close(self):
        self.sock.close()


# ---- the host and the well-behaved peers ---------------------------------

class Host:
    def __init__(self, control_host, folder, port):
        self.folder, self.port = folder, port
        self.done = os.path.join(folder, "case.done")
        script = "\n".join([
            f'temppath = "{folder}/temp/"', f'imagepath = "{folder}/images/"',
            f"CreateGate STORE 127.0.0.1 {port} 1 0", f'waitfile "{self.done}" 600000',
            "filetotle", "CloasGate STORE", "quit", ""])
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.proc = subprocess.Popen([control_host, "KELVANE.KelvaneCtrl.1", "-"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, text=True)
        self.proc.stdin.write(script)
        self.proc.stdin.close()
        self.lines = []
        self.times = {}
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
            for key in ("result CreateGate", "result filetotle", "result CloasGate"):
                if line.startswith(key):
                    self.times[key] = time.monotonic()

    def wait_open(self):
        end = time.monotonic() + 120
        while time.monotonic() < end and "result CreateGate" not in self.times:
            time.sleep(0.02)
        return any(l == "result CreateGate = True" for l in self.lines)

    def finish(self):
        open(self.done, "w").close()
        try:
            self.proc.wait(120)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        # The host's last lines may still wait in the pipe for a reader a loaded
        # machine has not run yet.
        self.reader.join(60)

    def records(self):
        new = os.path.join(self.folder, "temp", "new")
        return sorted(f for f in os.listdir(new) if f.endswith(".dat")) if os.path.isdir(new) else []


def run_tool(args, bound=ANSWER_BOUND):
    start = time.monotonic()
    try:
        rc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=bound).returncode
    except subprocess.TimeoutExpired:
        return False, bound
    return rc == 0, time.monotonic() - start


def make_ct_file(path, instance, rows=16, columns=16):
    """An implicit VR CT file with meta information (pydicom writes it)."""
    from pydicom.dataset import FileDataset, FileMetaDataset
    from pydicom.uid import ImplicitVRLittleEndian
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT.decode()
    meta.MediaStorageSOPInstanceUID = instance
    meta.TransferSyntaxUID = ImplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID, ds.SOPInstanceUID = CT.decode(), instance
    ds.PatientName, ds.PatientID, ds.Modality = "CHECK^PEER", "CHECK", "CT"
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = (bytes(range(256)) * (rows * columns // 128))[:rows * columns * 2]
    ds.is_little_endian, ds.is_implicit_VR = True, True
    ds.save_as(path, write_like_original=False)


# ---- the cases -------------------------------------------------------------
# Each takes the port and a context dict and returns a list of failure texts.

def released_expecting_stored(peer, ctx, uid, body, status):
    """Releases the association; the instance must then be stored byte for byte,
    with one record, after a success answer."""
    peer.send(RELEASE_RQ)
    peer.read_unit()
    peer.close()
    ctx["expect_file"] = ("CT/" + uid.decode(), body)
    ctx["expect_records"] = 1
    return [] if status == 0 else [f"status {status}, expected 0x0000"]


def expect_refused(request):
    def case(port, ctx):
        peer = Peer(port)
        peer.send(request)
        answer = peer.read_unit(30.0)
        peer.close()
        if answer is None or answer[0] not in (0x03, 0x07):
            return [f"answer {answer[0] if answer else None}, expected A-ASSOCIATE-RJ or A-ABORT"]
        return []
    return case


def bad_presentation_sub_item():
    ctx = bytes([1, 0, 0, 0]) + bytes([0x30, 0]) + struct.pack(">H", 0x0400) + CT
    return associate_request(contexts=[item(0x20, ctx)])


def short_body():
    body = struct.pack(">HH", 1, 0) + b"STORE".ljust(16) + b"HOSTILE".ljust(10)
    return unit(0x01, body)


def app_context_claiming_fff0():
    req = bytearray(associate_request())
    at = 6 + 68
    req[at + 2:at + 4] = struct.pack(">H", 0xFFF0)
    return bytes(req)


def close_inside_data_set(port, ctx):
    peer = Peer(port)
    if not peer.associate():
        return ["not accepted"]
    peer.send(unit(0x04, pdv(1, 3, store_command(b"1.2.3.99.1"))))
    whole = unit(0x04, pdv(1, 2, data_set(b"1.2.3.99.1", extra=element(0x7FE0, 0x10, bytes(4000)))))
    peer.send(whole[:len(whole) // 2])
    peer.close()
    return []


def store_on_unaccepted_context(port, ctx):
    peer = Peer(port)
    if not peer.associate():
        return ["not accepted"]
    peer.send(unit(0x04, pdv(3, 3, store_command(b"1.2.3.99.2"))))
    peer.send(unit(0x04, pdv(3, 2, data_set(b"1.2.3.99.2"))))
    peer.close()
    return []


def long_uid_then_close(port, ctx):
    peer = Peer(port)
    if not peer.associate():
        return ["not accepted"]
    uid = b"1." + b"2" * 64
    peer.send(unit(0x04, pdv(1, 3, store_command(uid))))
    peer.send(unit(0x04, pdv(1, 2, data_set(uid))))
    peer.close()
    return []


def unit_over_announced_maximum(port, ctx):
    peer = Peer(port)
    if not peer.associate():
        return ["not accepted"]
    peer.send(unit(0x04, pdv(1, 3, store_command(b"1.2.3.99.3"))))
    big = unit(0x04, pdv(1, 2, bytes(1 << 20)))
    threading.Thread(target=peer.send, args=(big,), daemon=True).start()
    answer = peer.read_unit(30.0)
    failures = [] if answer is not None and answer[0] == 0x07 else [
        f"answer {answer[0] if answer else None} to a 1 MB unit, expected A-ABORT"]
    peer.close()
    return failures


def command_over_cap(port, ctx):
    """Command fragments without end, 128 KB at a time, past 64 MB; then the peer
    stays silent with the connection open while the checks run."""
    peer = Peer(port)
    if not peer.associate():
        return ["not accepted"]
    chunk = unit(0x04, pdv(1, 1, bytes(131072 - 6)))
    def flood():
        for _ in range(520):
            if not peer.send(chunk):
                break
    t = threading.Thread(target=flood, daemon=True)
    t.start()
    t.join(10)
    ctx["after_checks"] = lambda: peer.close()
    return []


def cut_data_set(ending):
    def case(port, ctx):
        uid = b"1.2.3.99.4"
        first = Peer(port)
        if not first.associate():
            return ["not accepted"]
        first.send(unit(0x04, pdv(1, 3, store_command(uid))))
        good = data_set(uid, b"FIRST^COMPLETE")
        first.send(unit(0x04, pdv(1, 2, good)))
        status = first.status()
        first.send(RELEASE_RQ)
        first.read_unit()
        first.close()
        if status != 0:
            return [f"complete instance answered {status}"]
        ctx["expect_file"] = ("CT/" + uid.decode(), good)
        ctx["expect_records"] = 1
        second = Peer(port)
        if not second.associate():
            return ["second not accepted"]
        second.send(unit(0x04, pdv(1, 3, store_command(uid))))
        # The first part of the new data set, not the last fragment.
        second.send(unit(0x04, pdv(1, 0, data_set(uid, b"SECOND^CUT^OFF"))))
        failures = []
        if ending == "abort":
            second.send(ABORT)
        elif ending == "release":
            second.send(RELEASE_RQ)
        answer = second.read_unit(1.0) if ending != "close" else None
        if answer is not None and answer[0] == 0x04:
            failures.append(f"a DIMSE answer (status {second.status(0.01)}) to a cut data set")
        second.close()
        return failures
    return case


def storescu_killed_mid_transfer(port, ctx):
    """storescu sends a 64 MB image and is killed (-9) once the gate has begun
    writing it."""
    uid = "1.2.3.99.6"
    big = os.path.join(ctx["folder"], "big.dcm")
    make_ct_file(big, uid, 4096, 8192)
    sender = subprocess.Popen(["storescu", "-aec", "STORE", "127.0.0.1", str(port), big],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = os.path.join(ctx["folder"], "images", "CT")
    end = time.monotonic() + 10
    begun = False
    while time.monotonic() < end and not begun and sender.poll() is None:
        begun = os.path.isdir(folder) and any(uid in f and f != uid for f in os.listdir(folder))
        time.sleep(0.002)
    sender.kill()
    sender.wait()
    os.remove(big)
    if not begun:
        return ["the transfer ended before it could be cut off"]
    return [] if not os.path.exists(os.path.join(folder, uid)) else ["the cut-off image was stored"]


def command_and_data_set_in_one_unit(port, ctx):
    uid = b"1.2.3.99.5"
    peer = Peer(port)
    if not peer.associate():
        return ["not accepted"]
    body = data_set(uid, b"ONE^UNIT")
    peer.send(unit(0x04, pdv(1, 3, store_command(uid)) + pdv(1, 2, body)))
    status = peer.status()
    return released_expecting_stored(peer, ctx, uid, body, status)


def command_length_undefined(tag):
    """A C-STORE command set in one P-DATA unit with the length of one element
    set to 0xFFFFFFFF: the association is aborted before the command is read."""
    def case(port, ctx):
        command = bytearray(store_command(b"1.2.3.99.7"))
        at = 0
        while struct.unpack("<HH", command[at:at + 4]) != tag:
            at += 8 + struct.unpack("<I", command[at + 4:at + 8])[0]
        command[at + 4:at + 8] = struct.pack("<I", 0xFFFFFFFF)
        peer = Peer(port)
        if not peer.associate():
            return ["not accepted"]
        peer.send(unit(0x04, pdv(1, 3, bytes(command))))
        answer = peer.read_unit(5.0)
        peer.close()
        if answer is None or answer[0] != 0x07:
            return [f"answer {answer[0] if answer else None}, expected A-ABORT"]
        return []
    return case


def nested_sequences(depth):
    """A data set whose referenced image sequences nest `depth` deep (items and
    sequences of undefined length), after its UIDs."""
    opening = struct.pack("<HHI", 0x0008, 0x1140, 0xFFFFFFFF) + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF)
    closing = struct.pack("<HHI", 0xFFFE, 0xE00D, 0) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    return opening * depth + closing * depth


def store_refused(expected, command_uid, body, command_class=CT, abstract=CT, transfer=IMPLICIT, named=()):
    """A C-STORE the gate must refuse with the failure status `expected` (as
    dcmtk's storescp answers it) and store nothing for: no file under the
    command's UID nor under any UID in `named`, no record. The data set goes in
    units of 16,000 bytes."""
    def case(port, ctx):
        peer = Peer(port)
        if not peer.associate(abstract=abstract, transfer=transfer):
            return ["not accepted"]
        peer.send(unit(0x04, pdv(1, 3, store_command(command_uid, sop_class=command_class))))
        for at in range(0, max(len(body), 1), 16000):
            last = at + 16000 >= len(body)
            peer.send(unit(0x04, pdv(1, 2 if last else 0, body[at:at + 16000])))
        status = peer.status(30.0)
        peer.send(RELEASE_RQ)
        peer.read_unit()
        peer.close()
        failures = [] if status == expected else [
            f"status {status if status is None else hex(status)}, expected {expected:#06x}"]
        uids = {command_uid.decode(), *(u.decode() for u in named)}
        stored = [os.path.join(root, f) for root, _, files in os.walk(os.path.join(ctx["folder"], "images"))
                  for f in files if any(u in f for u in uids)]
        if stored:
            failures.append(f"stored: {stored}")
        return failures
    return case


def unterminated_sequence(explicit):
    """A referenced image sequence of undefined length whose item (of undefined
    length) holds one UID; neither delimiter ever comes."""
    undefined = 0xFFFFFFFF
    if explicit:
        return (struct.pack("<HH2sHI", 0x0008, 0x1140, b"SQ", 0, undefined) +
                struct.pack("<HHI", 0xFFFE, 0xE000, undefined) + explicit_element(0x0008, 0x1150, b"UI", CT))
    return (struct.pack("<HHI", 0x0008, 0x1140, undefined) + struct.pack("<HHI", 0xFFFE, 0xE000, undefined) +
            element(0x0008, 0x1150, CT))


def explicit_data_set(instance, extra=b""):
    return (explicit_element(0x0008, 0x0016, b"UI", CT) + explicit_element(0x0008, 0x0018, b"UI", instance) +
            extra + explicit_element(0x0010, 0x0010, b"PN", b"EXPLICIT^PEER"))


def short_pixel_data(instance):
    """A 16 x 16 CT image of 16 bits whose pixel data hold 100 bytes, not 512."""
    us = lambda v: struct.pack("<H", v)  # noqa: E731
    return data_set(instance, b"SHORT^PIXELS", element(0x0028, 0x0010, us(16)) + element(0x0028, 0x0011, us(16)) +
                    element(0x0028, 0x0100, us(16)) + element(0x7FE0, 0x0010, bytes(100)))


# A DICOM gate keeps a data set up to this many bytes in memory as it writes it
# and judges it there (an implicit VR data set has no meta information before
# it); a longer one is judged from its file.
KEPT_BOUND = 64 << 20


def image_of_length(instance, total, short):
    """A CT data set of exactly `total` bytes (even) whose pixel data fill what
    its other elements leave, 4096 columns wide; `short`: its rows need one row
    more than the pixel data hold."""
    us = lambda v: struct.pack("<H", v)  # noqa: E731
    columns = 4096
    head = data_set(instance, b"AT^THE^BOUND")
    head += element(0x0028, 0x0010, us(0)) + element(0x0028, 0x0011, us(columns)) + element(0x0028, 0x0100, us(16))
    pixels = total - len(head) - 8
    rows = pixels // (columns * 2) + (1 if short else 0)
    head = head.replace(element(0x0028, 0x0010, us(0)), element(0x0028, 0x0010, us(rows)))
    body = head + struct.pack("<HHI", 0x7FE0, 0x0010, pixels) + bytes(range(256)) * (pixels // 256) + bytes(pixels % 256)
    assert len(body) == total
    return body


def at_the_kept_bound(total, short):
    """An image of `total` bytes, just within or just past what the gate keeps in
    memory: judged alike either side, stored byte for byte when whole, refused
    with 0xC000 when its pixel data are short."""
    def case(port, ctx):
        uid = f"1.2.3.99.{30 + total - KEPT_BOUND}{1 if short else 0}".encode()
        body = image_of_length(uid, total, short)
        peer = Peer(port)
        if not peer.associate():
            return ["not accepted"]
        peer.send(unit(0x04, pdv(1, 3, store_command(uid))))
        step = 65000
        for at in range(0, len(body), step):
            last = at + step >= len(body)
            peer.send(unit(0x04, pdv(1, 2 if last else 0, body[at:at + step])))
        status = peer.status(120.0)
        if not short:
            return released_expecting_stored(peer, ctx, uid, body, status)
        peer.send(RELEASE_RQ)
        peer.read_unit()
        peer.close()
        return [] if status == 0xC000 else [f"status {status if status is None else hex(status)}, expected 0xc000"]
    return case


CASES = [
    ("associate-app-context-fff0", expect_refused(app_context_claiming_fff0())),
    ("associate-bad-sub-item-length", expect_refused(bad_presentation_sub_item())),
    ("associate-short-body", expect_refused(short_body())),
    ("associate-no-presentation-context", expect_refused(associate_request(contexts=[]))),
    ("associate-long-app-context", expect_refused(associate_request(app=b"1." + b"3" * 198))),
    ("associate-long-abstract", expect_refused(associate_request(abstract=b"1." + b"4" * 198))),
    ("associate-long-transfer", expect_refused(associate_request(transfer=b"1." + b"5" * 198))),
    ("associate-long-implementation", expect_refused(associate_request(impl=b"1." + b"6" * 198))),
    ("associate-long-version", expect_refused(associate_request(version=b"V" * 100))),
    ("associate-max-length-1", expect_refused(associate_request(max_length=1))),
    ("associate-max-length-6", expect_refused(associate_request(max_length=6))),
    ("close-inside-data-set", close_inside_data_set),
    ("store-on-unaccepted-context", store_on_unaccepted_context),
    ("long-uid-then-close", long_uid_then_close),
    ("unit-over-maximum", unit_over_announced_maximum),
    ("command-over-cap", command_over_cap),
    ("cut-data-set-abort", cut_data_set("abort")),
    ("cut-data-set-release", cut_data_set("release")),
    ("cut-data-set-close", cut_data_set("close")),
    ("storescu-killed-mid-transfer", storescu_killed_mid_transfer),
    ("command-and-data-set-in-one-unit", command_and_data_set_in_one_unit),
    ("command-length-undefined-group-length", command_length_undefined((0, 0x0000))),
    ("command-length-undefined-sop-class", command_length_undefined((0, 0x0002))),
    ("command-length-undefined-command-field", command_length_undefined((0, 0x0100))),
    ("command-length-undefined-message-id", command_length_undefined((0, 0x0110))),
    ("command-length-undefined-data-set-type", command_length_undefined((0, 0x0800))),
    # Objects the system's readers refuse, or that are not what the request names.
    ("deeply-nested-store", store_refused(0xC000, b"1.2.3.99.8",
                                          data_set(b"1.2.3.99.8", b"NESTED^DEEP") + nested_sequences(50000))),
    ("unterminated-sequence", store_refused(0xC000, b"1.2.3.99.9",
                                            data_set(b"1.2.3.99.9", b"OPEN^SEQUENCE") + unterminated_sequence(False))),
    ("unterminated-sequence-explicit", store_refused(
        0xC000, b"1.2.3.99.10", explicit_data_set(b"1.2.3.99.10", unterminated_sequence(True)), transfer=EXPLICIT)),
    ("short-pixel-data", store_refused(0xC000, b"1.2.3.99.11", short_pixel_data(b"1.2.3.99.11"))),
    ("instance-other-than-named", store_refused(0xA900, b"1.2.3.99.12", data_set(b"1.2.3.99.13"),
                                                named=[b"1.2.3.99.13"])),
    ("class-other-than-context", store_refused(0xA900, b"1.2.3.99.14", data_set(b"1.2.3.99.14", sop_class=MR),
                                               command_class=MR)),
    ("data-set-class-other-than-named", store_refused(0xA900, b"1.2.3.99.15",
                                                      data_set(b"1.2.3.99.15", sop_class=MR))),
    ("data-set-without-its-uids", store_refused(0xC000, b"1.2.3.99.16", element(0x0010, 0x0010, b"NO^UIDS"))),
    # Either side of the data set length the gate keeps in memory to judge.
    ("kept-bound-whole-within", at_the_kept_bound(KEPT_BOUND, short=False)),
    ("kept-bound-whole-past", at_the_kept_bound(KEPT_BOUND + 2, short=False)),
    ("kept-bound-short-within", at_the_kept_bound(KEPT_BOUND, short=True)),
    ("kept-bound-short-past", at_the_kept_bound(KEPT_BOUND + 2, short=True)),
]


def run_case(control_host, name, case, work):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    check_file = os.path.join(folder, "check.dcm")
    make_ct_file(check_file, "1.2.3.98." + str(abs(hash(name)) % 100000))
    held = HeldPort()
    port = held.port
    host = Host(control_host, folder, port)
    failures = []
    ctx = {"folder": folder}
    try:
        opened = host.wait_open()
    finally:
        held.release()
    if not opened:
        host.finish()
        return name, ["the gate did not open"], {}
    try:
        failures += case(port, ctx)
    except Exception as e:  # a peer that cannot even play its part
        failures.append(f"peer failed: {e!r}")
    times = {}
    ok, times["echo"] = run_tool(["echoscu", "-aec", "STORE", "-to", "30", "127.0.0.1", str(port)])
    if not ok:
        failures.append(f"echoscu not answered within {ANSWER_BOUND} s")
    ok, times["store"] = run_tool(["storescu", "-aec", "STORE", "-to", "30", "127.0.0.1", str(port),
                                   check_file])
    if not ok:
        failures.append(f"storescu not answered within {ANSWER_BOUND} s")
    if host.proc.poll() is not None:
        failures.append(f"host ended (status {host.proc.returncode})")
    if "after_checks" in ctx:
        ctx["after_checks"]()
    host.finish()
    mark, closed = host.times.get("result filetotle"), host.times.get("result CloasGate")
    if mark is None or closed is None:
        failures.append("CloasGate never returned; the host's last lines: " + " | ".join(host.lines[-6:]))
    else:
        times["CloasGate"] = closed - mark
        if closed - mark > CLOSE_BOUND:
            failures.append(f"CloasGate took {closed - mark:.1f} s")
        elif "result CloasGate = True" not in host.lines:
            failures.append("CloasGate answered FALSE")
    if host.proc.returncode != 0:
        failures.append(f"host exit status {host.proc.returncode}")
    expected_records = ctx.get("expect_records", 0) + 1  # + the storescu check
    if len(host.records()) != expected_records:
        failures.append(f"{len(host.records())} records, expected {expected_records}")
    if "expect_file" in ctx:
        relative, content = ctx["expect_file"]
        path = os.path.join(folder, "images", relative)
        if not os.path.exists(path) or open(path, "rb").read() != content:
            failures.append(f"{relative} is not the complete instance byte for byte")
    marked = {os.path.basename(m) for m in marks(folder)}  # the marks of the records waiting, checked below
    leftovers = [f for f in os.listdir(os.path.join(folder, "images", "CT"))
                 if not f.startswith("1.2.3.9") and f not in marked] \
        if os.path.isdir(os.path.join(folder, "images", "CT")) else []
    if leftovers:
        failures.append(f"partial files left: {leftovers}")
    failures += marks_against_records(folder)
    return name, failures, times


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    control_host, prefixes = sys.argv[1], sys.argv[2:]
    cases = [(n, c) for n, c in CASES if not prefixes or any(n.startswith(p) for p in prefixes)]
    work = tempfile.mkdtemp(prefix="hostile-peers-")
    try:
        with ThreadPoolExecutor(max_workers=min(len(cases), CASES_AT_ONCE)) as pool:
            results = list(pool.map(lambda nc: run_case(control_host, nc[0], nc[1], work), cases))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failed = 0
    for name, failures, times in results:
        took = ", ".join(f"{k} {v:.2f} s" for k, v in times.items())
        print(("FAIL " if failures else "ok   ") + name + f" ({took})" +
              ("" if not failures else ": " + "; ".join(failures)))
        failed += bool(failures)
    print(f"{len(results) - failed} of {len(results)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
