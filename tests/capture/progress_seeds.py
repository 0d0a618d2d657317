#!/usr/bin/env python3
"""Writes the dispatch fuzz seeds of the local character's day and week
messages and its inventory: one valid message per kind (content counts and
board, membership, the three Daily Duty kinds, craft counts and shop limits in
their single and list forms, Kinah at login and later, Abyss Points with and
without kill counts, combat power, gear score, the whole inventory and slot
changes), and the same bodies for the fuzzer that runs each decoder alone
behind a byte that picks its kind. The layouts are those of
tests/support/progress_messages.cpp. Run from the repository root; it rewrites
the seeds it names and nothing else."""

import struct
from pathlib import Path
import sys

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from seed_frames import body_of, message, varint  # noqa: E402

TIME = 1765868400000
ODYLE = 60000001


def count_entry(content, count, extra=0):
    return bytes([12]) + struct.pack("<i", content) + varint(count) + varint(extra)


def time_entry(content, time):
    return bytes([1]) + struct.pack("<iq", content, time)


def offer(offer_id, quest, number, state, sub_records=0):
    out = struct.pack("<III", offer_id, quest, number) + b"\x55" * 4 + bytes([state, sub_records])
    for _ in range(sub_records):
        out += b"\x66" * 4 + varint(300) + b"\x77" * 9
    return out


def stack(slot, item, count, place, expires=None):
    out = struct.pack("<I", slot) + b"\x00\x07\x07\x00" + struct.pack("<IqB", item, count, place)
    if expires is not None:
        out += struct.pack("<q", expires)
    return out


def figure(kind, first, second):
    return message(0xFF00 | kind, struct.pack("<QQ", first, second))


MESSAGES = {
    "content_counts": message(0x610C, bytes([2]) + count_entry(500, 2, 1) + count_entry(ODYLE, 30, 4)),
    "content_board": message(0x610B, b"\x07" + varint(2) + time_entry(900, TIME) + count_entry(ODYLE, 30, 4)),
    "membership": message(0xE33B, varint(1) + b"\x09" + struct.pack("<I", 1) + b"\x33" * 8 + struct.pack("<Q", 1770000000000)),
    "duty_given_up": message(0x8D0D, struct.pack("<HI", 0, 6)),
    "duty_taken": message(0x8D20, b"\x01\x00\x00" + struct.pack("<III", 11, 5001, 6)),
    "duty_board": message(0x8D1C, b"\x44" * 8 + varint(2) + offer(11, 5001, 0, 1) + offer(12, 5002, 3, 2, 1)
                          + struct.pack("<q", TIME + 3600000) + b"\x88" * 9),
    "craft_count": message(0x8D8B, b"\x00\x00\x01" + struct.pack("<I", 40) + b"\x12\x34" + struct.pack("<I", 40) + b"\x21" * 20
                           + struct.pack("<II", 2, 3)),
    "craft_counts": message(0x8D8F, struct.pack("<I", 0) + bytes([2]) + struct.pack("<iIiI", 40, 1, 41, 2)),
    "shop_limit": message(0x568F, struct.pack("<IIq", 7, 2, 1766000000000)),
    "shop_limits": message(0x568E, b"\x00\x00\x02" + struct.pack("<IIqIIq", 7, 3, 1766000000000, 8, 1, 1766000000000)),
    "kinah_login": figure(0xA5, 800, TIME),
    "kinah": figure(0xA6, 900, TIME),
    "abyss_points": figure(0xA9, 40, 900),
    "abyss_points_kills": figure(0xAB, 41, 900),
    "combat_power": message(0x3656, struct.pack("<QQ", 4500, 5000)),
    "gear_score": message(0x561D, struct.pack("<II", 2850, 3000)),
    "inventory_bag": message(0x5611, stack(1, 100000001, 3, 1) + b"\x31\x32" + stack(2, 100000002, 1, 15, 1770000000000)
                             + b"\x31" + stack(3, 100000003, 5, 2)),
    "inventory_changes": message(0x561B, b"\x5a" + b"\x00\x00" + stack(4, 100000004, 2, 1) + b"\x41\x42" + b"\x02\x00"
                                 + stack(5, 100000005, 0, 1)),
}


# The kinds in the order of progress_decode_fuzz.cpp's opcode list.
DECODE_ORDER = ["content_counts", "content_board", "membership", "duty_given_up", "duty_taken", "duty_board", "craft_count",
                "shop_limit", "craft_counts", "shop_limits", "kinah_login", "kinah", "abyss_points", "abyss_points_kills",
                "combat_power", "gear_score", "inventory_bag", "inventory_changes"]


def main():
    dispatch = Path("tests/capture/messages/corpus/message_dispatch")
    for name, data in MESSAGES.items():
        (dispatch / name).write_bytes(data)
    alone = Path("tests/capture/messages/corpus/progress_decode")
    alone.mkdir(parents=True, exist_ok=True)
    for index, name in enumerate(DECODE_ORDER):
        (alone / name).write_bytes(bytes([index]) + body_of(MESSAGES[name]))


if __name__ == "__main__":
    main()
