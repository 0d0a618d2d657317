#!/usr/bin/env python3
"""Writes the fuzz seeds of the buff messages: added, changed and removed buffs,
own stats, the buff lists of a self identity, a spawn and a player spawn, death
notices and map loads, with times at both ends of i64. The layouts are those of
tests/support/buff_messages.cpp. buff_decode gets single messages;
buff_sequence gets steps of (time step i64, control byte, length byte, message).
Run from the repository root; it rewrites the seeds it names and nothing else."""

import struct
from pathlib import Path
import sys

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from seed_frames import message, varint  # noqa: E402

I64_MIN = -(2**63)
I64_MAX = 2**63 - 1
NO_END = 4_102_412_400_000
T = 1_750_000_000_000



def buff(added, entity, instance, abnormal, duration, end, caster, stacks=None):
    out = varint(entity) + (b"\x01" if added else b"")
    out += bytes([2 if stacks is not None else 0]) + varint(instance)
    out += struct.pack("<Iqq", abnormal, duration, end) + varint(caster) + b"\x04"
    if stacks is not None:
        out += struct.pack("<I", stacks)
    return message(0x382A if added else 0x382B, out + b"\x00" + bytes(12))


def removed(entity, entries):
    out = varint(entity) + bytes([len(entries)])
    for instance, how, skill in entries:
        out += bytes([7 if skill else 0]) + varint(instance) + bytes([how])
        if skill:
            out += varint(0) + struct.pack("<II", skill, 0)
    return message(0x382C, out)


def stats(entity, pairs):
    head = varint(entity) if entity is not None else b"\x00\x00"
    out = head + varint(len(pairs)) + b"".join(struct.pack("<HI", i, v) for i, v in pairs)
    return message(0x364A if entity is not None else 0x3649, out + bytes(8))


def listed(opcode, entity, entries, marker):
    out = varint(entity) + b"\x05\x10\x00" + bytes([len(entries)])
    for instance, abnormal, duration, end, caster, stacks, gap in entries:
        flag = 0x10 | (1 if caster is not None else 0) | (2 if stacks is not None else 0)
        out += bytes([flag]) + varint(instance) + struct.pack("<IQq", abnormal, duration, end)
        if caster is not None:
            out += varint(caster)
        out += b"\x02"
        if stacks is not None:
            out += struct.pack("<I", stacks)
        out += bytes(gap)
    return message(opcode, out + marker + bytes(4))


PERMANENT = 2**64 - 1
LIST = [(3, 600_001, 60_000, T + 30_000, 1001, 4, 12), (4, 600_002, PERMANENT, NO_END, None, None, 13)]

SINGLE = {
    "added": buff(True, 300, 1, 500_100, 30_000, T + 30_000, 1001, 3),
    "added_i64_max": buff(True, 300, 1, 500_100, I64_MAX, I64_MAX, 1001),
    "added_i64_min": buff(True, 300, 1, 500_100, 0, I64_MIN, 1001),
    "changed": buff(False, 300, 1, 500_101, -1, NO_END, 1002),
    "removed": removed(300, [(1, 1, 0), (2, 5, 0), (3, 2, 11_020_000)]),
    "own_stats": stats(None, [(1, 20), (2, 30)]),
    "own_stats_changed": stats(1001, [(2, 31)]),
    "self_identity": listed(0x3633, 1001, LIST, b"\x0f"),
    "spawn": listed(0x3641, 300, LIST, b"\x07\x02"),
    "player_spawn": listed(0x3645, 1002, LIST, b"\x0f"),
    "death_notice": message(0x3642, varint(300) + varint(0) + varint(3)),
    "map_load": message(0x3621, bytes(4)),
}


def step(delta, message_bytes, control=0):
    return struct.pack("<qBB", delta, control, len(message_bytes)) + message_bytes


SEQUENCES = {
    "stacks_and_removals": [
        step(0, buff(True, 300, 1, 500_100, 30_000, T + 30_000, 1001)),
        step(10, buff(True, 300, 2, 500_100, 30_000, T + 30_000, 1001)),
        step(10, buff(True, 300, 3, 500_100, 30_000, T + 30_000, 1001)),
        step(0, removed(300, [(1, 1, 0)])),
        step(5_000, buff(False, 300, 2, 500_100, 30_000, T + 30_000, 1002)),
        step(40_000, message(0x3804)),
        step(1_900_000, message(0x3804), 0x80),
    ],
    "lists_deaths_and_maps": [
        step(0, SINGLE["self_identity"]),
        step(100, SINGLE["spawn"]),
        step(100, message(0x3642, varint(300) + varint(0) + varint(3))),
        step(100, SINGLE["own_stats"]),
        step(100, SINGLE["own_stats_changed"]),
        step(100, message(0x3621, bytes(4))),
    ],
    "time_at_the_ends_of_i64": [
        step(I64_MAX, SINGLE["added_i64_max"]),
        step(I64_MIN, SINGLE["added_i64_min"], 0x80),
        step(I64_MIN, SINGLE["spawn"]),
        step(I64_MAX, message(0x3804), 0x80),
        step(-1, removed(300, [(1, 1, 0)])),
    ],
}


def main():
    here = Path("tests/capture/messages/corpus")
    for name, data in SINGLE.items():
        (here / "buff_decode" / name).write_bytes(data)
    for name, steps in SEQUENCES.items():
        (here / "buff_sequence" / name).write_bytes(b"".join(steps))


main()
