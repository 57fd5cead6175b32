#!/usr/bin/env python3
"""veltrin.exe --register-browsers and --unregister-browsers under Wine, in a
Wine folder of this test's own: the registry keys as reg.exe reads them, and
the host manifests they name.

    tests/windows_browser_registration.py WINE_SH VELTRIN_EXE WINE_FOLDER HOST_NAME CHROMIUM_ID FIREFOX_ID

WINE_FOLDER is made afresh (and its Wine server ended at the end), so that
nothing the test writes reaches the suite's own Wine folder.
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

# The browsers' keys under HKEY_CURRENT_USER, and whether each one reads the
# Chromium kind of manifest (allowed_origins) or Firefox's (allowed_extensions).
BROWSER_KEYS = [
    (r"Software\Google\Chrome\NativeMessagingHosts", True),
    (r"Software\Chromium\NativeMessagingHosts", True),
    (r"Software\Microsoft\Edge\NativeMessagingHosts", True),
    (r"Software\Mozilla\NativeMessagingHosts", False),
]


class Registration(unittest.TestCase):
    wine = None
    veltrin = None
    folder = None
    host_name = None
    chromium_id = None
    firefox_id = None

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        cls.environment = dict(os.environ, WINEPREFIX=cls.folder, WINEDEBUG="-all",
                               WINEDLLOVERRIDES="mscoree=;mshtml=")
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     env=cls.environment, check=True)
        # As scripts/windows.sh does for the suite's folder: Wine's server
        # and services started with no pipe of the test's, which they would
        # keep open, and the test waiting for them.
        subprocess.run([cls.wine, "wineboot", "--init"], **quiet)
        subprocess.run(["wineserver", "-w"], **quiet)
        subprocess.run(["wineserver", "-p"], **quiet)
        subprocess.run([cls.wine, "cmd", "/c", "exit"], **quiet)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run_wine(self, *arguments):
        return subprocess.run([self.wine, *arguments], env=self.environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300)

    def key(self, parent):
        return "HKEY_CURRENT_USER\\" + parent + "\\" + self.host_name

    def default_value(self, key):
        """The key's default value as reg.exe shows it; None when there is no such key."""
        done = self.run_wine("reg", "query", key, "/ve")
        if done.returncode != 0:
            return None
        for line in done.stdout.splitlines():
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[1] == "REG_SZ":
                return fields[2].strip()
        self.fail(f"reg query {key} shows no default value:\n{done.stdout}")

    def unix_path(self, windows_path):
        done = self.run_wine("winepath", "-u", windows_path)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_register_then_unregister(self):
        for parent, _ in BROWSER_KEYS:
            self.assertIsNone(self.default_value(self.key(parent)), "registered before the test")

        added = self.run_wine(self.veltrin, "--register-browsers")
        self.assertEqual(added.returncode, 0, added.stderr)
        program = self.run_wine("winepath", "-w", os.path.abspath(self.veltrin)).stdout.strip()
        manifests = set()
        for parent, chromium in BROWSER_KEYS:
            with self.subTest(key=parent):
                key = self.key(parent)
                self.assertIn("wrote " + key, added.stdout.splitlines())
                manifest = self.default_value(key)
                self.assertIsNotNone(manifest, f"{key} was not written")
                self.assertTrue(manifest.endswith(self.host_name + ("-chromium.json" if chromium else "-firefox.json")),
                                manifest)
                self.assertIn("wrote " + manifest, added.stdout.splitlines())
                manifests.add(manifest)
                with open(self.unix_path(manifest), encoding="utf-8") as f:
                    written = json.load(f)
                allowed = ({"allowed_origins": [f"chrome-extension://{self.chromium_id}/"]} if chromium
                           else {"allowed_extensions": [self.firefox_id]})
                self.assertEqual(written, {"name": self.host_name, "description": written.get("description"),
                                           "path": program, "type": "stdio", **allowed})
                self.assertTrue(written["description"])
        self.assertEqual(len(manifests), 2, "one manifest for each kind of browser")

        removed = self.run_wine(self.veltrin, "--unregister-browsers")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        for parent, _ in BROWSER_KEYS:
            with self.subTest(key=parent):
                key = self.key(parent)
                self.assertIn("removed " + key, removed.stdout.splitlines())
                self.assertIsNone(self.default_value(key), f"{key} is still there")
        for manifest in manifests:
            self.assertIn("removed " + manifest, removed.stdout.splitlines())
            self.assertFalse(os.path.exists(self.unix_path(manifest)), f"{manifest} is still there")
        # The folder they were written to, left empty, goes with them.
        folder = next(iter(manifests)).rsplit("\\", 1)[0]
        self.assertIn("removed " + folder, removed.stdout.splitlines())
        self.assertFalse(os.path.exists(self.unix_path(folder)), f"{folder} is still there")

        again = self.run_wine(self.veltrin, "--unregister-browsers")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, "nothing to remove: no browser was registered\n")

    def test_unregister_leaves_another_copys(self):
        """A key naming another copy's manifest is not this copy's to remove."""
        key = self.key(BROWSER_KEYS[0][0])
        other = r"C:\other-copy\org.veltrin.fill-chromium.json"
        added = self.run_wine("reg", "add", key, "/ve", "/d", other, "/f")
        self.assertEqual(added.returncode, 0, added.stderr)
        try:
            removed = self.run_wine(self.veltrin, "--unregister-browsers")
            self.assertEqual(removed.returncode, 0, removed.stderr)
            self.assertIn(f"left {key}, which names another program", removed.stdout.splitlines())
            self.assertEqual(self.default_value(key), other)
        finally:
            self.run_wine("reg", "delete", key, "/f")


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__.split("\n\n")[1])
    (Registration.wine, Registration.veltrin, Registration.folder, Registration.host_name,
     Registration.chromium_id, Registration.firefox_id) = sys.argv[1:]
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
