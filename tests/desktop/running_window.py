"""Starts the window program on the current X display and reaches it there."""

import subprocess
import time

import Xlib.X
import Xlib.display


class RunningWindow:
    def __init__(self, program):
        self.program = program
        self.process = None
        self.window_id = None

    def start(self):
        self.process = subprocess.Popen([self.program])
        found = subprocess.run(["xdotool", "search", "--sync", "--pid", str(self.process.pid)],
                               capture_output=True, text=True, timeout=10)
        # Qt also maps a hidden leader window; the visible one comes last.
        self.window_id = found.stdout.split()[-1]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def quit(self):
        """Ends the program with Ctrl+Q, as a person would; returns its exit status.

        A sanitizer build checks for leaks on this way out."""
        self.focus()
        self.keys("ctrl+q")
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.stop()
            return "still running after Ctrl+Q"

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window_id], check=True, timeout=10)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "20", *keys], check=True, timeout=10)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=10)

    def property(self, name):
        """The window's property as the X server holds it: bytes or a list of numbers."""
        display = Xlib.display.Display()
        try:
            window = display.create_resource_object("window", int(self.window_id))
            value = window.get_full_property(display.intern_atom(name), Xlib.X.AnyPropertyType)
            return None if value is None else value.value
        finally:
            display.close()


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()
