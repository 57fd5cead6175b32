"""What a screen reader learns from the window, heard on a private accessibility bus.

    test_accessibility.py PROGRAM

Types a phrase into the hidden fields, asks for a password with phrases that
differ and then with none, empties everything with Ctrl+E, pastes a text with
a NUL and one longer than a field holds, and checks what went over the bus and
what the hidden fields' interfaces answer.
"""

import subprocess
import sys
import time
import unittest

import pyatspi
from gi.repository import GLib

from running_window import WAIT_SECONDS, RunningWindow, wait_until

MASTER = "quiz jax"
CONFIRMATION = "quiz jaw"
# None of these is in the hidden fields' names or placeholder text.
TYPED = set(MASTER + CONFIRMATION) - {" "}
HIDDEN = ("Master phrase", "Confirm phrase")
# Pasted: what comes before the NUL, and one character more than a field holds.
BEFORE_NUL = "quiz"
FIELD_LIMIT = 32767
CUT_AT_NUL = "Only the text before a NUL character was taken: a phrase cannot hold one"
CUT_AT_LIMIT = f"Only the first {FIELD_LIMIT} characters were taken: the field holds no more"


# Role names as Debian 12's AT-SPI gives them; Debian 13's (2.56) calls a
# push button "button".
ROLE_NAMES = {pyatspi.ROLE_PUSH_BUTTON: "push button"}


def describe(accessible):
    try:
        role = accessible.getRole()
        return ROLE_NAMES.get(role, accessible.getRoleName()), accessible.name
    except Exception:  # gone meanwhile
        return None, None


def find(role, name):
    return pyatspi.findDescendant(registered_application(), lambda each: describe(each) == (role, name))


COUNTERS_TYPED = ["Confirm phrase length: 8", "Master phrase length: 8", "Password length: 0", "Web Site length: 0"]
COUNTERS_CLEARED = ["Confirm phrase length: 0", "Master phrase length: 0", "Password length: 0", "Web Site length: 0"]


def counter_names():
    found = pyatspi.findAllDescendants(registered_application(),
                                       lambda each: describe(each)[0] == "label" and " length: " in describe(each)[1])
    return sorted(describe(label)[1] for label in found)


