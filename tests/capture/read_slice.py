#!/usr/bin/python3
"""Reads an evidence slice file the way the receiving side of a share does and
prints what it holds as JSON: the version, the kept kinds (opcodes as hex), the
name records and, per message record, its offset, form and the opcodes of its
frames (a form-1 record is a bundle's decoded frames; a form-0 bundle frame is
decoded with LZ4). A file compressed with zstd is decompressed first with the
zstd program.

  read_slice.py FILE [--forbid TEXT]...

Exits 1 with a message when the file breaks the layout, or when a forbidden
text (a name that must not be shared) stands in any frame, decoded bundles
included. Needs Debian's python3-lz4: run with /usr/bin/python3."""

import json
import struct
import subprocess
import sys

import lz4.block

ZSTD_MAGIC = b"\x28\xB5\x2F\xFD"


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise ValueError(f"the file ends inside a field at {self.at}")
        part = self.data[self.at:self.at + count]
        self.at += count
        return part

    def number(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]


def varint(data, at):
    value = 0
    for i in range(5):
        if at + i >= len(data):
            return None
        value |= (data[at + i] & 0x7F) << (7 * i)
        if data[at + i] < 0x80:
            return value, i + 1
    return None


def frames(data, depth=0):
    """The plain frames of a byte string of frames, bundles decoded."""
    out = []
    at = 0
    while at < len(data):
        length = varint(data, at)
        if length is None or length[0] < 4:
            raise ValueError(f"no frame at {at}")
        value, size = length
        body = data[at + size:at + size + value - 4]
        if len(body) != value - 4:
            raise ValueError(f"a frame at {at} runs past its record")
        if len(body) >= 6 and body[:2] == b"\xFF\xFF" and depth < 4:
            raw = struct.unpack("<I", body[2:6])[0]
            out += frames(lz4.block.decompress(body[6:], uncompressed_size=raw), depth + 1)
        else:
            out.append(data[at:at + size + value - 4])
        at += size + value - 4
    return out


def read(data):
    reader = Reader(data)
    if reader.take(4) != b"KYES":
        raise ValueError("not an evidence slice")
    version = reader.number("<H")
    kinds = [reader.take(2).hex() for _ in range(reader.number("<H"))]
    names = []
    for _ in range(reader.number("<H")):
        name = reader.take(reader.number("<B")).decode("ascii")
        names.append([name, reader.number("<Q")])
    messages = []
    for _ in range(reader.number("<I")):
        offset = reader.number("<i")
        form = reader.number("<B")
        if form not in (0, 1):
            raise ValueError(f"a message of form {form}")
        payload = reader.take(reader.number("<I"))
        messages.append({"offset": offset, "form": form, "frames": frames(payload)})
    if reader.at != len(data):
        raise ValueError(f"{len(data) - reader.at} bytes after the last message")
    return version, kinds, names, messages


def main(argv):
    path = argv[1]
    forbidden = [argv[i + 1].encode() for i, arg in enumerate(argv) if arg == "--forbid"]
    with open(path, "rb") as file:
        data = file.read()
    if data[:4] == ZSTD_MAGIC:
        data = subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout
    try:
        version, kinds, names, messages = read(data)
    except ValueError as fault:
        print(f"{path}: {fault}", file=sys.stderr)
        return 1
    for message in messages:
        for frame in message["frames"]:
            for text in forbidden:
                if text in frame:
                    print(f"{path}: {text.decode()} stands in a frame at offset {message['offset']}", file=sys.stderr)
                    return 1
    print(json.dumps({
        "version": version,
        "kinds": kinds,
        "names": names,
        "messages": [{"offset": m["offset"], "form": m["form"],
                      "opcodes": [f[varint(f, 0)[1]:varint(f, 0)[1] + 2].hex() for f in m["frames"]]} for m in messages],
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
