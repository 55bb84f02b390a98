#!/usr/bin/python3
"""60 storescu processes at once send 120 CT slices (512x512, 16 bit) to a gate
in the generic control host while a hostile peer keeps opening broken, cut-off
and flooding associations beside them. Every sender must succeed, every slice
must be stored byte for byte as sent (the bare implicit VR data set), with one
record each, and the gate must close within 30 s of the end (a loaded machine).

    parallel_store.py CONTROL_HOST [SENDERS] [SLICES]
"""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402



def make_slices(folder, count):
    from pydicom.dataset import FileDataset, FileMetaDataset
    from pydicom.uid import CTImageStorage, ImplicitVRLittleEndian, generate_uid
    study, series = generate_uid(), generate_uid()
    files = []
    for i in range(count):
        pixels = array.array("H", ((i * 7 + k) % 4096 for k in range(512 * 512)))
        if sys.byteorder != "little":
            pixels.byteswap()
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = CTImageStorage
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ImplicitVRLittleEndian
        ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID, ds.SOPInstanceUID = CTImageStorage, meta.MediaStorageSOPInstanceUID
        ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
        ds.PatientName, ds.PatientID, ds.Modality = "PARALLEL^CT", "PARALLEL", "CT"
        ds.InstanceNumber = i + 1
        ds.Rows = ds.Columns = 512
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
        ds.PixelData = pixels.tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, True
        path = os.path.join(folder, f"ct{i:04d}.dcm")
        ds.save_as(path, write_like_original=False)
        files.append((path, ds.SOPInstanceUID))
    return files


def data_set_bytes(path):
    """The data set of a Part-10 file: what follows the meta information."""
    raw = open(path, "rb").read()
    assert raw[128:132] == b"DICM"
    group_length = int.from_bytes(raw[132 + 8:132 + 12], "little")
    return raw[132 + 12 + group_length:]


def hostile_loop(port, stop, counter):
    cases = [hp.expect_refused(hp.app_context_claiming_fff0()),
             hp.expect_refused(hp.associate_request(impl=b"1." + b"6" * 198)),
             hp.close_inside_data_set, hp.store_on_unaccepted_context, hp.long_uid_then_close,
             hp.unit_over_announced_maximum]
    while not stop.is_set():
        for case in cases:
            if stop.is_set():
                break
            try:
                case(port, {})
            except OSError:
                pass  # refused while all slots are busy: go on
            counter[0] += 1


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    control_host = sys.argv[1]
    senders = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    work = tempfile.mkdtemp(prefix="parallel-store-")
    failures = []
    try:
        source = os.path.join(work, "source")
        os.makedirs(source)
        slices = make_slices(source, count)
        port = hp.free_port()
        host = hp.Host(control_host, os.path.join(work, "gate"), port)
        if not host.wait_open():
            host.finish()
            print("FAIL the gate did not open")
            return 1
        stop, hostile_count = threading.Event(), [0]
        hostile = threading.Thread(target=hostile_loop, args=(port, stop, hostile_count), daemon=True)
        hostile.start()
        start = time.monotonic()
        procs = []
        for s in range(senders):
            mine = [path for path, _ in slices[s::senders]]
            procs.append(subprocess.Popen(["storescu", "-aec", "STORE", "-to", "60", "127.0.0.1",
                                           str(port)] + mine,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        codes = [p.wait(600) for p in procs]
        took = time.monotonic() - start
        stop.set()
        hostile.join(30)
        host.finish()
        if host.proc.returncode != 0:
            failures.append(f"host ended with status {host.proc.returncode}")
        bad = sum(1 for c in codes if c != 0)
        if bad:
            failures.append(f"{bad} of {senders} storescu failed")
        mark, closed = host.times.get("result filetotle"), host.times.get("result CloasGate")
        if mark is None or closed is None or closed - mark > hp.CLOSE_BOUND:
            failures.append(f"CloasGate did not return within {hp.CLOSE_BOUND} s")
        different = 0
        for path, uid in slices:
            stored = os.path.join(work, "gate", "images", "CT", uid)
            if not os.path.exists(stored) or open(stored, "rb").read() != data_set_bytes(path):
                different += 1
        if different:
            failures.append(f"{different} of {count} slices not stored byte for byte")
        if len(host.records()) != count:
            failures.append(f"{len(host.records())} records, expected {count}")
        print(f"{count} slices from {senders} storescu in {took:.1f} s beside "
              f"{hostile_count[0]} hostile associations")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
