#!/usr/bin/env python3
"""Writes the fuzz seeds that carry the records of who is who: a self record,
player records, a player spawn with a profile tail, a summon spawn with a parent
record, a summon-ownership message, a spawn list, name and player lists. The
layouts are those of tests/support/identity_records.cpp. Run from the repository
root; it rewrites the seeds it names and nothing else."""

import struct
from pathlib import Path
import sys

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from seed_frames import message, name_field, varint  # noqa: E402


def self_record(entity=12345, name="Alda", server=1003, class_code=22, level=45, gear=3210, power=54321):
    marker = bytes([5, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0])
    return (b"\x33\x36" + varint(entity) + b"\x00\x00\x00\x00\x01" + name_field(name) + struct.pack("<HIBIII", server, class_code, 0, level, gear, gear)
            + struct.pack("<QQ", power, power) + marker)


def player_record(entity, name, kind=0x44):
    return bytes([kind, 0x36]) + varint(entity) + b"\x00\x00\x00\x00\x01" + name_field(name)


def profile_tail():
    return (struct.pack("<I", 22) + b"\x07\x00" + struct.pack("<IH", 0, 1012) + name_field("Dawn")
            + struct.pack("<iIII", -3000, 50, 0, 2500) + b"\x00" + b"\xF4\xCB\x1F\x00\x00\x00\x00" + struct.pack("<IQ", 3, 456789) + b"\x00")


def player_spawn(entity, name):
    return message(0x3644, varint(entity) + b"\x00\x00\x00\x00\x01" + name_field(name) + profile_tail())


def summon_spawn(entity=70001, name="Ember", npc=999, owner=700):
    body = varint(entity) + b"\x5F\x10\x10\x10\x01" + name_field(name) + struct.pack("<I", npc)[:3] + b"\x00\x00\x02"
    body += b"\x01" + varint(5000) + varint(5000)
    body += b"\x06" + struct.pack("<I", owner) + b"\x10\x10\x10\x10\x00\x00" + struct.pack("<H", 7) + name_field("Pet") + b"\x10\x10\x10"
    return message(0x3640, body)


def summon_owner(summon=500, owner=401, name="Cato"):
    return message(0x8D04, varint(summon) + b"\x00\x00\x00\x00" + varint(owner) + varint(1) + name_field(name))


def spawn_list(entity=4321, second=700, server=1058, name="Gale"):
    return b"\x04\x8D" + varint(entity) + b"\x00\x00\x00\x00" + varint(second) + struct.pack("<H", server) + name_field(name)


def lists():
    name_list = varint(4321) + b"\xF0\xA3" + name_field("Fenn")
    player_list = varint(4322) + b"\xE0\x07" + name_field("Hale")
    return message(0x0177, b"\x00" + name_list + b"\x00" + player_list + b"\x0F\x1D\x37" + varint(4323) + b"\x00\x00" + name_field("Iona"))


MESSAGES = {
    "self_record": message(0x0177, self_record()),
    "player_records": message(0x0177, player_record(42, "Bren") + player_record(4242, "Cato", 0x45)),
    "player_spawn": player_spawn(4321, "Fenn"),
    "summon_spawn": summon_spawn(),
    "summon_owner": summon_owner(),
    "spawn_list": message(0x0177, spawn_list()),
    "name_lists": lists(),
}


def dispatcher_script():
    """The capture dispatcher's seed: the twelve marker packets that lock the
    port (as in its seed lock_then_messages), then one packet per message."""
    root = Path("tests/capture/corpus/dispatcher/lock_then_messages").read_bytes()
    out = bytearray(root[: 12 * 17])
    previous = 11
    for payload in MESSAGES.values():
        out += bytes([0, 0]) + struct.pack("<H", previous) + bytes([1, len(payload)]) + payload
        previous = len(payload)
    return bytes(out)


def main():
    corpus = Path("tests/capture/messages/corpus/message_dispatch")
    for name, data in MESSAGES.items():
        (corpus / name).write_bytes(data)
    spans = Path("tests/capture/messages/corpus/name_spans")
    spans.mkdir(parents=True, exist_ok=True)
    for name, data in MESSAGES.items():
        (spans / name).write_bytes(data)
    profiles = Path("tests/capture/messages/corpus/read_profile")
    profiles.mkdir(parents=True, exist_ok=True)
    (profiles / "full_tail").write_bytes(profile_tail())
    (profiles / "two_markers").write_bytes(profile_tail() + b"\xF4\xCB\x1F\x00\x00")
    Path("tests/capture/corpus/dispatcher/identity_records").write_bytes(dispatcher_script())


if __name__ == "__main__":
    main()
