#!/usr/bin/env python3
"""The code map names only files and folders that exist.

Usage: architecture_map_test.py ROOT   (the clone)

Every backticked path of docs/architecture.md that ends in .h, .cpp or "/" must exist. A path
is looked up under src/, under the clone, and, in a table row, under the places its first cell
names (a folder, the folder of a file, an area; a cell like `combat/store/<topic>/` names
combat/store/), so that a row may name its files relative to its part. A path with a pattern
(`*`, `<topic>`, `{h,cpp}`, `…`) is a rule, not a place, and is not looked up.
"""

import re
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
PAGE = "docs/architecture.md"
BACKTICKED = re.compile(r"`([^`]+)`")
PLAIN_PATH = re.compile(r"[\w./-]+")


def row_bases(root, line):
    """The folders a table row's first cell names, where its other cells' paths may lie."""
    cells = line.strip().strip("|").split("|")
    if not line.lstrip().startswith("|") or len(cells) < 2:
        return []
    bases = []
    for place in BACKTICKED.findall(cells[0]):
        place = re.split(r"[<*{]", place)[0]
        if not place.endswith("/"):
            place = place.rsplit("/", 1)[0] + "/" if "/" in place else place + "/"
        bases += [root / "src" / place, root / place]
    return bases


def missing_paths(root):
    missing = []
    for number, line in enumerate((root / PAGE).read_text(encoding="utf-8").splitlines(), 1):
        bases = [root / "src", root] + row_bases(root, line)
        for path in BACKTICKED.findall(line):
            if not PLAIN_PATH.fullmatch(path) or "/" not in path or not path.endswith((".h", ".cpp", "/")):
                continue
            if not any((base / path).exists() for base in bases):
                missing.append(f"{PAGE}:{number}: `{path}`")
    return missing


class ArchitectureMap(unittest.TestCase):
    def test_every_path_named_exists(self):
        self.assertEqual(missing_paths(ROOT), [])

    def test_a_path_that_is_gone_is_named(self):
        page = (
            "| part | what it holds |\n|---|---|\n"
            "| `combat/store/<topic>/` | `hp/hp_read.h`, `hp/gone.h`, `<topic>_read.h`, `hp.{h,cpp}` |\n"
            "| `capture` | `pcap/`, `stream/` |\n"
            "Also `tests/support/wire.h`, `combat/entity_id.h`, `combat/moved.cpp`, `views/`.\n"
        )
        with tempfile.TemporaryDirectory() as temporary:
            root = Path(temporary)
            for path in ("src/combat/store/hp/hp_read.h", "src/capture/pcap/x.h", "src/capture/stream/x.h", "src/combat/entity_id.h", "tests/support/wire.h"):
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text("")
            (root / "docs").mkdir()
            (root / PAGE).write_text(page)
            self.assertEqual(
                missing_paths(root),
                [f"{PAGE}:3: `hp/gone.h`", f"{PAGE}:5: `combat/moved.cpp`", f"{PAGE}:5: `views/`"],
            )


if __name__ == "__main__":
    unittest.main()
