#!/usr/bin/env python3
"""png_colours.py FILE: prints WIDTH HEIGHT COLOURS INKED for an 8-bit RGB or
RGBA PNG: how many different colours its pixels have and the share of pixels
that are not near white. Fails on anything else."""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def unfilter(data, width, height, channels):
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = data[at], bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            guess = [0, left, up, (left + up) // 2, paeth(left, up, corner)][kind]
            row[i] = (row[i] + guess) & 0xFF
        rows.append(row)
        previous = row
    return rows


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type = header[:4]
    if depth != 8 or colour_type not in (2, 6):
        sys.exit("unsupported PNG: depth %d, colour type %d" % (depth, colour_type))
    channels = 3 if colour_type == 2 else 4
    colours, inked = set(), 0
    for row in unfilter(zlib.decompress(idat), width, height, channels):
        for x in range(0, len(row), channels):
            pixel = bytes(row[x:x + 3])
            colours.add(pixel)
            inked += min(pixel) < 230
    print(width, height, len(colours), "%.3f" % (inked / (width * height)))


main()
