#!/usr/bin/env python3
"""Fails when an include in src/ breaks the layers that docs/architecture.md draws.

Usage: scripts/check-layers.sh [ROOT]   (ROOT: the folder holding src/ and docs/;
the clone when left out)

The page holds three tables this script reads:
  | layer | areas |          each area (a backticked name) on its layer number;
  | area | step | parts |    inside one area, the parts on their step number: a part
                             is a backticked sub-folder (`pcap/`) or a file at the
                             area's top without its extension (`entity_id`);
  | from | must not include | edges the layers allow but the design does not: the
                             files under each backticked place of the first cell
                             include none under the places of the second. A place
                             is a folder under src/ (`capture/stream/`), one file
                             (`combat/store/recording.h`) or the files of one folder
                             whose name fits a pattern (`combat/store/*_write.h`); a
                             folder that does not exist yet is accepted, and the row
                             holds once it does. A first cell that begins "anywhere
                             but" names every file of src/ outside its places.
An area includes only areas of its own layer or lower ones; inside an area with
steps, a part includes only parts of its own step or lower ones; the areas of one
layer (the parts of one step) include each other in no cycle; and no include
crosses a row of the must-not-include table. Toolkit headers
(X11, GTK, GDK, GLib's object layer, WebKit, Cairo, the tray indicator) belong in
platform/linux/ and shell/gtk/ only, libpcap's in capture/pcap/ only. A
settings key is spelt out ("dpsMeter. after a double quote, in code or comment) in
config/settings_keys.h only, which names each key once for the rest of src/.

One static library means the linker never catches a wrong edge; this does.
Prints nothing and exits 0 on a good tree; otherwise prints one line per fault
("file:line: the include: what is wrong") and exits 1. Exits 2 when the tables
cannot be read.
"""

import re
import sys
from fnmatch import fnmatchcase
from collections import defaultdict, deque
from pathlib import Path

PAGE = "docs/architecture.md"
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}

# System headers that only some folders may include: (what, names, folders).
# A name matches a header that is the name itself or begins with the name and
# one of "/", ".", "-" (so "cairo" matches <cairo.h> and <cairo-xlib.h>).
TOOLKIT_HEADERS = (
    "X11, GTK, GDK, GLib-object, WebKit, Cairo and tray headers",
    (
        "X11", "xcb", "gtk", "gdk", "gdk-pixbuf", "webkit2", "webkit", "JavaScriptCore", "jsc",
        "cairo", "pango", "atk", "gio", "gobject", "glib-object", "libayatana-appindicator",
        "libappindicator",
    ),
    ("platform/linux/", "shell/gtk/"),
)
PCAP_HEADERS = ("libpcap headers", ("pcap",), ("capture/pcap/",))
HEADER_RULES = (TOOLKIT_HEADERS, PCAP_HEADERS)

# A settings key as a C++ string: where the keys header names it, nowhere else.
KEY_LITERAL = re.compile(r'"dpsMeter\.[^"]*"?')
KEYS_HEADER = "config/settings_keys.h"

OUR_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
BACKTICKED = re.compile(r"`([^`]+)`")
ANYWHERE_BUT = "anywhere but"


class Unreadable(Exception):
    pass


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def tables(text):
    """Yields (header cells, [(line number, row cells)]) for every markdown table."""
    lines = text.splitlines()
    index = 0
    while index < len(lines):
        line = lines[index]
        is_table = line.lstrip().startswith("|")
        has_rule = index + 1 < len(lines) and re.fullmatch(r"\s*\|?[\s:|-]+\|?\s*", lines[index + 1])
        if not (is_table and has_rule):
            index += 1
            continue
        header = [cell.lower() for cell in cells(line)]
        rows = []
        index += 2
        while index < len(lines) and lines[index].lstrip().startswith("|"):
            rows.append((index + 1, cells(lines[index])))
            index += 1
        yield header, rows


def read_number(text, what, line_number):
    if not re.fullmatch(r"\d+", text):
        raise Unreadable(f"{PAGE}:{line_number}: the {what} '{text}' is not a number")
    return int(text)


def read_places(cell, what, line_number):
    places = BACKTICKED.findall(cell)
    if not places:
        raise Unreadable(f"{PAGE}:{line_number}: the {what} cell names no place in backticks")
    return places


