#!/usr/bin/python3
"""The plain TCP file gate with real processes, against senders cut off at any
byte and receivers killed mid-file: a control host runs the storage control with
a plain TCP gate; raw sockets send files cut off at every element boundary and
inside elements; the receiving host is killed while a file comes in and started
again on the same folders; a receiving host whose folder syncs fail (strace)
answers 2; a second control host runs the send control and sends the file
again. Every file must end either stored whole exactly once (one record) or
reported failed to its sender; a stored file keeps a mark (a second name that
carries its record) until the host takes the record, and nothing else.

    tcp_gate_crash.py CONTROL_HOST
"""
import glob
import io
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib

import pydicom
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import data_element_generator

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gate_host import (DEADLINE, FILE_MODE, TAKING_STEPS, GateHost, free_port, host_environment,  # noqa: E402
                       marks, marks_against_records, mode_of, not_reserved, report, taking_killed, wait_until)

CT_CLASS = "1.2.840.10008.5.1.4.1.1.2"
DX_CLASS = "1.2.840.10008.5.1.4.1.1.1.1"  # digital X-ray, for presentation
SC_CLASS = "1.2.840.10008.5.1.4.1.1.7"
PYDICOM_FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
CT_FILE = os.path.join(PYDICOM_FILES, "CT_small.dcm")
DEFLATED_FILE = os.path.join(PYDICOM_FILES, "image_dfl.dcm")  # a deflated secondary capture
FOLDERS = {CT_CLASS: "CT", SC_CLASS: "SC", DX_CLASS: "."}  # the modality table has no DX row
SKIPPED = 77


class Receiver(GateHost):
    """A control host running the storage control with a plain TCP gate."""

    def __init__(self, control_host, folder, prefix=(), carrying=True):
        """carrying: whether the files stored here carry their records (else
        there is no mark)."""
        self.carrying = carrying
        os.makedirs(os.path.join(folder, "temp", "new"), exist_ok=True)
        super().__init__(control_host, folder, "TCPGATE 127.0.0.1 {port} 0 0", ["wait 600000"], prefix)

    def records(self, uid):
        """Record files the control wrote for an instance."""
        found = []
        for path in glob.glob(os.path.join(self.folder, "temp", "new", "*.dat")):
            data = open(path, "rb").read()
            if data[128:256].split(b"\0")[0].decode() == uid:
                found.append(path)
        return found

    def target(self, uid, sop_class=CT_CLASS):
        return os.path.normpath(os.path.join(self.folder, "images", FOLDERS[sop_class], uid))

    def stored_once(self, uid, data):
        """What is wrong with `uid` stored: the file whole, one record."""
        failures = []
        if not os.path.exists(self.target(uid)) or open(self.target(uid), "rb").read() != data:
            failures.append("the file is not stored whole")
        if len(self.records(uid)) != 1:
            failures.append(f"{len(self.records(uid))} records")
        return failures

    def receiving_files(self):
        """Hidden files beside targets, and pending records but the record files
        made ahead (gate_host.not_reserved); marks only where they do not stand
        for the records waiting (gate_host.marks)."""
        found = (glob.glob(os.path.join(self.folder, "images", "*", ".*")) +
                 glob.glob(os.path.join(self.folder, "images", ".*")) +
                 glob.glob(os.path.join(self.folder, "temp", "new", ".*")))
        return (not_reserved(set(found) - set(marks(self.folder)), self.folder) +
                marks_against_records(self.folder, self.carrying))

    def read_everything(self, sender):
        """True once the host's socket of this connection has no unread byte."""
        local = sender.getsockname()[1]
        for line in open("/proc/net/tcp").read().splitlines()[1:]:
            fields = line.split()
            here, there, queues = fields[1], fields[2], fields[4]
            if int(here.split(":")[1], 16) == self.port and int(there.split(":")[1], 16) == local:
                return int(queues.split(":")[1], 16) == 0
        return False


def field(text):
    data = text.encode("latin-1")
    return data + b"\0" * (128 - len(data))


def header(uid, sop_class=CT_CLASS):
    return field("CT01") + field(uid) + field(sop_class)


