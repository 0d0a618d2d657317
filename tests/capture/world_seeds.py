#!/usr/bin/env python3
"""Writes the fuzz seeds of the world, identity, login and party messages: one
dispatch seed per kind (HP update, party scope, stagger gauge and break, own
stats, server move, login started, login record, despawn and kill notices, zone
change, map load, dungeon state, timed event, party left, party join), roster
seeds for the roster parser and the name spans. The layouts are those of
tests/support/world_messages.cpp. Run from the repository root; it rewrites the
seeds it names and nothing else."""

import struct
from pathlib import Path
import sys

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from seed_frames import frame, message, name_field, varint  # noqa: E402


def key(server, low=4242):
    return (server << 48) | low


def member_body(name="Alda", key_value=key(1003), class_code=22, first=45, second=3210, gap=b"", marker=1, figure=123456):
    return (name.encode() + struct.pack("<III", class_code, first, second) + gap + struct.pack("<H", key_value >> 48)
            + bytes([0, 0, marker]) + struct.pack("<Q", figure))


def roster_member(name, slot):
    key_value = key(1003, slot)
    return bytes([0, slot]) + struct.pack("<Q", key_value) + bytes([len(name.encode())]) + member_body(name, key_value)


def roster(count, members, party_id=9001, dungeon=301000000):
    return (b"\x02\x97" + struct.pack("<I", party_id) + name_field("Alda") + bytes([6]) + struct.pack("<I", dungeon) + b"\x55" * 13
            + varint(count) + members)


def login_record(entity=12345):
    return message(0x2053, struct.pack("<Q", key(1003)) + bytes(8) + struct.pack("<H", 0) + varint(3) + b"\x11" * 3 + varint(1)
                   + b"\x22" * 9 + varint(5) + varint(2) + b"\x33" * 2 + varint(entity) + b"\x44" * 4)


def party_join(name="Alda", slot=2):
    key_value = key(1003)
    return message(0x970B, bytes([0, slot]) + struct.pack("<Q", key_value) + bytes([len(name.encode())]) + member_body(name, key_value))


MESSAGES = {
    "hp_update": message(0x921B, varint(7001) + varint(0) + varint(1000)),
    "party_scope": message(0x3806, varint(12345) + bytes(2)),
    "stagger_gauge": message(0xE005, varint(7001) + b"\x03\x01" + struct.pack("<IIB", 1000, 400, 2)),
    "stagger_broken": message(0xE005, varint(7001) + b"\x00\x03\x02"),
    "own_stats": message(0x364A, varint(12345) + bytes(2)),
    "server_move": message(0x3616, b"\x01\x00" + name_field("10.0.0.1") + struct.pack("<H", 7777)),
    "login_started": message(0xE263, bytes(5)),
    "login_record": login_record(),
    "despawn_notice": message(0x3642, varint(7001) + varint(1) + varint(7)),
    "kill_notice": message(0x3641, varint(7001) + varint(1) + varint(3)),
    "zone_change": message(0x3623, bytes(4)),
    "map_load": message(0x3621, struct.pack("<II", 0x01020304, 1100)),
    "dungeon_state": message(0x6100, struct.pack("<IBqq", 301000000, 2, 1765000000000, 1765003600000)),
    "timed_event": message(0x6001, b"\x01" + varint(210123) + b"\x02" + struct.pack("<qq", 1765022400000, 1765026000000)),
    "party_left": message(0x9213, bytes(2)),
    "party_join": party_join(),
}

ROSTERS = {
    "three_members": roster(3, roster_member("Alda", 1) + roster_member("Bren", 2) + roster_member("Cora", 3)),
    "empty_slot": roster(3, roster_member("Alda", 1) + bytes([0, 2]) + bytes(9) + roster_member("Cora", 3)),
    "two_rosters": roster(1, roster_member("Alda", 1)) + bytes(5) + roster(1, roster_member("Dain", 1), party_id=9002),
}


def main():
    dispatch = Path("tests/capture/messages/corpus/message_dispatch")
    for name, data in MESSAGES.items():
        (dispatch / name).write_bytes(data)
    rosters = Path("tests/capture/messages/corpus/party_roster_parse")
    rosters.mkdir(parents=True, exist_ok=True)
    for name, data in ROSTERS.items():
        (rosters / name).write_bytes(data)
    (rosters / "party_join").write_bytes(MESSAGES["party_join"])
    spans = Path("tests/capture/messages/corpus/name_spans")
    (spans / "roster").write_bytes(frame(ROSTERS["three_members"]))


if __name__ == "__main__":
    main()
