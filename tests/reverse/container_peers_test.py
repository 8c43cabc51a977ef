#!/usr/bin/python3
"""ifdflip, in both modes, on files of other formats that hold a TIFF
structure, written by real programs: JPEG and PNG with Exif from Pillow,
ImageMagick and exiftool, WebP with Exif from Pillow, an EPS file with a
TIFF preview from ImageMagick, and TIFF files whose IPTC exiftool wrote as
LONG values.

For each file and mode: a converted file must read the same as before to
exiftool (every tag, apart from the byte order and the file's own
properties, with no new warning), to Pillow (pixels and Exif; Pillow checks
a PNG chunk's CRC as it reads it, and every CRC is checked here as well) and,
for TIFF files, to libtiff's tiffinfo; converting it again must give back
the original bytes exactly. A refused file must be left byte for byte as it
was.

    container_peers_test.py IFDFLIP

Exit status 77 when a peer is not installed.
"""

import os
import warnings
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from PIL import Image
except ImportError:
    Image = None

CONVERT = "/usr/bin/convert"  # ImageMagick's own (the PATH may hold another)


def run(args):
    return subprocess.run(args, capture_output=True, timeout=120)


# exiftool's first arguments: without the user's .ExifTool_config (looked
# for in $HOME, or in the working folder when HOME is unset), whose tags and
# options would change what it writes and reads.
EXIFTOOL = ["exiftool", "-config", ""]


def exif_tool(*args):
    result = run([*EXIFTOOL, "-q", "-q", "-overwrite_original", *args])
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))


def make_files(folder):
    """Writes the sample files; returns their paths."""
    files = []

    def path(name):
        p = os.path.join(folder, name)
        files.append(p)
        return p

    tags = ["-Make=Maker", "-Model=Model 1", "-Artist=Someone", "-XResolution=300", "-YResolution=300",
            "-ExposureTime=0.01", "-FNumber=2.8", "-ISO=200", "-GPSLatitude=12.5", "-GPSLatitudeRef=N",
            "-GPSAltitude=100", "-ImageDescription=a sample"]
    image = Image.new("RGB", (24, 16))
    image.putdata([(x * 10, y * 15, (x + y) * 5) for y in range(16) for x in range(24)])
    exif = Image.Exif()
    exif[271] = "Maker"
    exif[305] = "Pillow"
    exif[282] = 300.0
    exif[283] = 300.0
    exif[296] = 2
    # JPEG: Pillow's Exif, and exiftool's tags added to ImageMagick's file.
    image.save(path("pillow.jpg"), exif=exif, quality=95)
    magick = path("magick.jpg")
    subprocess.run([CONVERT, "-size", "24x16", "gradient:red-blue", magick], check=True)
    exif_tool(*tags, magick)
    # PNG: Pillow writes an eXIf chunk before the image data; exiftool adds
    # one after it; ImageMagick keeps the JPEG's Exif when it converts.
    for n, text in enumerate(["", "x", "xy", "xyz"]):
        from PIL import PngImagePlugin
        info = PngImagePlugin.PngInfo()
        info.add_text("k", text)  # moves the chunk after it by a byte
        image.save(path(f"pillow{n}.png"), exif=exif, pnginfo=info)
    exifpng = path("exiftool.png")
    image.save(exifpng)
    exif_tool(*tags, exifpng)
    subprocess.run([CONVERT, magick, path("magick.png")], check=True)
    # WebP with Exif, where this Pillow can write it.
    try:
        image.save(os.path.join(folder, "pillow.webp"), exif=exif)
        files.append(os.path.join(folder, "pillow.webp"))
    except (OSError, KeyError, ValueError):
        pass
    # EPS with a TIFF preview (ImageMagick's EPT format).
    ept = os.path.join(folder, "magick.eps")
    if run([CONVERT, magick, "ept:" + ept]).returncode == 0:
        files.append(ept)
    # TIFF whose IPTC exiftool writes as LONG values, in both byte orders.
    for endian in ("LSB", "MSB"):
        tif = path(f"iptc-{endian}.tif")
        subprocess.run([CONVERT, "-size", "8x8", "gradient:red-blue", "-depth", "8", "-endian", endian, tif],
                       check=True)
        exif_tool("-IPTC:Keywords=one", "-IPTC:Caption-Abstract=a caption of some length", "-IPTC:By-line=me", tif)
    return files


