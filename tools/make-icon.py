#!/usr/bin/env python3
"""Draws Fernwalk's icon and writes it as a Windows .ico file (16, 24, 32, 48 and 64 pixels).

The picture: a dark rounded tile in the window's own background colour with a trail of
footprint dots that ends in a bright position marker. Every size is drawn from the same
shapes with 4x4 supersampling, so the small sizes stay smooth. The output is deterministic;
resources/fernwalk.ico and the PNGs under resources/icons/ are this script's output, committed:

    python3 tools/make-icon.py --out resources/fernwalk.ico --png-folder resources/icons
"""
import argparse
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64)
# The sizes desktops look for in an icon theme (resources/icons/, also this script's output).
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

TILE = (18, 21, 17)          # the main window's background colour
TILE_EDGE = (70, 92, 58)
TRAIL = (126, 170, 96)
MARKER = (196, 236, 120)


def rounded_square_coverage(x, y, radius):
    """1 inside the unit square with rounded corners, else 0 (coordinates in 0..1)."""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return 1.0 if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 else 0.0


# Trail dots along a gentle curve from bottom left to the marker at top right, growing in
# size; (x, y, radius) in unit coordinates, y downwards.
TRAIL_DOTS = [(0.22, 0.80, 0.055), (0.36, 0.68, 0.060), (0.44, 0.53, 0.065),
              (0.56, 0.43, 0.070)]
MARKER_DOT = (0.72, 0.30, 0.130)


def colour_at(x, y):
    """(r, g, b, a) of one sample; a in 0..1."""
    if not rounded_square_coverage(x, y, 0.22):
        return (0, 0, 0, 0.0)
    colour = TILE
    # A thin lighter rim inside the tile's edge.
    if not rounded_square_coverage((x - 0.06) / 0.88, (y - 0.06) / 0.88, 0.2):
        colour = TILE_EDGE
    for dx, dy, r in TRAIL_DOTS:
        if (x - dx) ** 2 + (y - dy) ** 2 <= r * r:
            colour = TRAIL
    mx, my, mr = MARKER_DOT
    distance = math.hypot(x - mx, y - my)
    if distance <= mr:
        colour = MARKER if distance > mr * 0.42 else TILE
    return colour + (1.0,)


def render(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = colour_at((px + (sx + 0.5) / n) / size,
                                           (py + (sy + 0.5) / n) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (n * n)
            if total[3] > 0:
                rgb = [round(c / total[3]) for c in total[:3]]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        rows.append(row)
    return rows


def bitmap_image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def icon_file(sizes):
    images = [bitmap_image(size) for size in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def png_file(size):
    """One size as a PNG (8-bit RGBA), for the desktop's icon theme."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = bytearray()
    for row in render(size):
        raw.append(0)  # no filter
        for pixel in row:
            raw += bytes(pixel)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="the .ico file to write")
    parser.add_argument("--png-folder", help="writes SIZExSIZE/apps/fernwalk.png under this "
                        "folder (a hicolor icon theme's layout) for the Linux desktop's sizes")
    arguments = parser.parse_args()
    if not arguments.out and not arguments.png_folder:
        parser.error("give --out, --png-folder or both")
    if arguments.out:
        with open(arguments.out, "wb") as file:
            file.write(icon_file(SIZES))
    if arguments.png_folder:
        for size in PNG_SIZES:
            folder = os.path.join(arguments.png_folder, "%dx%d" % (size, size), "apps")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "fernwalk.png"), "wb") as file:
                file.write(png_file(size))


if __name__ == "__main__":
    main()
