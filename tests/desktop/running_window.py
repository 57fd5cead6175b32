"""Starts the window program on the current X display and reaches it there."""

import signal
import subprocess
import time

import Xlib.X
import Xlib.display

# How long to wait for the program or a tool: only one that hangs uses all of
# it, so it is generous enough for a loaded machine.
WAIT_SECONDS = 60


def describe_status(status):
    """An exit status as Popen gives it, in words: a crash shows its signal."""
    if status < 0:
        return f"crashed: signal {-status} ({signal.Signals(-status).name})"
    return f"exit status {status}"


class RunningWindow:
    def __init__(self, program):
        self.program = program
        self.process = None
        self.window_id = None

    def start(self):
        """Starts the program and finds its window; says why when it can't."""
        self.process = subprocess.Popen([self.program])
        end = time.monotonic() + WAIT_SECONDS
        while True:
            # Qt also makes a hidden leader window; only the window itself is mapped.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                   capture_output=True, text=True, timeout=WAIT_SECONDS)
            windows = found.stdout.split()
            if windows:
                self.window_id = windows[-1]
                return
            status = self.process.poll()
            if status is not None:
                raise AssertionError(f"{self.program} ended before it showed a window: {describe_status(status)}")
            if time.monotonic() > end:
                self.stop()
                raise AssertionError(f"{self.program} showed no window in {WAIT_SECONDS} s; killed")
            time.sleep(0.1)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=WAIT_SECONDS)

    def quit(self):
        """Ends the program with Ctrl+Q, as a person would; returns 0, or in words how it ended.

        A sanitizer build checks for leaks on this way out."""
        self.focus()
        self.keys("ctrl+q")
        try:
            status = self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.stop()
            return f"still running {WAIT_SECONDS} s after Ctrl+Q; killed"
        return status if status == 0 else describe_status(status)

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window_id], check=True, timeout=WAIT_SECONDS)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "20", *keys], check=True, timeout=WAIT_SECONDS)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=WAIT_SECONDS)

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
