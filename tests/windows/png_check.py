#!/usr/bin/env python3
"""png_check.py PICTURE [--min-colours N] [--min-busy F]: is PICTURE more than a blank window?

Prints its size, the number of distinct colours and the share of pixels that differ from the
most common colour; fails when either is below its minimum. Reads the 8-bit RGB/RGBA PNGs that
Qt writes (no other library on the machine decodes PNG)."""
import argparse
import struct
import sys
import zlib
from collections import Counter


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("picture")
    ap.add_argument("--min-colours", type=int, default=64)
    ap.add_argument("--min-busy", type=float, default=0.05)
    args = ap.parse_args()
    width, height, bpp, rows = read_png(args.picture)
    counts = Counter()
    for line in rows[::2]:
        for x in range(0, width * bpp, bpp * 2):
            counts[line[x:x + 3]] += 1
    total = sum(counts.values())
    busy = 1 - counts.most_common(1)[0][1] / total
    print(f"{args.picture}: {width}x{height}, {len(counts)} colours, {busy:.1%} off the background")
    if len(counts) < args.min_colours or busy < args.min_busy:
        print(f"{args.picture}: looks blank (wanted {args.min_colours} colours and {args.min_busy:.0%})")
        sys.exit(1)


if __name__ == "__main__":
    main()
