"""The framing the seed scripts share: varints, frames with their length prefix,
messages by opcode and length-prefixed names, as the game writes them."""

import struct


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | 0x80 if value else byte)
        if not value:
            return bytes(out)


def frame(body):
    return varint(len(body) + 4) + body


def message(opcode, fields=b""):
    return frame(struct.pack("<H", opcode) + fields)


def name_field(name):
    data = name.encode()
    return bytes([len(data)]) + data


def body_of(framed):
    """The bytes of a whole message after its length prefix and its two opcode bytes."""
    at = 0
    while framed[at] & 0x80:
        at += 1
    return framed[at + 3:]