def answer(sock):
    """What a sender hears after its last byte: 'reply N', 'none' (closed) or 'reset'."""
    sock.settimeout(DEADLINE)
    try:
        data = sock.recv(16)
    except ConnectionResetError:
        return "reset"
    return "reply %d" % data[0] if data else "none"


def raw_send(port, head, body):
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as s:
        try:
            s.sendall(head + body)
            s.shutdown(socket.SHUT_WR)
        except (BrokenPipeError, ConnectionResetError):
            return "reset"
        return answer(s)


def send_control(control_host, port, uid, path):
    """Sends one file with the send control in plain TCP mode; its SendError code."""
    script = "\n".join([f"CreateGate BACKUPGATE REPORTS {port} 127.0.0.1", "hd := GetGate 0",
                        f'SetInfo $hd 0 "{CT_CLASS}"', f'SetInfo $hd 1 "{uid}"', f'SetInfo $hd 4 "{path}"',
                        "SendBegin $hd", f"waitfor SendError 1 {DEADLINE * 1000}", "quit", ""])
    out = subprocess.run([control_host, "KELVANE.SendImageCtrl.1", "-"], input=script, capture_output=True,
                         text=True, env=host_environment(), timeout=DEADLINE * 2).stdout
    codes = [line.split()[-1] for line in out.splitlines() if line.startswith("event SendError")]
    if len(codes) != 1:
        raise AssertionError("the send control reported %r:\n%s" % (codes, out))
    return int(codes[0])


def meta_end_of(part10):
    return 132 + 12 + int.from_bytes(part10[140:144], "little")


def dx_file():
    """The sample CT's data set as a digital X-ray (a class the gate once did not
    judge), as a DICOM file in explicit VR little endian."""
    ds = pydicom.dcmread(CT_FILE)
    ds.is_implicit_VR, ds.is_little_endian = False, True
    ds.file_meta.TransferSyntaxUID = pydicom.uid.ExplicitVRLittleEndian
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = DX_CLASS
    ds.Modality = "DX"
    out = DicomBytesIO()
    ds.save_as(out, write_like_original=False)
    return out.getvalue()


def test_files(work):
    """The sample CT as a DICOM file and in the system's own bare implicit VR form,
    and as a digital X-ray, each with the offsets where its top-level elements end
    and where its pixel data end (a trailing padding element follows them), and
    its class."""
    part10 = open(CT_FILE, "rb").read()
    ds = pydicom.dcmread(CT_FILE)
    bare = DicomBytesIO()
    bare.is_little_endian, bare.is_implicit_VR = True, True
    pydicom.filewriter.write_dataset(bare, ds)
    bare = bare.getvalue()
    dx = dx_file()
    files = []
    for name, data, start, implicit, sop_class in (("part10", part10, meta_end_of(part10), False, CT_CLASS),
                                                   ("bare", bare, 0, True, CT_CLASS),
                                                   ("dx", dx, meta_end_of(dx), False, DX_CLASS)):
        ends = [start] if start else []
        pixel_end = None
        for element in data_element_generator(io.BytesIO(data[start:]), implicit, True):
            ends.append(start + element.value_tell + element.length)
            if element.tag == 0x7FE00010:
                pixel_end = ends[-1]
        path = os.path.join(work, name)
        open(path, "wb").write(data)
        files.append((name, data, path, ends, pixel_end, sop_class))
    return files


