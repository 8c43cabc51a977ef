#!/usr/bin/env python3
"""Writes the sample files of this folder.

x.tif        the smallest useful file: one directory with ImageWidth 1728
             and XResolution 200/1 (46 bytes, little-endian).
gradient.tif an ordinary 64 x 48 grey image, 8 bits, uncompressed, one strip,
             with the baseline tags a scanner would write (big-endian).
gray16.tif   a 16 x 12 grey image of 16-bit samples, uncompressed, one strip
             (little-endian): what ifdflip converts only with --full.
big.tif      gradient.tif as a BigTIFF file, little-endian, written by libtiff's
             tiffcp -8 (libtiff-tools): 20-byte entries, LONG8 strip offsets.
photo.tif    a 16 x 12 RGB image as a camera's software would leave it: an
             ICC profile, and an Exif directory with the exposure; written by
             tifffile and exiftool (python3-tifffile, libimage-exiftool-perl),
             the profile taken from a file of the test corpus.
"""
import struct
import subprocess
import sys
from pathlib import Path

SHORT, LONG, RATIONAL, ASCII = 3, 4, 5, 2
SIZES = {1: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8}


def tiff(order, entries, pixels, version=42):
    """One directory at offset 8, values after it, then the pixel strip."""
    e = "<" if order == "II" else ">"
    count = len(entries)
    values_at = 8 + 2 + 12 * count + 4
    strip_placeholder = []
    head = bytearray(order.encode() + struct.pack(e + "HI", version, 8))
    directory = bytearray(struct.pack(e + "H", count))
    values = bytearray()
    for tag, typ, vals in sorted(entries, key=lambda t: t[0]):
        if typ == ASCII:
            raw = vals.encode() + b"\0"
            n = len(raw)
        elif typ == RATIONAL:
            raw = b"".join(struct.pack(e + "II", a, b) for a, b in vals)
            n = len(vals)
        else:
            fmt = {SHORT: "H", LONG: "I"}[typ]
            raw = b"".join(struct.pack(e + fmt, v) for v in vals)
            n = len(vals)
        if tag == 273:
            strip_placeholder.append(len(directory) + 8)
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack(e + "I", values_at + len(values))
            values += raw
            if len(values) % 2:
                values += b"\0"
        directory += struct.pack(e + "HHI", tag, typ, n) + field
    directory += struct.pack(e + "I", 0)
    strip_at = values_at + len(values)
    for at in strip_placeholder:
        directory[at:at + 4] = struct.pack(e + "I", strip_at)
    return bytes(head + directory + values + pixels)


def main(folder):
    folder = Path(folder)
    x = tiff("II", [(256, SHORT, [1728]), (282, RATIONAL, [(200, 1)])], b"")
    # The header, the directory at 8 and the rational at 38: 46 bytes.
    assert len(x) == 46
    (folder / "x.tif").write_bytes(x)

    width, height = 64, 48
    pixels = bytes((x * 4 + y) % 256 for y in range(height) for x in range(width))
    grey = tiff("MM", [
        (254, LONG, [0]),
        (256, SHORT, [width]),
        (257, SHORT, [height]),
        (258, SHORT, [8]),
        (259, SHORT, [1]),
        (262, SHORT, [1]),
        (273, LONG, [0]),
        (277, SHORT, [1]),
        (278, SHORT, [height]),
        (279, LONG, [len(pixels)]),
        (282, RATIONAL, [(72, 1)]),
        (283, RATIONAL, [(72, 1)]),
        (296, SHORT, [2]),
        (305, ASCII, "make_examples.py"),
    ], pixels)
    (folder / "gradient.tif").write_bytes(grey)
    subprocess.run(["tiffcp", "-8", "-L", str(folder / "gradient.tif"), str(folder / "big.tif")], check=True)

    width, height = 16, 12
    samples = b"".join(struct.pack("<H", x * 4000 + y * 100) for y in range(height) for x in range(width))
    (folder / "gray16.tif").write_bytes(tiff("II", [
        (256, SHORT, [width]),
        (257, SHORT, [height]),
        (258, SHORT, [16]),
        (259, SHORT, [1]),
        (262, SHORT, [1]),
        (273, LONG, [0]),
        (277, SHORT, [1]),
        (278, SHORT, [height]),
        (279, LONG, [len(samples)]),
        (305, ASCII, "make_examples.py"),
    ], samples))
    photo(folder / "photo.tif")


def photo(path):
    import numpy
    import tifffile

    corpus = Path(__file__).parent.parent / "tests" / "corpus" / "files" / "vips_u8_rgb_icc_le.tif"
    with tifffile.TiffFile(corpus) as source:
        icc = source.pages[0].tags[34675].value
    y, x = numpy.mgrid[0:12, 0:16]
    rgb = numpy.stack([x * 16, y * 21, (x + y) * 9], axis=-1).astype(numpy.uint8)
    tifffile.imwrite(path, rgb, photometric="rgb", software="make_examples.py", metadata=None,
                     extratags=[(34675, 7, len(icc), icc, True)])
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Example", "-Model=Camera 1",
                    "-DateTimeOriginal=2026:12:13 10:00:00", "-ExposureTime=1/125", "-FNumber=4", "-ISO=200",
                    str(path)], check=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
