"""What a screen reader learns of the page that asked, from the fill window.

    test_fill_accessibility.py PROGRAM CHROMIUM_EXTENSION_ID

Starts the program as Chromium starts its host, for an origin whose host is
far too long for the screen, and reads the window over a private
accessibility bus: the line that shows the origin shortened must still give
the whole origin.
"""

import struct
import subprocess
import sys
import unittest

import pyatspi

from running_window import WAIT_SECONDS, wait_until

ORIGIN = ("https://accounts.bank.com." + "a" * 60 + "." + "b" * 60 + "." + "c" * 40 + ".evil-login.net")


def labels():
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name == "veltrin":
            return [label.name for label in pyatspi.findAllDescendants(
                application, lambda each: each.getRoleName() == "label")]
    return []


class FillAccessibility(unittest.TestCase):
    program = None
    caller = None

    def test_the_whole_origin_is_heard(self):
        request = ('{"request":"fill","origin":"%s"}' % ORIGIN).encode()
        host = subprocess.Popen([self.program, self.caller], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            host.stdin.write(struct.pack("=I", len(request)) + request)
            host.stdin.flush()
            # The window shows before the first answer.
            length = struct.unpack("=I", host.stdout.read(4))[0]
            self.assertIn(b'"waiting"', host.stdout.read(length))
            wait_until(lambda: ORIGIN in labels(), WAIT_SECONDS)
            self.assertIn(ORIGIN, labels())
        finally:
            host.stdin.close()
            try:
                host.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                host.kill()
                host.wait()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    FillAccessibility.program = sys.argv[1]
    FillAccessibility.caller = f"chrome-extension://{sys.argv[2]}/"
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
