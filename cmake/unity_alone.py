"""Prints the sources that a unity build compiles alone, one a line.

A unity build compiles a batch of sources as one, so two sources that both
define a name of their own at file scope (in an anonymous namespace, static, a
macro) clash when they meet in a batch. Which sources meet changes whenever a
source is added, so every name defined at the start of a line in more than one
source keeps all but the first of those sources out of the batches, unless
every source defines it as the same alias, word for word (`using F = X;`): a
batch may repeat such an alias, as the language allows. So does a source that
includes the X11 headers (or GDK's or GTK's X11 header), directly or through a
header of the clone: their macros (None, Bool, Status, …) break every source
after it.

    python3 unity_alone.py SOURCE...
"""

import collections
import functools
import os
import re
import sys

ALIAS = re.compile(r"^using\s+(\w+)\s*=")
QUALIFIERS = r"(?:static\s+|inline\s+|constexpr\s+|consteval\s+|const\s+|thread_local\s+|\[\[\w+\]\]\s+)*"
DEFINITIONS = [
    re.compile(r"^#define\s+(\w+)"),
    re.compile(r"^" + QUALIFIERS + r"(?:struct|class|enum class|enum|union)\s+(\w+)"),
    ALIAS,
    # A variable or function: a type, then the name and what follows a name.
    re.compile(r"^(?:template\s*<[^>]*>\s*)?" + QUALIFIERS + r"[\w:<>,\*& ]+?[\s\*&]+(\w+)\s*(?:\(|=|\{|;|\[)"),
]
NOT_DEFINITIONS = (" ", "\t", "{", "}", "/", "#include", "namespace", "return", "if", "else", "case", "default")


RAW_STRING_START = re.compile(r'R"([^()\\\s]{0,16})\(')


def raw_string_left_open(line, delimiter=None):
    """The closing `)delimiter"` that a raw string literal open at the end of
    `line` waits for, or None. `delimiter` is the one a literal opened on an
    earlier line waits for."""
    at = 0
    while True:
        if delimiter is not None:
            end = line.find(delimiter, at)
            if end < 0:
                return delimiter
            at = end + len(delimiter)
            delimiter = None
        start = RAW_STRING_START.search(line, at)
        if not start:
            return None
        delimiter = ")" + start.group(1) + '"'
        at = start.end()


def definitions(path):
    """Each name the source defines at file scope, with the lines that define it.
    The lines of a raw string literal (a page, a script) are text, not code."""
    lines = collections.defaultdict(set)
    with open(path, encoding="utf-8", errors="replace") as source:
        open_raw = None
        for line in source:
            inside_raw = open_raw is not None
            open_raw = raw_string_left_open(line, open_raw)
            if inside_raw or line.startswith(NOT_DEFINITIONS):
                continue
            for definition in DEFINITIONS:
                match = definition.match(line)
                if match:
                    lines[match.group(1)].add(line.strip())
                    break
    lines.pop("main", None)
    return lines


def same_alias(lines):
    """Whether every definition of a name is one alias, word for word."""
    return len(lines) == 1 and ALIAS.match(next(iter(lines))) is not None


QUOTED_INCLUDE = re.compile(r'^#include\s+"([^"]+)"')
X11_INCLUDE = re.compile(r"^#include\s+<(?:X11/|gdk/gdkx\.h>|gtk/gtkx\.h>)")


def included_header(source, name):
    """The clone's header that `#include "name"` in `source` reads: the name
    beside the source or under one of the folders above it."""
    folder = os.path.dirname(os.path.abspath(source))
    while True:
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            return candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


@functools.lru_cache(maxsize=None)
def includes_of(path):
    """Whether `path` itself includes an X11 header, and the clone's headers it
    includes, in order: read once, however many sources reach the file."""
    x11 = False
    headers = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            if X11_INCLUDE.match(line):
                x11 = True
                break
            quoted = QUOTED_INCLUDE.match(line)
            if quoted:
                header = included_header(path, quoted.group(1))
                if header:
                    headers.append(header)
    return x11, tuple(headers)


def includes_x11(path, seen=None):
    seen = set() if seen is None else seen
    if path in seen:
        return False
    seen.add(path)
    x11, headers = includes_of(path)
    return x11 or any(includes_x11(header, seen) for header in headers)


def main(paths):
    # A source that reads the X11 headers meets no other, so its names clash with none.
    alone = {path for path in paths if includes_x11(path)}
    where = collections.defaultdict(list)
    lines = collections.defaultdict(set)
    for path in sorted(set(paths) - alone):
        for name, defining in definitions(path).items():
            where[name].append(path)
            lines[name].update(defining)
    alone.update(path for name, paths in where.items() if not same_alias(lines[name]) for path in paths[1:])
    for path in sorted(alone):
        print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
