#!/usr/bin/env python3
"""Writes the dispatch fuzzer's seeds of the local character's tables, the stat
values, the Abyss siege and the table messages: one valid message per kind (skill
levels, the options chosen for skills, genus, actor row, recent entries, both siege kinds, the
stat values in their flight-power, life and combined forms, supply boards) and
a table message behind a six-byte prefix; and the same bodies for the fuzzer of
the decoders alone, behind the byte that picks their kind. The layouts are those of
tests/support/character_messages.cpp. Run from the repository root; it rewrites
the seeds it names and nothing else."""

import struct
from pathlib import Path
import sys

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from seed_frames import body_of, message, varint  # noqa: E402

NOW = 1765000000000


def text(value):
    data = value.encode()
    return varint(len(data)) + data


def skill_levels():
    entry = bytes([0]) + struct.pack("<IBB", 11020000, 5, 3) + bytes([1, 0xEE, 1]) + bytes(6)
    longer = bytes([4]) + struct.pack("<IBB", 11030000, 4, 4) + bytes([0, 0xEE, 0]) + bytes(6) + b"\xEE"
    return message(0x5100, bytes([2]) + entry + longer)


def chosen_skill_options():
    return message(0x3900, bytes([1]) + struct.pack("<IB", 12340000, 2) + struct.pack("<BI", 1, 12345678) + struct.pack("<BI", 2, 0))


def genus():
    line = struct.pack("<BBHQ", 0, 3, 17, 40)
    lines = line + b"\x01" + struct.pack("<BBHQ", 1, 4, 18, 50)
    insight = bytes([2, 2]) + struct.pack("<Iq", 30, 5000) + bytes([1]) + bytes([1, 2]) + lines
    return message(0x9000, bytes(4) + varint(1) + bytes(12) + varint(1) + bytes(8) + bytes([1]) + struct.pack("<BI", 1, 1001)
                   + b"\x33" + bytes([1]) + insight + bytes([1]))


def actor_row():
    entries = bytes([0]) + varint(5001) + struct.pack("<q", NOW - 1000) + bytes([1]) + varint(5002) + bytes(12) + b"\x55" + struct.pack("<q", NOW)
    return message(0x9101, struct.pack("<HI", 7, 42) + varint(2) + entries)


def recent_entries():
    entry = (struct.pack("<IiHH", 1, -5, 0, 7) + text("Alda") + text("Kaisinel") + bytes([0x66, 0x66, 2]) + bytes(7) + bytes([3])
             + struct.pack("<q", 900) + text("Sanctum") + struct.pack("<IIII", 11, 0, 22, 0))
    return message(0x8D55, struct.pack("<HBB", 0x0102, 3, 4) + varint(1) + entry + struct.pack("<q", NOW) + bytes(4))


def war(event, since, until=None):
    out = b"\x01" + struct.pack("<I", event) + bytes(2) + struct.pack("<q", since)
    return out if until is None else out + struct.pack("<q", until)


def artifacts(*owners):
    return bytes([len(owners)]) + b"".join(struct.pack("<I", event) + bytes(4) + bytes([owner]) + bytes(8) for event, owner in owners)


def supply_boards():
    board = struct.pack("<IBqqB", 77, 1, NOW, NOW + 86400000, 2) + struct.pack("<III", 77, 100000001, 0) + b"\x99" + struct.pack("<III", 77, 5, 0)
    return message(0xE256, bytes([1]) + board)


def long_prefix(framed):
    """The same message behind a six-byte length prefix of the same value."""
    value, at = 0, 0
    while True:
        value |= (framed[at] & 0x7F) << (7 * at)
        at += 1
        if not framed[at - 1] & 0x80:
            break
    prefix = bytes(((value >> (7 * i)) & 0x7F) | (0x80 if i < 5 else 0) for i in range(6))
    return prefix + framed[at:]


MESSAGES = {
    "skill_levels": skill_levels(),
    "chosen_skill_options": chosen_skill_options(),
    "genus": genus(),
    "actor_row": actor_row(),
    "recent_entries": recent_entries(),
    "abyss_siege": message(0xE305, war(101, NOW, NOW + 7200000) + artifacts((101, 1), (102, 5))),
    "abyss_levels": message(0xE307, bytes([0, 0, 2]) + war(101, 0) + war(102, NOW) + artifacts((102, 2))),
    "flight_power": message(0x8D00, varint(6000) + bytes([1, 2]) + struct.pack("<BIBI", 6, 9000, 13, 10000)),
    "life_values": message(0x8D00, varint(6000) + bytes([2, 2]) + struct.pack("<BQBQ", 0, 8000, 7, 9000)),
    "stat_values_both": message(0x8D00, varint(6000) + bytes([3, 1]) + struct.pack("<BI", 6, 4000) + bytes([1]) + struct.pack("<BQ", 0, 7000)),
    "supply_boards": supply_boards(),
    "supply_boards_long_prefix": long_prefix(supply_boards()),
}


# The kind byte of each decoder in tests/capture/messages/character_decoders_fuzz.cpp.
DECODER_KINDS = ["skill_levels", "chosen_skill_options", "genus", "actor_row", "recent_entries", "abyss_siege", "abyss_levels", "flight_power",
                 "life_values", "supply_boards"]


def main():
    dispatch = Path("tests/capture/messages/corpus/message_dispatch")
    for name, data in MESSAGES.items():
        (dispatch / name).write_bytes(data)
    decoders = Path("tests/capture/messages/corpus/character_decoders")
    decoders.mkdir(parents=True, exist_ok=True)
    for kind, name in enumerate(DECODER_KINDS):
        (decoders / name).write_bytes(bytes([kind]) + body_of(MESSAGES[name]))


if __name__ == "__main__":
    main()
