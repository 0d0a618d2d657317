#!/usr/bin/env python3
"""The Debian package as built: its files, its control fields, and its
maintainer scripts keeping the capture right across a replacement.

Usage: deb_package_test.py <package.deb>
Ends with code 77 (skipped) when no package is named: scripts/test.sh builds one
and names it in KY_PACKAGE_DEB.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DEB = None
CAPTURE_RIGHT = "cap_net_raw,cap_net_admin+ep"


def dpkg_deb(action, *fields):
    return subprocess.run(["dpkg-deb", action, DEB, *fields], check=True, capture_output=True, text=True).stdout


def capabilities(path):
    output = subprocess.run(["/usr/sbin/getcap", path], check=True, capture_output=True, text=True).stdout
    return output.split(" ", 1)[1].strip() if " " in output else ""


class Contents(unittest.TestCase):
    def test_files(self):
        listing = {}
        for line in dpkg_deb("--contents").splitlines():
            fields = line.split()
            listing[fields[5]] = (fields[0], fields[1])
        expected = {
            "./usr/bin/solvey-dps": "-rwxr-xr-x",
            "./usr/libexec/solvey-dps/solvey-dps-update": "-rwxr-xr-x",
            "./usr/libexec/solvey-dps/install-update": "-rwxr-xr-x",
            "./usr/share/polkit-1/actions/com.solvey.dpsmeter.update.policy": "-rw-r--r--",
            "./usr/share/applications/solvey-dps.desktop": "-rw-r--r--",
            "./usr/share/icons/hicolor/128x128/apps/solvey-dps.png": "-rw-r--r--",
        }
        for path, mode in expected.items():
            with self.subTest(path):
                self.assertIn(path, listing)
                self.assertEqual(listing[path], (mode, "root/root"))
        # Nothing of the build's developer tools goes in.
        self.assertFalse([path for path in listing if "replay" in path])

    def test_control_fields(self):
        self.assertEqual(dpkg_deb("--field", "Package").strip(), "kyrdane-dps-meter")
        self.assertEqual(dpkg_deb("--field", "Version").strip(), "1.0.0")
        depends = [item.strip().split(" ")[0] for item in dpkg_deb("--field", "Depends").split(",")]
        # Named by hand, and found by dpkg-shlibdeps in the programs' links.
        for package in ("libpcap0.8", "pkexec", "libcap2-bin", "libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libsodium23"):
            with self.subTest(package):
                self.assertIn(package, depends)

    def test_polkit_action_names_the_install_step(self):
        with tempfile.TemporaryDirectory() as tree:
            subprocess.run(["dpkg-deb", "--extract", DEB, tree], check=True)
            with open(os.path.join(tree, "usr/share/polkit-1/actions/com.solvey.dpsmeter.update.policy")) as policy:
                text = policy.read()
            self.assertIn('<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/solvey-dps/install-update</annotate>', text)
            with open(os.path.join(tree, "usr/share/applications/solvey-dps.desktop")) as entry:
                self.assertIn("Exec=solvey-dps\n", entry.read())


@unittest.skipUnless(os.geteuid() == 0, "setcap needs root")
class CaptureRight(unittest.TestCase):
    """preinst and postinst run on a copy of the program in a tree of their own
    ($DPKG_ROOT); the program is replaced between them as dpkg replaces it."""

    def setUp(self):
        self.scripts = tempfile.TemporaryDirectory()
        subprocess.run(["dpkg-deb", "--control", DEB, self.scripts.name], check=True)
        self.root = tempfile.TemporaryDirectory()
        self.program = os.path.join(self.root.name, "usr/bin/solvey-dps")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy("/bin/true", self.program)

    def tearDown(self):
        self.scripts.cleanup()
        self.root.cleanup()

    def maintainer(self, script, *arguments):
        environment = dict(os.environ, DPKG_ROOT=self.root.name)
        return subprocess.run([os.path.join(self.scripts.name, script), *arguments], env=environment, capture_output=True, text=True)

    def replace_program(self):
        replacement = self.program + ".dpkg-new"
        shutil.copy("/bin/true", replacement)
        os.rename(replacement, self.program)

    def test_kept_across_a_replacement_only_when_set(self):
        cases = [("held", CAPTURE_RIGHT, "cap_net_admin,cap_net_raw=ep"), ("not held", None, ""), ("only one right", "cap_net_raw+ep", "")]
        for name, given, after in cases:
            with self.subTest(name):
                shutil.copy("/bin/true", self.program)
                if given:
                    subprocess.run(["/usr/sbin/setcap", given, self.program], check=True)
                self.assertEqual(self.maintainer("preinst", "upgrade", "0.9.0").returncode, 0)
                self.replace_program()
                self.assertEqual(capabilities(self.program), "")
                configured = self.maintainer("postinst", "configure", "0.9.0")
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.assertEqual(capabilities(self.program), after)
                self.assertFalse(os.path.exists(os.path.join(self.root.name, "var/lib/kyrdane-dps-meter/capture-right")))

    def test_a_failed_setcap_warns_and_the_install_succeeds(self):
        subprocess.run(["/usr/sbin/setcap", CAPTURE_RIGHT, self.program], check=True)
        self.assertEqual(self.maintainer("preinst", "upgrade", "0.9.0").returncode, 0)
        os.remove(self.program)
        configured = self.maintainer("postinst", "configure", "0.9.0")
        self.assertEqual(configured.returncode, 0)
        self.assertIn("could not give", configured.stderr)


if __name__ == "__main__":
    DEB = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("KY_PACKAGE_DEB", "")
    if not DEB:
        print("no package named (KY_PACKAGE_DEB): skipped")
        sys.exit(77)
    unittest.main()
