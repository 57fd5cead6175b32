#!/usr/bin/env python3
"""Packs a folder into a zip whose bytes depend on the files' contents only.

    scripts/zip-folder.py OUTPUT.zip FOLDER

The entries are named FOLDER's last component and the paths below it, listed
in sorted order, every one with the time SOURCE_DATE_EPOCH gives (UTC) and a
fixed mode: 0755 for folders, 0644 for files. The file system's listing order,
the files' own times and modes, the owner and the time zone leave no trace.

Only plain files and folders with UTF-8 names go into a release: a link, a
pipe, a device or a socket, a name in another encoding, or an OUTPUT inside
FOLDER is refused with one line naming it, and no zip is written.
"""

import os
import stat
import sys
import time
import zipfile


class Refused(Exception):
    """What the folder holds that a release must not."""


def entry(name, date_time, mode):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # Unix, so that the mode below is read as one
    info.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        info.external_attr |= 0x10  # the MS-DOS folder flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def shown(path):
    """The path as one printable line, whatever bytes its name has."""
    return ascii(os.fsdecode(path))[1:-1] if not path.isprintable() else path


def kind(mode):
    for test, name in ((stat.S_ISLNK, "a symbolic link"), (stat.S_ISFIFO, "a named pipe"),
                       (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device")):
        if test(mode):
            return name
    return "not a plain file or folder"


def listing(folder, parent):
    """Every entry below FOLDER as (zip name, path, is a folder), checked."""
    found = []
    pending = [folder]
    while pending:
        current = pending.pop()
        with os.scandir(current) as entries:
            for item in entries:
                try:
                    item.name.encode("utf-8")
                except UnicodeEncodeError:
                    raise Refused(f"{shown(item.path)}: the name is not UTF-8") from None
                mode = item.stat(follow_symlinks=False).st_mode
                name = os.path.relpath(item.path, parent)
                if stat.S_ISDIR(mode):
                    found.append((name + "/", item.path, True))
                    pending.append(item.path)
                elif stat.S_ISREG(mode):
                    found.append((name, item.path, False))
                else:
                    raise Refused(f"{shown(item.path)}: {kind(mode)}, which a release must not contain")
    return found


def pack(output, folder):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch or not epoch.isdigit():
        raise Refused("SOURCE_DATE_EPOCH must hold the release's time in seconds")
    # Zip times have two-second steps and start in 1980.
    date_time = time.gmtime(max(int(epoch), 315532800))[:6]

    top_mode = os.lstat(folder).st_mode
    if not stat.S_ISDIR(top_mode):
        raise Refused(f"{shown(folder)}: {'not a folder' if not stat.S_ISLNK(top_mode) else kind(top_mode)}")
    real_folder = os.path.realpath(folder)
    real_output = os.path.realpath(output)
    if os.path.commonpath([real_folder, real_output]) == real_folder:
        raise Refused(f"{shown(output)}: the zip would be inside the folder it packs")
    parent = os.path.dirname(folder)
    names = [(os.path.basename(folder) + "/", folder, True)] + listing(folder, parent)

    # Written next to OUTPUT and renamed when whole: a refusal or a failure
    # leaves no zip behind.
    partial = output + ".partial"
    try:
        with zipfile.ZipFile(partial, "w") as archive:
            for name, path, is_folder in sorted(names):
                if is_folder:
                    archive.writestr(entry(name, date_time, stat.S_IFDIR | 0o755), b"")
                    continue
                # O_NOFOLLOW and O_NONBLOCK: what changed since the listing is
                # refused rather than followed or waited for.
                fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
                with os.fdopen(fd, "rb") as f:
                    if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                        raise Refused(f"{shown(path)}: not a plain file")
                    archive.writestr(entry(name, date_time, stat.S_IFREG | 0o644), f.read(), compresslevel=9)
        os.replace(partial, output)
    finally:
        if os.path.lexists(partial):
            os.unlink(partial)


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT.zip FOLDER")
    output, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        pack(output, folder)
    except Refused as refusal:
        sys.exit(f"{sys.argv[0]}: {refusal}")
    except OSError as error:
        where = f"{shown(error.filename)}: " if error.filename else ""
        sys.exit(f"{sys.argv[0]}: {where}{error.strerror}")


if __name__ == "__main__":
    main()
