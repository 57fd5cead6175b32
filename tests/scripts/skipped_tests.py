#!/usr/bin/env python3
"""scripts/skipped-tests.py names each test that this machine's ctest skipped,
with the reason the test printed last, and no test that ran.

    tests/scripts/skipped_tests.py PROJECT_DIR
"""

import os
import subprocess
import sys
import tempfile

script = os.path.join(sys.argv[1], "scripts", "skipped-tests.py")

# A test that skips by its status, one that ran and one that failed.
FIXTURE = """cmake_minimum_required(VERSION 3.16)
project(fixture NONE)
enable_testing()
add_test(NAME needs_root COMMAND sh -c "echo starting; echo 'skipped: needs root'; exit 77")
set_tests_properties(needs_root PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME ran COMMAND sh -c "echo 'all good'")
add_test(NAME failed COMMAND sh -c "echo 'went wrong'; exit 1")
"""


def run(command, folder):
    return subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=120)


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "CMakeLists.txt"), "w") as f:
        f.write(FIXTURE)
    build = os.path.join(work, "build")
    configured = run(["cmake", "-S", work, "-B", build], work)
    if configured.returncode != 0:
        sys.exit(f"the fixture did not configure: {configured.stderr}")
    run(["ctest", "--output-junit", "results.xml"], build)
    listed = run([sys.executable, script, "results.xml"], build)

expected = "Skipped tests, and why:\n  needs_root: skipped: needs root\n"
if listed.returncode != 0 or listed.stdout != expected:
    sys.exit(f"status {listed.returncode}, printed:\n{listed.stdout}{listed.stderr}expected:\n{expected}")
print(listed.stdout, end="")
