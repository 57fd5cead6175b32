#!/usr/bin/env python3
"""Draws the application icon: a white padlock on a blue rounded square.

Writes veltrin-N.png (N = 16, 32, 48, 256), the same images as raw RGBA rows
(veltrin-N.rgba: top row first, 4 bytes a pixel, not premultiplied), and
veltrin.ico (24-bit images of 256, 16, 32 and 48 px, in that order) next to
this script. Plain Python only,
so the committed files can be redrawn anywhere:  python3 make_icons.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BLUE = (0x25, 0x4f, 0x8c)
WHITE = (0xff, 0xff, 0xff)
SAMPLES = 4  # per axis, for anti-aliasing


def rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shade(x, y):
    """Colour at a point of the unit square, or None where transparent."""
    if not rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.18):
        return None
    keyhole = (x - 0.5) ** 2 + (y - 0.6) ** 2 <= 0.06 ** 2 or (0.465 <= x <= 0.535 and 0.6 <= y <= 0.74)
    body = rounded_rect(x, y, 0.24, 0.44, 0.76, 0.84, 0.05)
    if body:
        return BLUE if keyhole else WHITE
    r = ((x - 0.5) ** 2 + (y - 0.44) ** 2) ** 0.5
    arch = y <= 0.44 and 0.12 <= r <= 0.2
    legs = 0.44 < y <= 0.5 and (0.3 <= x <= 0.38 or 0.62 <= x <= 0.7)
    return WHITE if arch or legs else BLUE


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shade((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if covered:
                row.append(tuple(round(c / covered) for c in acc) + (round(255 * covered / SAMPLES ** 2),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def rgba(rows):
    return b"".join(bytes(c for pixel in row for c in pixel) for row in rows)


def dib24(rows):
    """A 24-bit icon image: header, bottom-up BGR rows, then the 1-bit mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, 0, 0, 0, 0, 0)
    colour = b""
    mask = b""
    colour_pad = b"\x00" * ((4 - size * 3 % 4) % 4)
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        colour += b"".join(bytes((b, g, r)) if a >= 128 else b"\x00\x00\x00" for r, g, b, a in row) + colour_pad
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 24, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    rendered = {size: render(size) for size in (16, 32, 48, 256)}
    for size, rows in rendered.items():
        with open(os.path.join(HERE, "veltrin-%d.png" % size), "wb") as out:
            out.write(png(rows))
        with open(os.path.join(HERE, "veltrin-%d.rgba" % size), "wb") as out:
            out.write(rgba(rows))
    with open(os.path.join(HERE, "veltrin.ico"), "wb") as out:
        out.write(ico([(size, dib24(rendered[size])) for size in (256, 16, 32, 48)]))


if __name__ == "__main__":
    main()
