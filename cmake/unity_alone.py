"""Prints the sources that a unity build compiles alone, one a line.

A unity build compiles a batch of sources as one, so two sources that both
define a name of their own at file scope (in an anonymous namespace, static, a
macro) clash when they meet in a batch. Which sources meet changes whenever a
source is added, so every name defined at the start of a line in more than one
source keeps all but the first of those sources out of the batches. So does a
source that includes the X11 headers (or GDK's or GTK's X11 header), directly
or through a header of the clone: their macros (None, Bool, Status, …) break every source after it.

    python3 unity_alone.py SOURCE...
"""

import collections
import functools
import os
import re
import sys

QUALIFIERS = r"(?:static\s+|inline\s+|constexpr\s+|consteval\s+|const\s+|thread_local\s+|\[\[\w+\]\]\s+)*"
DEFINITIONS = [
    re.compile(r"^#define\s+(\w+)"),
    re.compile(r"^" + QUALIFIERS + r"(?:struct|class|enum class|enum|union)\s+(\w+)"),
    re.compile(r"^using\s+(\w+)\s*="),
    # A variable or function: a type, then the name and what follows a name.
    re.compile(r"^(?:template\s*<[^>]*>\s*)?" + QUALIFIERS + r"[\w:<>,\*& ]+?[\s\*&]+(\w+)\s*(?:\(|=|\{|;|\[)"),
]
NOT_DEFINITIONS = (" ", "\t", "{", "}", "/", "#include", "namespace", "return", "if", "else", "case", "default")


def defined_names(path):
    names = set()
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            if line.startswith(NOT_DEFINITIONS):
                continue
            for definition in DEFINITIONS:
                match = definition.match(line)
                if match:
                    names.add(match.group(1))
                    break
    names.discard("main")
    return names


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
    where = collections.defaultdict(list)
    for path in sorted(paths):
        for name in defined_names(path):
            where[name].append(path)
    alone = {path for paths in where.values() for path in paths[1:]}
    alone.update(path for path in paths if includes_x11(path))
    for path in sorted(alone):
        print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
