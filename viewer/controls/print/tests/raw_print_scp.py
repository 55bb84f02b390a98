#!/usr/bin/python3
"""A raw-socket print server for one association on 127.0.0.1 that answers a
film print client with success, except where its mode makes it refuse or lie:
  honest          every request answered with success;
  refuse-film-box the film box N-CREATE is answered with the failure 0x0106;
  wrong-id:N      the N-th request (1 the printer N-GET, 2 the film session
                  N-CREATE, 3 the film box N-CREATE, 4 the image box N-SET, 5
                  N-ACTION, 6 N-DELETE) is answered to another message ID than
                  its own;
  preamble        the film box N-CREATE answer's data set begins with a 128-byte
                  preamble and "DICM", the preamble reading as (0010,0010) of an
                  undefined length, then file meta information and the data set;
  big-endian      the context is accepted in explicit VR big endian, which the
                  client never proposes; every answer is honest.
A film box answer names one image box per image of its display format. Every
command field received, then how the association ended ("release", "abort",
"pdu N" for another unit, "closed"), goes to the log file.
usage: raw_print_scp.py PORT LOGFILE MODE     prints "ready" once listening"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts", "testing"))
from dicom_wire import (BIG_ENDIAN, IMPLICIT, NO_DATA_SET, ServedAssociation, element, field_us, first_connection,  # noqa: E402
                        parse_command, uid, us)

N_CREATE = 0x0140
FILM_BOX_REFUSED = 0x0106


def film_box_answer(image_boxes, mode):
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


def serve(association, mode, log):
    requests, creates = 0, 0
    while (message := association.next_message()) is not None:
        context, fields, request_data = message
        requests += 1
        field = field_us(fields, 0, 0x0100)
        message_id = field_us(fields, 0, 0x0110)
        log.write("0x%04X\n" % field)
        if mode == "wrong-id:%d" % requests:
            message_id = (message_id + 1) & 0xFFFF
        status, answer, instance = 0, None, None
        if field == N_CREATE:
            creates += 1
            instance = "1.2.3.4.%d" % creates
            if creates == 2 and mode == "refuse-film-box":
                status = FILM_BOX_REFUSED
            elif creates == 2:
                answer = film_box_answer(image_boxes(parse_command(request_data)[(0x2010, 0x0010)]), mode)
        sop_class = fields.get((0, 2), fields.get((0, 3), b""))
        reply = [element(0, 2, sop_class), element(0, 0x100, us(field | 0x8000)), element(0, 0x120, us(message_id)),
                 element(0, 0x800, us(NO_DATA_SET if answer is None else 0x0000)), element(0, 0x900, us(status))]
        if instance:
            reply.append(element(0, 0x1000, uid(instance)))
        association.answer(context, reply, answer)
    log.write(association.ended + "\n")


def main():
    port, log_path, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(log_path, "w") as log:
        try:
            with first_connection(port, wait=30, timeout=30) as conn:
                association = ServedAssociation(conn)
                if association.accept(BIG_ENDIAN if mode == "big-endian" else IMPLICIT):
                    serve(association, mode, log)
                else:
                    log.write(association.ended + "\n")
        except (EOFError, OSError):
            log.write("closed\n")

if __name__ == "__main__":
    main()