def check_cuts(host, failures, name, data, ends, pixel_end, seq, sop_class):
    """Every copy cut before the end of its pixel data is answered 2 and leaves
    nothing; one cut after them (only the trailing padding element missing) holds
    the whole image and is stored once, as the whole file is."""
    pixel_start = ends[ends.index(pixel_end) - 1]
    cuts = set(ends[:-1]) | {0, 1, 100, 128, pixel_start + 1, pixel_start + 9, pixel_end - 1, len(data) - 1}
    for cut in sorted(cuts):
        uid = f"9.1.{seq}.{cut}"
        heard = raw_send(host.port, header(uid, sop_class), data[:cut])
        complete = cut in ends and cut >= pixel_end
        if heard != ("none" if complete else "reply 2"):
            failures.append(f"{name} cut at {cut} of {len(data)}: the sender heard {heard}")
        stored = os.path.exists(host.target(uid, sop_class)), len(host.records(uid))
        if stored != ((True, 1) if complete else (False, 0)):
            failures.append(f"{name} cut at {cut}: stored {stored}")
    uid = f"9.1.{seq}.0"
    if raw_send(host.port, header(uid, sop_class), data) != "none":
        failures.append(f"{name} whole: not taken")
    elif open(host.target(uid, sop_class), "rb").read() != data or len(host.records(uid)) != 1:
        failures.append(f"{name} whole: not stored byte for byte with one record")
    # A header cut short names nothing.
    if raw_send(host.port, header("9.1.%d.1" % seq)[:200], b"") not in ("none", "reset"):
        failures.append(f"{name}: a short header was answered")
    if host.receiving_files():
        failures.append(f"{name}: receiving files left behind: {host.receiving_files()}")


def deflate(data_set):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)  # raw deflate, as the transfer syntax has it
    return packer.compress(data_set) + packer.flush()


def check_deflated_cuts(host, failures):
    """A deflated file cut anywhere after its meta information, or whose inflated
    data set stops between two elements before its pixel data, is answered 2 and
    leaves nothing; the whole file is stored once."""
    data = open(DEFLATED_FILE, "rb").read()
    meta_end = meta_end_of(data)
    unpacker = zlib.decompressobj(-15)
    inflated = unpacker.decompress(data[meta_end:])
    stream_end = len(data) - len(unpacker.unused_data)  # the sample has a checksum after its stream
    pixel_at = inflated.rfind(b"\xe0\x7f\x10\x00OB")
    if pixel_at < 0:
        failures.append("deflated: no pixel data found in the sample")
        return
    copies = [(f"cut at {cut} of {len(data)}", data[:cut])
              for cut in sorted({meta_end, meta_end + 1, meta_end + 2, meta_end + 100, (meta_end + stream_end) // 2,
                                 stream_end - 2, stream_end - 1})]
    copies.append(("whose data set ends before its pixel data", data[:meta_end] + deflate(inflated[:pixel_at])))
    for n, (what, copy) in enumerate(copies, 1):
        uid = f"9.6.{n}"
        heard = raw_send(host.port, header(uid, SC_CLASS), copy)
        if heard != "reply 2":
            failures.append(f"deflated {what}: the sender heard {heard}")
        stored = os.path.exists(host.target(uid, SC_CLASS)), len(host.records(uid))
        if stored != (False, 0):
            failures.append(f"deflated {what}: stored {stored}")
    uid = "9.6.0"
    heard = raw_send(host.port, header(uid, SC_CLASS), data)
    if heard != "none":
        failures.append(f"deflated whole: the sender heard {heard}")
    elif open(host.target(uid, SC_CLASS), "rb").read() != data or len(host.records(uid)) != 1:
        failures.append("deflated whole: not stored byte for byte with one record")


def restart_and_resend(control_host, folder, failures, what, uid, path, data):
    """After a killed receiver: nothing at the target, leftovers cleaned by the
    next start, the send control's resend stored whole once, a third send refused."""
    host = Receiver(control_host, folder)
    try:
        if os.path.exists(host.target(uid)):
            failures.append(f"{what}: a file is at the target after the kill")
        if host.receiving_files():
            failures.append(f"{what}: leftovers after the restart: {host.receiving_files()}")
        code = send_control(control_host, host.port, uid, path)
        if code != 0:
            failures.append(f"{what}: the resend was answered {code}")
        elif not os.path.exists(host.target(uid)) or open(host.target(uid), "rb").read() != data:
            failures.append(f"{what}: the resend is not stored whole")
        code = send_control(control_host, host.port, uid, path)
        if code != 1:
            failures.append(f"{what}: a send of the stored instance was answered {code}, not 1")
        if len(host.records(uid)) != 1:
            failures.append(f"{what}: {len(host.records(uid))} records")
        # Stored file and record have the mode any new file gets under the umask.
        modes = {mode_of(f) for f in host.records(uid) + [host.target(uid)] if os.path.exists(f)}
        if modes != {FILE_MODE}:
            failures.append(f"{what}: modes {sorted(oct(m) for m in modes)}, not {oct(FILE_MODE)}")
    finally:
        host.kill()


