#!/usr/bin/env python3
"""Packs a folder into a zip whose bytes depend on the files' contents only.

    scripts/zip-folder.py OUTPUT.zip FOLDER

The entries are named FOLDER's last component and the paths below it, listed
in sorted order, every one with the time SOURCE_DATE_EPOCH gives (UTC) and a
fixed mode: 0755 for folders, 0644 for files. The file system's listing order,
the files' own times and modes, the owner and the time zone leave no trace.
"""

import os
import stat
import sys
import time
import zipfile


def entry(name, date_time, mode):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # Unix, so that the mode below is read as one
    info.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        info.external_attr |= 0x10  # the MS-DOS folder flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT.zip FOLDER")
    output, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    parent = os.path.dirname(folder)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch or not epoch.isdigit():
        sys.exit(f"{sys.argv[0]}: SOURCE_DATE_EPOCH must hold the release's time in seconds")
    # Zip times have two-second steps and start in 1980.
    date_time = time.gmtime(max(int(epoch), 315532800))[:6]

    top = os.path.basename(folder)
    names = [top + "/"]
    for root, folders, files in os.walk(folder):
        relative = os.path.relpath(root, parent)
        names += [f"{relative}/{name}/" for name in folders]
        names += [f"{relative}/{name}" for name in files]

    with zipfile.ZipFile(output, "w") as archive:
        for name in sorted(names):
            if name.endswith("/"):
                archive.writestr(entry(name, date_time, stat.S_IFDIR | 0o755), b"")
            else:
                with open(os.path.join(parent, name), "rb") as f:
                    archive.writestr(entry(name, date_time, stat.S_IFREG | 0o644), f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
