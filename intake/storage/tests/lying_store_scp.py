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
  with-data     success, announced with a data set that follows it
  stray-data    success with no data set announced, then a data set anyway
  big-endian    every context is accepted in explicit VR big endian, which the
                sender never proposes; the answers are honest
  other-context an honest answer sent on presentation context id + 2 (odd,
                never proposed by a sender that proposes one context)

LOG gets one line per event: "store <message id> <instance uid>", "release",
"abort", "closed". The peer ends with its association.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from dicom_wire import BIG_ENDIAN, IMPLICIT, ServedAssociation, element, field_us, first_connection  # noqa: E402

# The data set of an answer that should carry none: a Patient's Name.
ANSWER_DATA = element(0x0010, 0x0010, b"LIAR^ANSWER")


def answer(fields, mode):
    """The command elements of the answer to a C-STORE request."""
    message_id = field_us(fields, 0, 0x0110)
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
    data_set_type = 0x0000 if mode == "with-data" else 0x0101
    elements += [element(0, 0x0800, struct.pack("<H", data_set_type)), element(0, 0x0900, status),
                 element(0, 0x1000, fields.get((0, 0x1000), b""))]
    return elements


def serve(conn, mode, lie_at, log):
    association = ServedAssociation(conn)
    if not association.accept(BIG_ENDIAN if mode == "big-endian" else IMPLICIT):
        return
    stores = 0
    while (message := association.next_message()) is not None:
        context, fields, _ = message
        stores += 1
        uid = fields.get((0, 0x1000), b"").rstrip(b"\0 ").decode("latin-1")
        log.write("store %d %s\n" % (field_us(fields, 0, 0x0110), uid))
        log.flush()
        lie = mode if stores == lie_at else "honest"
        data = ANSWER_DATA if lie in ("with-data", "stray-data") else None
        association.answer(context + 2 if lie == "other-context" else context, answer(fields, lie), data)
    if association.ended in ("release", "abort"):
        log.write(association.ended + "\n")


def main():
    port, mode, lie_at, log_path = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(log_path, "w") as log:
        try:
            with first_connection(port, wait=120, timeout=60) as conn:
                serve(conn, mode, lie_at, log)
        except (EOFError, OSError):
            log.write("closed\n")

if __name__ == "__main__":
    main()