def check_kill_mid_file(control_host, work, failures, data, path):
    """The receiver is killed once it has read `cut` bytes of the file."""
    pixel_start = len(data) - 128 * 128 * 2
    for cut in (0, 1000, pixel_start + 10, len(data) - 1, len(data)):
        folder = os.path.join(work, f"kill-{cut}")
        uid = f"9.2.{cut}"
        host = Receiver(control_host, folder)
        try:
            with socket.create_connection(("127.0.0.1", host.port), timeout=DEADLINE) as s:
                s.sendall(header(uid) + data[:cut])
                wait_until(lambda: host.receiving_files() and host.read_everything(s), "the receiver to read")
                host.kill()
                heard = answer(s)
            if heard != "reset":
                failures.append(f"killed at {cut}: the sender heard {heard}, not a reset")
        finally:
            host.kill()
        restart_and_resend(control_host, folder, failures, f"killed at {cut}", uid, path, data)


def traced_receiver(control_host, folder, what, strace_options):
    """A receiver run under strace with `strace_options`; None (the check `what`
    skipped) where strace is missing or cannot trace the host."""
    strace = shutil.which("strace")
    if not strace:
        print(f"SKIP no strace: {what} is not checked")
        return None
    try:
        return Receiver(control_host, folder, [strace, "-f", "-o", "/dev/null", *strace_options])
    except AssertionError:
        print(f"SKIP strace cannot run the host here (no ptrace): {what} is not checked")
        return None


def check_kill_while_finishing(control_host, work, failures, data, path):
    """The receiver has the whole file and is killed as it makes the file durable:
    the send control must not count it as sent."""
    folder = os.path.join(work, "kill-finishing")
    uid = "9.3.1"
    host = traced_receiver(control_host, folder, "the kill while finishing",
                           ["-e", "trace=fsync,fdatasync", "-e", "inject=fsync,fdatasync:signal=KILL"])
    if host is None:
        return False
    try:
        code = send_control(control_host, host.port, uid, path)
        if host.proc.wait(DEADLINE) != -signal.SIGKILL:
            failures.append("killed while finishing: the host was not killed at its sync")
        if code != 2:
            failures.append(f"killed while finishing: the send control reported {code}, not 2")
    finally:
        host.kill()
    restart_and_resend(control_host, folder, failures, "killed while finishing", uid, path, data)
    return True


