#!/usr/bin/env python3
"""The update's install step refuses everything but the checked package.

Usage: install_step_test.py <install-update script>

Each case hands the real script a package and a digest and expects a refusal
before apt-get could run: the script must end with code 1 and say why.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None


def build_deb(folder, name):
    """A minimal Debian package named `name`, built with dpkg-deb."""
    tree = os.path.join(folder, name + "-tree")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as control:
        control.write(f"Package: {name}\nVersion: 9.9.9\nArchitecture: all\nMaintainer: t <t@t.invalid>\nDescription: t\n")
    path = os.path.join(folder, name + ".deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, path], check=True, capture_output=True)
    return path


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class InstallStep(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.ours = build_deb(self.folder.name, "kyrdane-dps-meter")

    def tearDown(self):
        self.folder.cleanup()

    def run_step(self, *arguments):
        environment = {"PATH": "/usr/bin:/bin", "TMPDIR": self.folder.name}
        return subprocess.run([SCRIPT, *arguments], capture_output=True, text=True, env=environment, timeout=60)

    def test_refusals(self):
        digest = sha256(self.ours)
        changed = os.path.join(self.folder.name, "changed.deb")
        with open(self.ours, "rb") as source, open(changed, "wb") as target:
            target.write(source.read() + b"\0")
        other = build_deb(self.folder.name, "something-else")
        link = os.path.join(self.folder.name, "link.deb")
        os.symlink(self.ours, link)
        cases = [
            ("a file changed after the check", [changed, digest], "changed after it was checked"),
            ("another package with its own digest", [other, sha256(other)], "not the kyrdane-dps-meter package"),
            ("a link in the package's place", [link, digest], "not a regular file"),
            ("an upper-case digest", [self.ours, digest.upper()], "64 lower-case hex digits"),
            ("a digest cut short", [self.ours, digest[1:]], "64 lower-case hex digits"),
            ("a relative path", [os.path.basename(self.ours), digest], "full path"),
            ("no digest", [self.ours], "usage"),
            ("an option as the package", ["--help", digest], "full path"),
        ]
        for name, arguments, reason in cases:
            with self.subTest(name):
                result = self.run_step(*arguments)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason, result.stderr)
        # The private copies are gone again.
        self.assertEqual([entry for entry in os.listdir(self.folder.name) if entry.startswith("kyrdane-dps-meter-update.")], [])


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
