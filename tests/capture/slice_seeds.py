#!/usr/bin/python3
"""Writes the fuzz seeds of the evidence slice: frames that a slice keeps, with
names in them, bare, bundled and tunnelled, for the slice build (as packet
records: a control byte, a length byte, the payload) and for the blinding of one
message. Run from the repository root; it rewrites the seeds it names and
nothing else. Needs Debian's python3-lz4: run with /usr/bin/python3."""

import struct
from pathlib import Path
import sys

import lz4.block

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from seed_frames import frame, message, name_field, varint  # noqa: E402

HERE = Path(__file__).resolve().parent


def bundle(inner):
    return frame(b"\xFF\xFF" + struct.pack("<I", len(inner)) + lz4.block.compress(inner, store_size=False))


def tunnel_record(payload):
    items = b"\x05\x01\x01\x00" + b"\x05\x23" + bytes([len(payload)]) + payload
    return b"\x01" + struct.pack("<I", len(items))[:3] + items


def player_spawn(entity, name):
    return message(0x3644, varint(entity) + b"\x00\x00\x00\x00\x01" + name_field(name) + b"\x10\x10\x10")


def damage(entity):
    return message(0x3804, varint(entity) + b"\x10\x20\x30")


def packets(records):
    """Packet records: (control, payload); the control's low bit picks the stream."""
    out = bytearray()
    for control, payload in records:
        out += bytes([control, len(payload)]) + payload
    return bytes(out)


def write(folder, name, data):
    path = HERE / "corpus" / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


spawn = player_spawn(4321, "Kaelen")
roster = message(0x9702, b"\x00" + name_field("Lunara") + name_field("Zed"))
buff = message(0x382A, b"\x07\x01")
holder = message(0x3803, b"\x01\x02" + bytes([0x44, 0x36]) + varint(4322) + b"\x00\x00\x00\x00\x01" + name_field("Io"))

write("evidence_slice_build", "window", packets([(0x10, spawn), (0x02, damage(4321)), (0x40, buff)]))
write("evidence_slice_build", "early_context", packets([(0x00, message(0x3621, b"\x01\x00")), (0x00, message(0x3641, varint(5000) + b"\x00")),
                                                          (0xFE, roster), (0xFE, damage(5000))]))
write("evidence_slice_build", "bundle", packets([(0xF8, bundle(spawn + holder + buff)), (0x02, bundle(bundle(damage(9))))]))
write("evidence_slice_build", "two_streams", packets([(0xF8, spawn[:3]), (0x03, spawn[3:]), (0x02, spawn[3:])]))
write("evidence_slice_build", "tunnel", packets([(0xF8, tunnel_record(spawn[:6]) + tunnel_record(spawn[6:])), (0x02, tunnel_record(buff))]))

write("blind_message", "player_spawn", spawn)
write("blind_message", "roster", roster)
write("blind_message", "carried_record", holder)
write("blind_message", "short_texts", message(0x0177, name_field("AB") + b"\x85\x02\x41\x36\x90\x4E" + name_field("Zed") + b"\x00Kaelen"))