def check_kill_between_rename_and_record(control_host, work, failures, data, path):
    """The receiver is killed at each step from placing the file under its name
    to recording it (strace injects SIGKILL into that system call). Started
    again on the same folders and sent the file once more by the send control,
    the host must hold the file and its record exactly once, whatever the step."""
    images_ct = "{folder}/images/CT"
    steps = [
        ("as the record is carried", ["-e", "trace=fsetxattr", "-e", "inject=fsetxattr:signal=KILL"]),
        # The receiving file is named first (born unnamed and locked), then its mark.
        ("as the receiving file is named", ["-e", "trace=linkat", "-e", "inject=linkat:signal=KILL"]),
        ("at the mark's link", ["-e", "trace=linkat", "-e", "inject=linkat:signal=KILL:when=2"]),
        ("at the rename into place", ["-P", "{part}", "-e", "trace=rename,renameat,renameat2,link,linkat",
                                      "-e", "inject=rename,renameat,renameat2,link,linkat:signal=KILL"]),
        ("at the sync of the file's folder", ["-P", images_ct, "-e", "trace=fsync,fdatasync",
                                              "-e", "inject=fsync,fdatasync:signal=KILL"]),
        # The first lock is the receiving file's, the second the record's.
        ("as the record is written", ["-e", "trace=flock", "-e", "inject=flock:signal=KILL:when=2"]),
        ("at the record's link", ["-e", "trace=link", "-e", "inject=link:signal=KILL"]),
        ("as the record is finished", ["-e", "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:signal=KILL"]),
        # Where the file system refuses the record's attribute, a synced pending record.
        ("at the pending record's sync", ["-e", "trace=fsetxattr,fsync", "-e", "inject=fsetxattr:error=EOPNOTSUPP",
                                          "-e", "inject=fsync:signal=KILL"]),
        ("at the pending record's link", ["-e", "trace=fsetxattr,link", "-e", "inject=fsetxattr:error=EOPNOTSUPP",
                                          "-e", "inject=link:signal=KILL"]),
    ]
    ran = False
    for n, (step, options) in enumerate(steps, 1):
        carrying = "inject=fsetxattr:error=EOPNOTSUPP" not in options
        folder = os.path.join(work, f"kill-record-{n}")
        uid = f"9.7.{n}"
        os.makedirs(os.path.join(folder, "images", "CT"))
        # The receiving file's name is random: the rename is caught by its new name.
        part = os.path.join(folder, "images", "CT", uid)
        options = [o.format(folder=folder, part=part) for o in options]
        host = traced_receiver(control_host, folder, f"the kill {step}", options)
        if host is None:
            return ran
        ran = True
        what = f"killed {step}"
        try:
            code = send_control(control_host, host.port, uid, path)
            if host.proc.wait(DEADLINE) != -signal.SIGKILL:
                failures.append(f"{what}: the host was not killed there")
            if code == 0:
                failures.append(f"{what}: the send control counted the file as sent")
        finally:
            host.kill()
        # Where records could not be carried, they cannot after the restart either.
        host = Receiver(control_host, folder, [] if carrying else
                        ["strace", "-f", "-o", "/dev/null", "-e", "trace=fsetxattr",
                         "-e", "inject=fsetxattr:error=EOPNOTSUPP"], carrying)
        try:
            recorded_at_start = len(host.records(uid))
            code = send_control(control_host, host.port, uid, path)
            if code not in (0, 1) or (code == 1) != (recorded_at_start == 1):
                failures.append(f"{what}: the resend was answered {code} with {recorded_at_start} records at start")
            failures += [f"{what}, after the resend: {f}" for f in host.stored_once(uid, data)]
            if host.receiving_files():
                failures.append(f"{what}: leftovers: {host.receiving_files()}")
        finally:
            host.kill()
    return ran


def check_taking_killed(control_host, work, failures, data, path):
    """A stored file's record is taken by a host killed at each step of GetFile
    (gate_host.TAKING_STEPS): started again, the host is given it once more,
    and nothing is left but the file."""
    for n, step in enumerate(TAKING_STEPS, 1):
        folder = os.path.join(work, f"taking-{n}")
        uid = f"9.9.{n}"
        host = Receiver(control_host, folder)
        try:
            heard = raw_send(host.port, header(uid), data)
        finally:
            host.kill()
        if heard != "none":
            failures.append(f"taking killed at {step[0]}: the store was answered {heard}")
            continue
        failures += [f"taking killed at {step[0]}: {f}"
                     for f in taking_killed(control_host, folder, "TCPGATE 127.0.0.1 {port} 0 0", step, uid)]
        if open(host.target(uid), "rb").read() != data:
            failures.append(f"taking killed at {step[0]}: the stored file changed")
    return True


def check_record_lost(control_host, work, failures, data, path):
    """A stored file's record lost while the host was down (deleted here, as an
    unsynced write may be at a power loss): the next start makes it again from
    the file's mark, and a resend is answered 1."""
    folder = os.path.join(work, "record-lost")
    uid = "9.10.1"
    host = Receiver(control_host, folder)
    try:
        heard = raw_send(host.port, header(uid), data)
    finally:
        host.kill()
    if heard != "none" or len(host.records(uid)) != 1:
        failures.append(f"record lost: the store was answered {heard} with {len(host.records(uid))} records")
        return
    os.remove(host.records(uid)[0])
    host = Receiver(control_host, folder)
    try:
        if len(host.records(uid)) != 1:
            failures.append(f"record lost: {len(host.records(uid))} records after the restart, not 1")
        if host.receiving_files():
            failures.append(f"record lost: leftovers after the restart: {host.receiving_files()}")
        code = send_control(control_host, host.port, uid, path)
        if code != 1:
            failures.append(f"record lost: the resend was answered {code}, not 1")
    finally:
        host.kill()


