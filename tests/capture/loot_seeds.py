#!/usr/bin/env python3
"""Writes the fuzz seeds of the loot messages: one dispatch seed per kind (item
totals, loot drops, gathering started, refused and done, reward cards, the five
decoded loot-roll steps and a black-market page), their bodies as seeds of the
loot decoders' own target, which puts each body behind every loot opcode, and
the messages without their length as seeds of the target that runs one row alone. The layouts are those of
tests/support/loot_messages.cpp. Run from the repository root; it rewrites the
seeds it names and nothing else."""

import struct
from pathlib import Path
import sys

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from seed_frames import body_of, message, varint  # noqa: E402

ROLL_ID = bytes([0x01, 0x02, 0x0A, 0xFF, 0x00, 0x00, 0x00, 0x10])
ITEM = 100000001


def item_total(item=ITEM, total=5, change=1):
    return bytes([change, 0]) + struct.pack("<I", 1) + bytes([0, 0x5A, 0, 0]) + struct.pack("<Iq", item, total) + bytes(15)


def drop(source=7001, item=ITEM, count=2, kind=2, looter=1001):
    return b"\x31" * 28 + struct.pack("<I", source) + b"\x32" * 4 + struct.pack("<IIBQ", item, count, kind, looter) + b"\x33" * 10


def reward_card(index, items, tokens):
    out = bytes([index, 0, len(items)]) + b"".join(struct.pack("<II", item, count) for item, count in items)
    out += bytes([len(tokens)])
    for amount in tokens:
        out += b"\x21" * 11 + bytes([5]) + b"Token" + b"\x22" * 4 + struct.pack("<I", amount) + b"\x23" * 5
    return out


def tag(server, name):
    data = name.encode()
    return struct.pack("<HB", server, len(data)) + data


def goods(goods_id, flag=None, tier=1, original=1000, price=800):
    entry = struct.pack("<IIqBBqq", goods_id, ITEM, 1, tier, 2, original, price)
    return (bytes([flag]) if flag is not None else b"") + entry


MESSAGES = {
    "item_totals": message(0x561B, bytes([2]) + item_total() + item_total(100000002, 9, 0)),
    "loot_drops": message(0x561E, bytes([2]) + drop() + drop(7002, 100000005, 1, 1, 5) + b"\x00"),
    "gathering_started": message(0x8D31, b"\x00\x00" + varint(55) + struct.pack("<I", 4)),
    "gathering_refused": message(0x8D31, b"\x04\x3A" + varint(55)),
    "gathering_done": message(0x8D33, b"\x01\x3A" + varint(300) + struct.pack("<IIIII", ITEM, 2, 1, 100000009, 3)),
    "reward_cards": message(0x570A, b"\x00\x00" + b"\x41" * 12 + bytes([2]) + reward_card(0, [(ITEM, 1)], [40])
                            + b"\xEE\xEE" + reward_card(1, [(100000002, 3)], [])),
    "loot_roll_open": message(0x5721, ROLL_ID + struct.pack("<IIq", ITEM, 1, 1765000030000)),
    "loot_roll_mine": message(0x5723, b"\x00\x00" + ROLL_ID + struct.pack("<I", 77)),
    "loot_roll_roll": message(0x5726, struct.pack("<I", ITEM) + tag(1003, "Aria") + struct.pack("<I", 77)),
    "loot_roll_won": message(0x5728, ROLL_ID + struct.pack("<I", ITEM) + tag(1003, "Aria")),
    "loot_roll_pass": message(0x572B, ROLL_ID + struct.pack("<I", ITEM) + tag(1003, "Aria")),
    "black_market": message(0x5691, bytes([3]) + varint(5) + goods(1) + goods(2, flag=0x0C) + goods(3) + goods(4, tier=4, price=799)
                            + goods(5, flag=0xFF) + b"\x00" + struct.pack("<q", 1765010000000)),
}


def main():
    corpus = Path("tests/capture/messages/corpus")
    for name, data in MESSAGES.items():
        (corpus / "message_dispatch" / name).write_bytes(data)
    alone = corpus / "loot_decode"
    alone.mkdir(parents=True, exist_ok=True)
    for name, data in MESSAGES.items():
        (alone / name).write_bytes(body_of(data))
    # The single-row target takes a message without its length: opcode, then body.
    single = corpus / "single_decoder"
    single.mkdir(parents=True, exist_ok=True)
    for name, data in MESSAGES.items():
        (single / ("loot_" + name if not name.startswith("loot_") else name)).write_bytes(data[len(data) - len(body_of(data)) - 2:])


if __name__ == "__main__":
    main()