def exiftool_view(path):
    """Every tag exiftool reads, but the file's own properties and the byte
    order of its Exif, which a conversion changes."""
    out = run([*EXIFTOOL, "-a", "-G1", "-s", "-n", path]).stdout.decode(errors="replace")
    lines = []
    for line in out.splitlines():
        group = line.split("]", 1)[0]
        if group in ("[System", "[ExifTool") and "Warning" not in line:
            continue
        if "ExifByteOrder" in line or "[File]" in line:
            continue
        lines.append(line)
    return lines


def pillow_view(path):
    # Pillow shows IPTC written as LONG as numbers, which change with the
    # byte order as any bytes read as numbers do; exiftool compares its
    # records.
    try:
        with Image.open(path) as im:
            im.load()
            return im.mode, im.size, im.tobytes(), sorted((k, str(v)) for k, v in im.getexif().items() if k != 33723)
    except Exception as error:  # a file Pillow can no longer open (a wrong CRC)
        return "unreadable: " + str(error)


def tiffinfo_view(path):
    out = run(["tiffinfo", "-D", path])
    return out.stdout.decode(errors="replace").replace(path, "FILE"), out.returncode


def png_crcs_ok(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return True
    pos = 8
    while pos + 12 <= len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 4:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(body) != crc:
            return False
        pos += 12 + length
        if kind == b"IEND":
            break
    return True


def views(path):
    v = {"exiftool": exiftool_view(path), "crcs": png_crcs_ok(path)}
    if not path.endswith(".eps"):
        v["pillow"] = pillow_view(path)
    if path.endswith(".tif"):
        v["tiffinfo"] = tiffinfo_view(path)
    return v


def main():
    warnings.simplefilter("ignore")  # Pillow's notes on IPTC's count
    ifdflip = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("exiftool", "tiffinfo") if shutil.which(tool) is None]
    if Image is None:
        missing.append("Pillow (python3-pil)")
    if not os.access(CONVERT, os.X_OK):
        missing.append("ImageMagick (imagemagick)")
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 77
    problems = []
    converted = refused = 0
    with tempfile.TemporaryDirectory() as folder:
        for sample in make_files(folder):
            name = os.path.basename(sample)
            with open(sample, "rb") as f:
                original = f.read()
            before = views(sample)
            if not before["crcs"]:
                problems.append(f"{name}: its writer left a wrong CRC")
            for mode in ([], ["--full"]):
                label = f"{name} {' '.join(mode) or 'default'}"
                work = os.path.join(folder, "work-" + name)
                shutil.copyfile(sample, work)
                result = run([ifdflip, *mode, work])
                with open(work, "rb") as f:
                    after = f.read()
                if result.returncode != 0:
                    refused += 1
                    last = result.stdout.decode(errors="replace").rstrip("\n").rsplit("\n", 1)[-1]
                    print(f"{label}: refused: {last}")
                    if after != original:
                        problems.append(f"{label}: refused, yet changed")
                    continue
                converted += 1
                print(f"{label}: converted")
                now = views(work)
                for key, value in before.items():
                    if now[key] != value:
                        problems.append(f"{label}: {key} reads differently after the conversion")
                        if key == "exiftool":
                            problems.append("  " + repr(sorted(set(now[key]) ^ set(value))[:6]))
                back = run([ifdflip, *mode, work])
                with open(work, "rb") as f:
                    if back.returncode != 0 or f.read() != original:
                        problems.append(f"{label}: converting back does not give the original bytes")
                os.remove(work)
    print(f"{converted} conversions, {refused} refusals")
    for problem in problems:
        print("PROBLEM: " + problem)
    if converted == 0:
        problems.append("nothing was converted")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
