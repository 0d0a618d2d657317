#!/usr/bin/env python3
"""Which sources the unity build compiles alone, on small planted sources.

Usage: unity_alone_test.py ROOT   (the clone: cmake/unity_alone.py)
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "cmake" / "unity_alone.py"

# Each row: the planted sources (name: text) and the ones that must compile alone.
CASES = [
    ("names of their own stay in the batches",
     {"a.cpp": "namespace {\nint helper() { return 1; }\n}\n", "b.cpp": "static int other = 2;\n"},
     []),
    ("a helper of the same name in two sources",
     {"a.cpp": "namespace {\nint helper() { return 1; }\n}\n", "b.cpp": "namespace {\nbool helper(int x)\n{\n}\n}\n"},
     ["b.cpp"]),
    ("constants, types, aliases and macros of the same name",
     {"a.cpp": "constexpr int LIMIT = 4;\nstruct Row {};\nusing Table = int;\n#define EACH 1\n",
      "b.cpp": "static constexpr std::size_t LIMIT{ 8 };\n",
      "c.cpp": "class Row;\n",
      "d.cpp": "using Table = long;\n",
      "e.cpp": "#define EACH 2\n"},
     ["b.cpp", "c.cpp", "d.cpp", "e.cpp"]),
    ("one alias repeated word for word stays in the batches; a differing one or another kind of name does not",
     {"a.cpp": "using Fight = test::Fight;\nusing Rows = std::vector<int>;\nusing Clock = Steady;\n",
      "b.cpp": "using Fight = test::Fight;\n",
      "c.cpp": "using Rows = std::vector<long>;\n",
      "d.cpp": "struct Clock;\n"},
     ["c.cpp", "d.cpp"]),
    ("a source reading the X11 headers, itself or through a header of the clone",
     {"a.cpp": "#include <X11/Xlib.h>\n", "b.cpp": "#include \"support/window.h\"\n",
      "support/window.h": "#include <X11/Xutil.h>\n", "c.cpp": "#include \"support/plain.h\"\n",
      "support/plain.h": "// #include <X11/X.h>\n", "d.cpp": "#include \"missing.h\"\n"},
     ["a.cpp", "b.cpp"]),
    ("GDK's and GTK's X11 headers read the X11 headers too",
     {"a.cpp": "#include <gdk/gdkx.h>\n", "b.cpp": "#include <gtk/gtkx.h>\n", "c.cpp": "#include <gdk/gdk.h>\n"},
     ["a.cpp", "b.cpp"]),
    ("the lines of a raw string literal are text, not names",
     {"a.cpp": "int helper();\nconst char* PAGE = R\"(<p>\nconst helper = 1;\n)\";\nint after();\n",
      "b.cpp": "const char* SCRIPT = R\"js(x)js\" R\"js(\nfunction helper() {}\nconst s = \")\";\n)js\";\n",
      "c.cpp": "int after();\n"},
     ["c.cpp"]),
    ("a source compiled alone for the X11 headers keeps no other out by its names",
     {"a.cpp": "#include <X11/Xlib.h>\nint helper();\n", "b.cpp": "int helper();\n", "c.cpp": "int other();\n"},
     ["a.cpp"]),
    ("indented code, calls and qualified definitions are not file-scope names",
     {"a.cpp": "int helper();\n", "b.cpp": "void f()\n{\n    int helper = 1;\n}\n",
      "c.cpp": "int Store::helper() const { return 0; }\n", "d.cpp": "// int helper();\n"},
     []),
]


class UnityAlone(unittest.TestCase):
    def test_cases(self):
        for name, sources, alone in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                paths = []
                for file, text in sources.items():
                    path = Path(folder) / file
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text)
                    if path.suffix == ".cpp":
                        paths.append(str(path))
                out = subprocess.run([sys.executable, str(SCRIPT), *paths], check=True,
                                     capture_output=True, text=True).stdout
                self.assertEqual([Path(line).name for line in out.splitlines()], alone)


if __name__ == "__main__":
    unittest.main()
