#!/usr/bin/env python3
"""Writes the fuzz seeds of the plugins' packet decoders: for the declaration
target, a declaration, a NUL byte and a payload it reads (lists of lists, a
varint of ten bytes, a list of 4,096 empty entries); for the hook target, whole
game messages (length varint, opcode, payload) on the opcodes of the decoders
that tests/plugins/decoder_hook_fuzz.cpp installs. Run from the repository
root; it rewrites the seeds it names and nothing else."""

from pathlib import Path

HERE = Path(__file__).resolve().parent / "corpus"

DECLARATIONS = {
    "pets": (
        b'{"name":"pets","opcode":"1b 92","fields":[{"name":"id","type":"varint"},{"type":"skip:2"},'
        b'{"name":"pets","type":"list","count":"u8","fields":[{"name":"code","type":"u32"}]}]}',
        bytes.fromhex("9601aabb020100000002000000"),
    ),
    "deep": (
        b'{"name":"deep","opcode":"21 37","fields":[{"name":"a","type":"list","count":"varint","fields":'
        b'[{"name":"b","type":"list","count":"u16","fields":[{"name":"c","type":"i32"},{"name":"d","type":"u64"}]}]}],"self":null}',
        bytes.fromhex("020100ffffffff01020304050607080000"),
    ),
    "wide": (
        b'{"name":"wide","opcode":"+0a\t0b","fields":[{"name":"l","type":"list","count":"u16"}]}',
        bytes.fromhex("0010"),
    ),
    "varint": (
        b'{"name":"v","opcode":"1b 92","fields":[{"name":"v","type":"varint"},{"type":"skip:4096"}]}',
        bytes.fromhex("80808080808080808001"),
    ),
}

MESSAGES = {
    "scalars": bytes.fromhex("051b92010200030000000400000000000000ffffffff9601"),
    "lists": bytes.fromhex("80011b9200020105aabb00ccdd"),
    "mine": bytes.fromhex("05048d9601"),
    "empty_entries": bytes.fromhex("05048d0010"),
    "long_length": bytes.fromhex("80808080801b92"),
}


def main():
    for name, (declaration, payload) in DECLARATIONS.items():
        (HERE / "decoders" / name).write_bytes(declaration + b"\0" + payload)
    for name, message in MESSAGES.items():
        (HERE / "decoder_hook" / name).write_bytes(message)


if __name__ == "__main__":
    main()
