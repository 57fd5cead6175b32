#!/usr/bin/env python3
"""Prints why each test that ctest skipped was skipped: the test's own output,
which ctest shows only with -V, saying "Skipped" alone otherwise.

    skipped-tests.py JUNIT_FILE    (written by ctest --output-junit)
"""

import sys
import xml.etree.ElementTree as ElementTree


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        suite = ElementTree.parse(sys.argv[1]).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print(f"skipped-tests.py: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    skipped = [case for case in suite.iter("testcase") if case.find("skipped") is not None]
    if not skipped:
        return 0
    print("Skipped tests, and why:")
    for case in skipped:
        output = (case.findtext("system-out") or "").strip()
        reason = output.splitlines()[-1] if output else "(the test said nothing)"
        print(f"  {case.get('name')}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