def read_tables(page_text):
    """Returns ({area: layer}, {area: [(step, part)]}, [(Sources, forbidden places)])
    from the page's three tables."""
    layers = {}
    steps = defaultdict(list)
    forbidden = []
    found_layers = False
    for header, rows in tables(page_text):
        if header[:2] == ["layer", "areas"]:
            found_layers = True
            for line_number, row in rows:
                layer = read_number(row[0], "layer", line_number)
                for area in BACKTICKED.findall(row[1]):
                    if area in layers:
                        raise Unreadable(f"{PAGE}:{line_number}: the area {area} is on two layers")
                    layers[area] = layer
        elif header[:3] == ["area", "step", "parts"]:
            for line_number, row in rows:
                area = row[0].strip("`")
                step = read_number(row[1], "step", line_number)
                for part in BACKTICKED.findall(row[2]):
                    steps[area].append((step, part))
        elif header[:2] == ["from", "must not include"]:
            for line_number, row in rows:
                if len(row) < 2:
                    raise Unreadable(f"{PAGE}:{line_number}: a must-not-include row needs two cells")
                sources = Sources(read_places(row[0], "from", line_number), row[0].lower().startswith(ANYWHERE_BUT))
                forbidden.append((sources, read_places(row[1], "must-not-include", line_number)))
    if not found_layers:
        raise Unreadable(f"{PAGE}: no table with the columns 'layer | areas'")
    for area in steps:
        if area not in layers:
            raise Unreadable(f"{PAGE}: the steps of {area} name an area that is on no layer")
    return layers, dict(steps), forbidden


def place_in_step(path, steps):
    """The (step, part) of a path under src/ ("capture/pcap/x.h"), or None."""
    area, _, rest = path.partition("/")
    for step, part in steps.get(area, ()):
        if part.endswith("/"):
            if rest.startswith(part):
                return step, f"{area}/{part.rstrip('/')}"
        elif "/" not in rest and rest.split(".", 1)[0] == part:
            return step, f"{area}/{part}"
    return None


def under(path, place):
    """Whether a path under src/ lies under a place: a folder ("capture/stream/"), a file, or
    the files of one folder whose name fits a pattern ("combat/store/*_write.h")."""
    if place.endswith("/"):
        return path.startswith(place)
    if "*" in place:
        return path.count("/") == place.count("/") and fnmatchcase(path, place)
    return path == place


class Sources:
    """The first cell of a must-not-include row: its places, or every file outside them."""

    def __init__(self, places, outside):
        self.places = places
        self.outside = outside

    def source_of(self, path):
        """The words naming the place the path lies in, or None when the row does not hold there."""
        inside = next((place for place in self.places if under(path, place)), None)
        if not self.outside:
            return inside
        return None if inside else f"{ANYWHERE_BUT} {', '.join(self.places)}"


def forbidden_faults(includes, forbidden):
    faults = []
    for file, line, text, target in includes.ours:
        for sources, targets in forbidden:
            source = sources.source_of(file)
            barred = next((place for place in targets if under(target, place)), None)
            if source and barred:
                faults.append((file, line, f'#include "{text}": {source} must not include {barred}'))
    return faults


def header_matches(header, name):
    return header == name or any(header.startswith(name + mark) for mark in "/.-")


