#!/usr/bin/python3
"""Writes small PNG files of the kinds a reader must tell apart into FOLDER, one per line of
CASES: 8-bit grey and RGB with and without resolution, gamma, text before and after the pixel
data, transparency, a row of one pixel, a very tall picture. Prints the file names."""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, colour, before=b"", after=b""):
    channels = 3 if colour == 2 else 1
    rng = random.Random(width * 7 + height)
    rows = b"".join(bytes([rng.randrange(5)]) + bytes(rng.randrange(256) for _ in range(width * channels))
                    for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) + before
            + b"".join(chunk(b"IDAT", part) for part in split(zlib.compress(rows, 6))) + after + chunk(b"IEND", b""))


def split(data, size=1000):
    return [data[i:i + size] for i in range(0, len(data), size)] or [b""]


def text(key, value):
    return chunk(b"tEXt", key + b"\0" + value)


CASES = {
    "rgb.png": png(37, 11, 2),
    "grey.png": png(29, 13, 0),
    "rgb-300dpi.png": png(9, 7, 2, chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1))),
    "rgb-unknown-unit.png": png(9, 7, 2, chunk(b"pHYs", struct.pack(">IIB", 3, 2, 0))),
    "rgb-srgb-gamma.png": png(9, 7, 2, chunk(b"gAMA", struct.pack(">I", 45455))),
    "rgb-gamma-1.png": png(9, 7, 2, chunk(b"gAMA", struct.pack(">I", 100000))),
    "grey-text-before.png": png(8, 8, 0, text(b"Annotations", b"before") + text(b"Title", b"x")),
    "rgb-text-after.png": png(8, 8, 2, b"", text(b"Annotations", b"after")),
    "rgb-key-colour.png": png(8, 8, 2, chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3))),
    "grey-key-level.png": png(8, 8, 0, chunk(b"tRNS", struct.pack(">H", 7))),
    "one-row.png": png(3001, 1, 2),
    "tall.png": png(2, 60000, 0),
}

folder = sys.argv[1]
for name, data in CASES.items():
    with open(f"{folder}/{name}", "wb") as out:
        out.write(data)
    print(name)