def offer_on_clipboard(text, target="UTF8_STRING"):
    """Another program owns the clipboard with text; xclip stays to serve it."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard", "-t", target], input=text.encode(),
                   stdout=subprocess.DEVNULL, check=True, timeout=WAIT_SECONDS)


def tips_shown():
    """The tool tips that appeared, by name; a tip going away is no word more."""
    return [name for kind, role, name, text, detail in Accessibility.events
            if kind == "object:state-changed:showing" and role == "tool tip" and detail == 1]


def registered_application():
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name == "veltrin":
            return application
    return None


class Accessibility(unittest.TestCase):
    program = None

    @classmethod
    def setUpClass(cls):
        cls.events = []
        cls.step_errors = []
        cls.warnings = []
        cls.window = cls.start_registered()
        pyatspi.Registry.registerEventListener(cls.record, "object", "window", "focus")
        cls.window.focus()
        cls.run_steps([
            cls.read_top_level,
            cls.read_warnings("at start"),
            lambda: cls.window.type(MASTER),
            lambda: cls.window.keys("Tab"),
            lambda: cls.window.type(CONFIRMATION),
            cls.read_hidden_fields,
            cls.read_settled("counters_typed", counter_names, COUNTERS_TYPED),
            lambda: cls.window.keys("Return"),          # "Phrases are not equal"
            lambda: cls.window.keys("ctrl+e"),          # the focus goes to Master phrase
            cls.read_settled("counters_cleared", counter_names, COUNTERS_CLEARED),
            lambda: cls.window.keys("Return"),          # "Empty phrase is not secure"
            cls.read_warnings("Caps Lock off"),
            lambda: cls.window.keys("Caps_Lock"),       # the warning appears in Master phrase
            lambda: cls.window.keys("Left", "Right"),   # and stays, without a word more
            cls.read_warnings("Caps Lock on", shown=True),
            lambda: cls.window.keys("Caps_Lock"),
            cls.read_warnings("Caps Lock off again"),
            # GTK programs and browsers offer the MIME name; Qt 5 cuts X11's
            # own text at the NUL before the window could tell.
            lambda: offer_on_clipboard(BEFORE_NUL + "\0jax", "text/plain;charset=utf-8"),
            lambda: cls.window.keys("ctrl+v"),          # into Master phrase
            cls.wait_for("the tip on the NUL", lambda: CUT_AT_NUL in tips_shown()),
            # Into Web Site: the toolkit announces a cut insertion whole, so
            # in a hidden field it would add a mask character to the count.
            lambda: cls.window.keys("Tab", "Tab"),
            lambda: offer_on_clipboard("x" * (FIELD_LIMIT + 1)),
            lambda: cls.window.keys("ctrl+v"),
            cls.wait_for("the tip on the limit", lambda: CUT_AT_LIMIT in tips_shown()),
        ])

    @classmethod
    def tearDownClass(cls):
        status = cls.window.quit()
        if status != 0:
            raise AssertionError(f"the program did not end cleanly: {status}")

    @classmethod
    def start_registered(cls):
        # Qt 5 now and then fails to register at start-up ("Could not query
        # active accessibility event listeners") and never tries again; a new
        # start does.
        for attempt in range(4):
            window = RunningWindow(cls.program)
            window.start()
            if wait_until(lambda: registered_application() is not None, 4):
                return window
            window.stop()
        raise AssertionError("the program never registered on the accessibility bus")

    @classmethod
    def record(cls, event):
        role, name = describe(event.source)
        text = event.any_data if isinstance(event.any_data, str) else ""
        if event.type == "object:property-change:accessible-description":
            # The event carries no value: the description as it is now.
            text = event.source.description
        cls.events.append((event.type, role, name, text, event.detail1))

    @classmethod
    def wait_for(cls, what, condition):
        """A step that holds the next ones back until condition holds, or fails after WAIT_SECONDS."""
        deadline = None

        def step():
            nonlocal deadline
            if deadline is None:
                deadline = time.monotonic() + WAIT_SECONDS
            if condition():
                return True
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: not in {WAIT_SECONDS} s")
            return False
        return step

    @classmethod
    def run_steps(cls, steps):
        # Events arrive through the main loop, so the steps run from it; a
        # step that answers False runs again.
        pending = list(steps)

        def next_step():
            try:
                if pending:
                    if pending[0]() is not False:
                        pending.pop(0)
                    return True
            except Exception as error:
                cls.step_errors.append(repr(error))
            pyatspi.Registry.stop()
            return False

        GLib.timeout_add(400, next_step)
        pyatspi.Registry.start()

    @classmethod
    def read_hidden_fields(cls):
        cls.hidden_fields = {}
        for name in HIDDEN:
            text = find("password text", name).queryText()
            character = text.getCharacterAtOffset(0)
            around, start, end = text.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_CHAR)
            cls.hidden_fields[name] = text.getText(0, -1) + around + (chr(character) if character > 0 else "")

    @staticmethod
    def settling(read, settled, keep):
        """A step that passes what read() gives to keep once settled() says
        it is what the keys sent should give, or as it is after WAIT_SECONDS:
        the window takes keys a moment after they are sent."""
        deadline = None

        def step():
            nonlocal deadline
            if deadline is None:
                deadline = time.monotonic() + WAIT_SECONDS
            value = read()
            if not settled(value) and time.monotonic() <= deadline:
                return False
            keep(value)
            return True
        return step

    @classmethod
    def read_warnings(cls, moment, shown=False):
        """A step that records every showing object that speaks of Caps Lock,
        by name or by description, whatever its role: once the warning shows
        in the field and on its button (shown), or once nothing speaks of it."""
        def speaks_of_caps_lock(each):
            try:
                said = (each.name or "") + (each.description or "")
                return "Caps Lock" in said and each.getState().contains(pyatspi.STATE_SHOWING)
            except Exception:  # gone meanwhile
                return False
        return cls.settling(
            lambda: pyatspi.findAllDescendants(registered_application(), speaks_of_caps_lock),
            lambda found: len(found) >= 2 if shown else not found,
            lambda found: cls.warnings.append((moment, sorted(describe(each) + (each.description,) for each in found))))

    @classmethod
    def read_top_level(cls):
        cls.top_level = [describe(child) for child in registered_application()]

    @classmethod
    def read_settled(cls, name, read, expected):
        """A step that keeps read() as the attribute name once it gives expected."""
        return cls.settling(read, lambda value: value == expected, lambda value: setattr(cls, name, value))

    def hidden_field_events(self, kind):
        return [event for event in self.events if event[1] == "password text" and event[0].startswith(kind)]

    def test_no_typed_character_in_any_event_of_a_hidden_field(self):
        for event in self.events:
            # A description is the program's own text, not what was typed.
            if event[1] == "password text" and event[0] != "object:property-change:accessible-description":
                self.assertFalse(TYPED & set(event[3]), event)

    def test_insertions_still_announced_with_their_length(self):
        inserted = "".join(event[3] for event in self.hidden_field_events("object:text-changed:insert"))
        self.assertEqual(len(inserted), len(MASTER) + len(CONFIRMATION) + len(BEFORE_NUL))

    def test_clear_all_announces_the_deletions_masked(self):
        deleted = [event for event in self.hidden_field_events("object:text-changed:delete")]
        self.assertEqual(sorted(len(event[3]) for event in deleted), [len(MASTER), len(CONFIRMATION)])

    def test_caret_moves_still_announced(self):
        self.assertTrue(self.hidden_field_events("object:text-caret-moved"))

    def test_every_step_ran(self):
        self.assertEqual(self.step_errors, [])

    def test_hidden_fields_keep_name_and_role_but_show_nothing_typed(self):
        self.assertEqual(sorted(self.hidden_fields), sorted(HIDDEN))
        for name, shown in self.hidden_fields.items():
            self.assertFalse(TYPED & set(shown), (name, shown))

    def test_counters_say_what_they_count(self):
        self.assertEqual(self.counters_typed, COUNTERS_TYPED)
        self.assertEqual(self.counters_cleared, COUNTERS_CLEARED)

    def test_window_is_announced_by_its_name(self):
        names = [name for role, name in self.top_level]
        self.assertEqual(names, ["Veltrin Password Generator"])

    def test_caps_lock_is_announced_once(self):
        announced = [event[2] for event in self.events
                     if event[0] == "object:property-change:accessible-description" and event[3] == "Caps Lock is on"]
        self.assertEqual(announced, ["Master phrase"])

    def test_caps_lock_warning_shows_only_while_on(self):
        # Caps Lock goes on in Master phrase, where Clear all left the focus.
        # While on, the field says it, and the icon is a button (named by
        # the toolkit's version's own rules) that says it too.
        self.assertEqual([moment for moment, found in self.warnings],
                         ["at start", "Caps Lock off", "Caps Lock on", "Caps Lock off again"])
        found = dict(self.warnings)
        for moment in ("at start", "Caps Lock off", "Caps Lock off again"):
            self.assertEqual(found[moment], [], moment)
        self.assertIn(("password text", "Master phrase", "Caps Lock is on"), found["Caps Lock on"])
        roles = [role for role, name, description in found["Caps Lock on"]]
        self.assertEqual(sorted(roles), ["password text", "push button"])

    def test_refusals_and_cut_input_are_announced(self):
        self.assertEqual(tips_shown(), ["Phrases are not equal", "Empty phrase is not secure", CUT_AT_NUL, CUT_AT_LIMIT])


if __name__ == "__main__":
    Accessibility.program = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