def check_unwritable_record_folder(control_host, work, failures, data, path):
    """The record folder cannot take a record (a file stands where it belongs):
    the sender hears 2, nothing is stored; with the folder back, a resend is
    stored and recorded once."""
    folder = os.path.join(work, "no-record-folder")
    uid = "9.8.1"
    host = Receiver(control_host, folder)
    new = os.path.join(folder, "temp", "new")
    try:
        shutil.rmtree(new)
        open(new, "w").close()
        heard = raw_send(host.port, header(uid), data)
        if heard != "reply 2":
            failures.append(f"record folder unwritable: the sender heard {heard}, not reply 2")
        if os.path.exists(host.target(uid)):
            failures.append("record folder unwritable: the file was stored without its record")
        os.remove(new)
        os.makedirs(new)
        code = send_control(control_host, host.port, uid, path)
        if code != 0:
            failures.append(f"record folder back: the resend was answered {code}")
        if len(host.records(uid)) != 1 or open(host.target(uid), "rb").read() != data:
            failures.append(f"record folder back: {len(host.records(uid))} records")
    finally:
        host.kill()


def check_failed_folder_sync(control_host, work, failures, data, path):
    """Every sync of the images' folder fails (strace injects EIO): the file is
    answered 2 and leaves no file under its name and no record, so that a resend
    to a host on the same folders is stored whole with one record."""
    folder = os.path.join(work, "folder-sync")
    uid = "9.5.1"
    images = os.path.join(folder, "images", "CT")
    os.makedirs(images)
    host = traced_receiver(control_host, folder, "the failed folder sync",
                           ["-P", images, "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"])
    if host is None:
        return False
    try:
        heard = raw_send(host.port, header(uid), data)
        if heard != "reply 2":
            failures.append(f"failed folder sync: the sender heard {heard}, not reply 2")
        if os.path.exists(host.target(uid)):
            failures.append("failed folder sync: a file is left under the target's name")
        if host.records(uid):
            failures.append(f"failed folder sync: {len(host.records(uid))} records")
    finally:
        host.kill()
    restart_and_resend(control_host, folder, failures, "failed folder sync", uid, path, data)
    return True


def check_earlier_leftovers(control_host, work, failures, data, path):
    """An empty file under the target's name beside a hidden receiving file, as an
    earlier version of the gate left them, is cleaned at start."""
    folder = os.path.join(work, "earlier")
    uid = "9.4.1"
    os.makedirs(os.path.join(folder, "images", "CT"))
    open(os.path.join(folder, "images", "CT", uid), "wb").close()
    open(os.path.join(folder, "images", "CT", f".{uid}.a1B2c3"), "wb").write(data[:500])
    stored = os.path.join(folder, "images", "CT", "9.4.2")
    open(stored, "wb").close()  # empty, but no receiving file beside it: not touched
    restart_and_resend(control_host, folder, failures, "earlier leftovers", uid, path, data)
    if not os.path.exists(stored):
        failures.append("earlier leftovers: an empty file without a receiving file was removed")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    control_host = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tcp-gate-crash-")
    failures = []
    try:
        files = test_files(work)
        host = Receiver(control_host, os.path.join(work, "cuts"))
        try:
            for seq, (name, data, _, ends, pixel_end, sop_class) in enumerate(files):
                check_cuts(host, failures, name, data, ends, pixel_end, seq, sop_class)
            check_deflated_cuts(host, failures)
        finally:
            host.kill()
        _, data, path, _, _, _ = files[1]
        traced = []  # the checks run under strace, when it can trace the host
        for check in (check_kill_mid_file, check_earlier_leftovers, check_unwritable_record_folder, check_record_lost,
                      check_kill_while_finishing, check_failed_folder_sync, check_kill_between_rename_and_record,
                      check_taking_killed):
            try:
                if check(control_host, work, failures, data, path):
                    traced.append(check)
            except AssertionError as error:
                failures.append(f"{check.__name__}: {error}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    skipped = [c.__name__ for c in (check_kill_while_finishing, check_failed_folder_sync,
                                    check_kill_between_rename_and_record) if c not in traced]
    return report(failures, skipped)


if __name__ == "__main__":
    sys.exit(main())