class Includes:
    """Every include of ours in src/, as (file, line, text, target) with paths under src/, and
    every settings key spelt out beside the keys header, as (file, line, literal)."""

    def __init__(self, src):
        self.ours = []
        self.system = []
        self.files = []
        self.key_literals = []
        for file in sorted(src.rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            path = file.relative_to(src).as_posix()
            self.files.append(path)
            text = file.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                if path != KEYS_HEADER:
                    self.key_literals += [(path, number, literal) for literal in KEY_LITERAL.findall(line)]
                if match := OUR_INCLUDE.match(line):
                    target = match.group(1)
                    if target.startswith("."):
                        resolved = (file.parent / target).resolve()
                        if not resolved.is_relative_to(src.resolve()):
                            continue
                        target = resolved.relative_to(src.resolve()).as_posix()
                    if "/" in target:
                        self.ours.append((path, number, match.group(1), target))
                elif match := SYSTEM_INCLUDE.match(line):
                    self.system.append((path, number, match.group(1)))


def find_path(edges, start, goal):
    """A shortest path start -> ... -> goal over edges, or None."""
    previous = {start: None}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        if node == goal:
            path = []
            while node is not None:
                path.append(node)
                node = previous[node]
            return path[::-1]
        for following in sorted(edges.get(node, ())):
            if following not in previous:
                previous[following] = node
                queue.append(following)
    return None


def cycle_faults(level_edges, where):
    """Faults for the includes on a cycle between nodes of one level.

    level_edges: {(from, to): [(file, line, text)]} for edges whose ends share a level;
    where(node): the words naming that level ("areas of layer 1").
    """
    edges = defaultdict(set)
    for source, target in level_edges:
        edges[source].add(target)
    faults = []
    for (source, target), includes in level_edges.items():
        back = find_path(edges, target, source)
        if back is None:
            continue
        cycle = " -> ".join([source] + back)
        for file, line, text in includes:
            faults.append((file, line, f'#include "{text}" closes a cycle between {where(source)}: {cycle}'))
    return faults


def check(root):
    root = Path(root)
    layers, steps, forbidden = read_tables((root / PAGE).read_text(encoding="utf-8"))
    if not (root / "src").is_dir():
        raise Unreadable(f"{root}: no src/ folder")
    includes = Includes(root / "src")
    faults = []

    for path in includes.files:
        area = path.partition("/")[0]
        if "/" not in path:
            faults.append((path, 0, "a file outside every area folder"))
        elif area not in layers:
            faults.append((path, 0, f"the area {area} is on no layer of {PAGE}"))
        elif area in steps and place_in_step(path, steps) is None:
            faults.append((path, 0, f"in no step of {area} in {PAGE}"))

    area_edges = defaultdict(list)
    part_edges = defaultdict(list)
    for file, line, text, target in includes.ours:
        source_area = file.partition("/")[0]
        target_area = target.partition("/")[0]
        if source_area not in layers:
            continue
        if target_area not in layers:
            faults.append((file, line, f'#include "{text}": the area {target_area} is on no layer of {PAGE}'))
            continue
        if source_area == "base" and target_area != "base":
            faults.append((file, line, f'#include "{text}": base includes nothing of ours outside itself'))
            continue
        source_layer, target_layer = layers[source_area], layers[target_area]
        if target_layer > source_layer:
            faults.append((file, line, f'#include "{text}" goes up a layer: {source_area} (layer {source_layer}) includes {target_area} (layer {target_layer})'))
        elif target_layer == source_layer and target_area != source_area:
            area_edges[(source_area, target_area)].append((file, line, text))
        elif target_area == source_area and source_area in steps:
            source_place = place_in_step(file, steps)
            target_place = place_in_step(target, steps)
            if source_place is None or target_place is None:
                continue
            (source_step, source_part), (target_step, target_part) = source_place, target_place
            if target_step > source_step:
                faults.append((file, line, f'#include "{text}" goes up a step: {source_part} (step {source_step}) includes {target_part} (step {target_step})'))
            elif target_step == source_step and target_part != source_part:
                part_edges[(source_part, target_part)].append((file, line, text))

    faults += cycle_faults(area_edges, lambda area: f"areas of layer {layers[area]}")
    step_of = {f"{area}/{part.rstrip('/')}": step for area, placed in steps.items() for step, part in placed}
    faults += cycle_faults(part_edges, lambda part: f"parts of step {step_of[part]} of {part.partition('/')[0]}")

    faults += forbidden_faults(includes, forbidden)

    for file, line, header in includes.system:
        for what, names, folders in HEADER_RULES:
            if any(header_matches(header, name) for name in names) and not file.startswith(folders):
                faults.append((file, line, f"#include <{header}>: {what} belong in {' and '.join(folders)} only"))

    for file, line, literal in includes.key_literals:
        faults.append((file, line, f"the settings key {literal} spelt out: name it in {KEYS_HEADER}"))

    return [f"src/{file}:{line}: {message}" if line else f"src/{file}: {message}" for file, line, message in sorted(set(faults))]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent.parent
    try:
        faults = check(root)
    except (Unreadable, OSError) as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
