"""The window's identity on X11: an icon, and the class its desktop entry claims.

    test_identity.py PROGRAM DESKTOP_ENTRY
"""

import configparser
import sys
import unittest

from running_window import RunningWindow


class Identity(unittest.TestCase):
    program = None
    entry_file = None

    @classmethod
    def setUpClass(cls):
        cls.window = RunningWindow(cls.program)
        cls.window.start()

    @classmethod
    def tearDownClass(cls):
        status = cls.window.quit()
        if status != 0:
            raise AssertionError(f"the program did not end cleanly: {status}")

    def test_window_has_icon_of_every_size(self):
        icon = self.window.property("_NET_WM_ICON")
        self.assertIsNotNone(icon, "no _NET_WM_ICON")
        # Width, height, then width * height pixels, for each image.
        sizes = []
        at = 0
        while at + 2 <= len(icon):
            width, height = icon[at], icon[at + 1]
            sizes.append((width, height))
            at += 2 + width * height
        self.assertEqual(at, len(icon))
        self.assertEqual(sorted(sizes), [(16, 16), (32, 32), (48, 48), (256, 256)])

    def test_class_is_the_one_the_desktop_entry_claims(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.entry_file)
        claimed = entry["Desktop Entry"]["StartupWMClass"]
        # Instance name, then class name, each ending in a zero byte.
        instance, window_class, rest = bytes(self.window.property("WM_CLASS")).split(b"\0")
        self.assertEqual(rest, b"")
        self.assertEqual(window_class.decode(), claimed)


if __name__ == "__main__":
    Identity.program, Identity.entry_file = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
