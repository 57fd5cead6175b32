#!/usr/bin/env python3
"""scripts/zip-folder.py packs plain files and folders, and refuses, with one
line and no zip, whatever else a release folder holds.

    tests/scripts/zip_folder.py PROJECT_DIR
"""

import os
import socket
import subprocess
import sys
import tempfile
import zipfile

script = os.path.join(sys.argv[1], "scripts", "zip-folder.py")
failures = []


def pack(output, folder):
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    return subprocess.run([sys.executable, script, output, folder], env=env, capture_output=True,
                          text=True, errors="replace", timeout=20)


def plain_release(work):
    folder = os.path.join(work, "release")
    os.makedirs(os.path.join(folder, "docs"))
    with open(os.path.join(folder, "program.exe"), "wb") as f:
        f.write(b"MZ program")
    with open(os.path.join(folder, "docs", "README.txt"), "w") as f:
        f.write("read me\r\n")
    return folder


def check_packs():
    with tempfile.TemporaryDirectory() as work:
        folder = plain_release(work)
        output = os.path.join(work, "release.zip")
        result = pack(output, folder)
        if result.returncode != 0:
            failures.append(f"packs: a plain folder was refused: {result.stderr.strip()}")
            return
        with zipfile.ZipFile(output) as archive:
            names = archive.namelist()
            content = archive.read("release/program.exe")
        expected = ["release/", "release/docs/", "release/docs/README.txt", "release/program.exe"]
        if names != expected or content != b"MZ program":
            failures.append(f"packs: entries {names}, expected {expected}")


# Each row: what the folder holds besides plain files, set up by a function of
# (folder, work); and the word the one-line refusal must contain.
def file_link(folder, work):
    secret = os.path.join(work, "outside.txt")
    with open(secret, "w") as f:
        f.write("outside the release")
    os.symlink(secret, os.path.join(folder, "linked.txt"))


def folder_link(folder, work):
    os.makedirs(os.path.join(work, "elsewhere"))
    os.symlink(os.path.join(work, "elsewhere"), os.path.join(folder, "linked-folder"))


def dangling_link(folder, work):
    os.symlink(os.path.join(work, "nothing-here"), os.path.join(folder, "dangling"))


def non_utf8_name(folder, work):
    with open(os.path.join(os.fsencode(folder), b"caf\xe9.txt"), "w") as f:
        f.write("latin-1 name")


def named_pipe(folder, work):
    os.mkfifo(os.path.join(folder, "docs", "pipe"))


def unix_socket(folder, work):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(folder, "socket"))
    listener.close()


def output_inside(folder, work):
    return os.path.join(folder, "release.zip")


rows = [
    ("symlink to a file outside", file_link, "symbolic link"),
    ("symlink to a folder", folder_link, "symbolic link"),
    ("dangling symlink", dangling_link, "symbolic link"),
    ("name not UTF-8", non_utf8_name, "not UTF-8"),
    ("named pipe", named_pipe, "named pipe"),
    ("socket", unix_socket, "socket"),
    ("output inside the folder", output_inside, "inside the folder"),
]


def check_refuses(label, setup, word):
    with tempfile.TemporaryDirectory() as work:
        folder = plain_release(work)
        output = setup(folder, work) or os.path.join(work, "release.zip")
        try:
            result = pack(output, folder)
        except subprocess.TimeoutExpired:
            failures.append(f"{label}: still packing after 20 s")
            return
        lines = result.stderr.strip().splitlines()
        if result.returncode == 0:
            failures.append(f"{label}: packed (status 0)")
        elif len(lines) != 1 or word not in lines[0] or "Traceback" in result.stderr:
            failures.append(f"{label}: not one line naming it: {result.stderr.strip()!r}")
        elif os.path.exists(os.path.join(work, "release.zip")):
            failures.append(f"{label}: a zip was left behind")


check_packs()
for row in rows:
    check_refuses(*row)
for failure in failures:
    print("FAIL", failure)
print(f"{1 + len(rows) - len(failures)} of {1 + len(rows)} cases passed")
sys.exit(1 if failures else 0)
