"""ifdprobe --validate on files that real writers make, made at test time in
a scratch folder: libtiff's tiffcp (every compression it has, tiles,
planar configuration 2, BigTIFF, both byte orders), tifffile, ImageMagick
and GDAL, in every class of image: bilevel, greyscale of 1 to 16 bits and
floating point, palette, RGB, CMYK, YCbCr, CIE L*a*b*, tiles, planar
configuration 2 and extra samples.

Each file must be valid, and each finding on it (but the baseline note)
must be one that docs/validation.md lists for its writer, with the reason,
in the table after the line "<!-- findings on real writers' files -->";
every row of that table must be seen on some file.

    validate_peers_test.py IFDPROBE

Exit status 77 (skipped) where a peer is missing: tiffcp (libtiff-tools),
python3-tifffile, /usr/bin/convert (imagemagick) or python3-gdal.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOC = ROOT / "docs" / "validation.md"
# ImageMagick 6 by its full path: a `convert` earlier on PATH may be a
# stand-in that is not ImageMagick.
CONVERT = "/usr/bin/convert"


def missing_peers():
    missing = []
    if shutil.which("tiffcp") is None:
        missing.append("tiffcp (libtiff-tools)")
    try:
        import numpy  # noqa: F401
        import tifffile  # noqa: F401
    except ImportError:
        missing.append("python3-tifffile")
    if not os.access(CONVERT, os.X_OK):
        missing.append("ImageMagick (%s)" % CONVERT)
    try:
        from osgeo import gdal  # noqa: F401
    except ImportError:
        missing.append("python3-gdal")
    return missing


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pattern(shape, dtype):
    """A picture with some structure in it: a gradient with a disc."""
    import numpy as np
    rows, cols = shape[0], shape[1]
    y, x = np.mgrid[0:rows, 0:cols]
    base = (x * 7 + y * 5) % 97 + ((x - cols / 2) ** 2 + (y - rows / 2) ** 2 < (rows / 3) ** 2) * 120
    if np.dtype(dtype).kind == "f":
        picture = base.astype(dtype) / 217
    elif dtype == bool:
        picture = base > 100
    else:
        picture = (base * (np.iinfo(dtype).max // 217)).astype(dtype)
    if len(shape) == 3:
        picture = np.stack([np.roll(picture, 3 * k, axis=1) for k in range(shape[2])], axis=-1)
    return picture


def tifffile_files(out):
    import numpy as np
    import tifffile
    files = {}

    def write(name, data, **options):
        path = os.path.join(out, "tifffile_%s.tif" % name)
        tifffile.imwrite(path, data, **options)
        files[path] = "tifffile"
        return path

    write("bilevel", pattern((24, 32), bool))
    write("grey8", pattern((24, 32), np.uint8))
    write("grey16", pattern((24, 32), np.uint16))
    write("int16", pattern((24, 32), np.int16))
    for bits in (16, 32, 64):
        write("float%d" % bits, pattern((24, 32), "float%d" % bits))
    colormap = np.array([np.arange(256) * 256, 65535 - np.arange(256) * 256, np.full(256, 32768)], np.uint16)
    write("palette", pattern((24, 32), np.uint8), photometric="palette", colormap=colormap)
    write("rgb", pattern((24, 32, 3), np.uint8), photometric="rgb")
    write("rgba", pattern((24, 32, 4), np.uint8), photometric="rgb", extrasamples=["unassalpha"])
    write("cmyk", pattern((24, 32, 4), np.uint8), photometric="separated")
    write("cielab", pattern((24, 32, 3), np.uint8), photometric="cielab")
    write("tiles", pattern((40, 48, 3), np.uint16), photometric="rgb", tile=(16, 16))
    write("planar", pattern((3, 24, 32), np.uint8), photometric="rgb", planarconfig="separate")
    write("deflate_predictor", pattern((24, 32), np.uint16), compression="zlib", predictor=True)
    write("bigtiff", pattern((24, 32, 3), np.uint16), photometric="rgb", bigtiff=True, byteorder=">")
    with tifffile.TiffWriter(os.path.join(out, "tifffile_subifds.tif")) as tif:
        tif.write(pattern((32, 32), np.uint8), subifds=2)
        tif.write(pattern((16, 16), np.uint8), subfiletype=1)
        tif.write(pattern((8, 8), np.uint8), subfiletype=1)
    files[os.path.join(out, "tifffile_subifds.tif")] = "tifffile"
    return files


def tiffcp_files(out, bases):
    """libtiff's files: tiffcp from tifffile's bases, with every compression
    it has that fits the base, tiles, planar configuration 2, BigTIFF and
    the other byte order."""
    files = {}

    def copy(name, base, *options):
        path = os.path.join(out, "tiffcp_%s.tif" % name)
        try:
            run("tiffcp", *options, bases[base], path)
        except subprocess.CalledProcessError:
            return  # a codec this libtiff was built without
        files[path] = "libtiff"

    for codec in ("none", "lzw", "zip", "packbits", "jpeg", "lzma", "zstd", "webp"):
        copy("rgb_" + codec, "rgb", "-c", codec)
    copy("rgb_jpeg_rgb", "rgb", "-c", "jpeg:r")
    for codec in ("g3", "g4", "jbig", "packbits", "none"):
        copy("bilevel_" + codec, "bilevel", "-c", codec)
    copy("grey16_lzw_predictor", "grey16", "-c", "lzw:2")
    copy("float32_zip_predictor", "float32", "-c", "zip:3")
    copy("float32_lerc", "float32", "-c", "lerc")
    copy("rgb_tiles", "rgb", "-t", "-w", "16", "-l", "16")
    copy("rgb_planar", "rgb", "-p", "separate")
    copy("rgb_bigtiff", "rgb", "-8")
    copy("grey16_big_endian", "grey16", "-B")
    copy("palette", "palette", "-c", "lzw")
    copy("cmyk", "cmyk", "-c", "zip")
    copy("rgba", "rgba", "-c", "lzw")
    return files


def magick_files(out):
    files = {}
    picture = ["-size", "32x24", "gradient:red-blue", "-fill", "white", "-draw", "circle 16,12 16,4", "-alpha", "off"]

    def convert(name, *options):
        path = os.path.join(out, "magick_%s.tif" % name)
        run(CONVERT, *picture, *options, path)
        files[path] = "ImageMagick"

    convert("bilevel_g4", "-monochrome", "-compress", "Group4")
    convert("bilevel", "-monochrome", "-compress", "None")
    convert("grey4", "-colorspace", "Gray", "-depth", "4")
    convert("grey8", "-colorspace", "Gray", "-depth", "8")
    convert("grey12", "-colorspace", "Gray", "-depth", "12")
    convert("grey16_lzw", "-colorspace", "Gray", "-depth", "16", "-compress", "LZW")
    convert("palette", "-type", "Palette", "-depth", "8")
    convert("rgb_zip", "-type", "TrueColor", "-compress", "Zip")
    convert("rgb_jpeg", "-type", "TrueColor", "-compress", "JPEG")
    convert("rgb_packbits", "-type", "TrueColor", "-compress", "RLE")
    convert("rgba", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel", "-type", "TrueColorAlpha")
    convert("cmyk", "-colorspace", "CMYK")
    convert("cielab", "-colorspace", "Lab")
    convert("ycbcr", "-colorspace", "YCbCr")
    convert("tiles", "-define", "tiff:tile-geometry=16x16")
    convert("planar", "-interlace", "Plane")
    convert("float32_zip", "-define", "quantum:format=floating-point", "-depth", "32", "-compress", "Zip")
    convert("msb", "-define", "tiff:endian=msb")
    return files


def gdal_files(out):
    import numpy as np
    from osgeo import gdal
    gdal.UseExceptions()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    files = {}
    driver = gdal.GetDriverByName("GTiff")

    def create(name, bands, gdal_type, numpy_type, options, color_table=None, bits=None):
        path = os.path.join(out, "gdal_%s.tif" % name)
        dataset = driver.Create(path, 32, 24, bands, gdal_type, options)
        for band in range(1, bands + 1):
            data = pattern((24, 32), numpy_type)
            if bits is not None:
                data = data >> (np.iinfo(numpy_type).bits - bits)
            dataset.GetRasterBand(band).WriteArray(np.roll(data, band, axis=1))
        if color_table is not None:
            dataset.GetRasterBand(1).SetRasterColorTable(color_table)
        dataset = None
        files[path] = "GDAL"

    create("grey8", 1, gdal.GDT_Byte, np.uint8, [])
    create("grey16_lzw_predictor", 1, gdal.GDT_UInt16, np.uint16, ["COMPRESS=LZW", "PREDICTOR=2"])
    create("int16", 1, gdal.GDT_Int16, np.int16, [])
    create("float32_deflate_predictor", 1, gdal.GDT_Float32, np.float32, ["COMPRESS=DEFLATE", "PREDICTOR=3"])
    create("float64_tiles", 1, gdal.GDT_Float64, np.float64, ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"])
    create("cfloat32", 1, gdal.GDT_CFloat32, np.float32, [])
    create("bilevel", 1, gdal.GDT_Byte, bool, ["NBITS=1"])
    create("grey12", 1, gdal.GDT_UInt16, np.uint16, ["NBITS=12"], bits=12)
    create("rgb_band", 3, gdal.GDT_Byte, np.uint8, ["PHOTOMETRIC=RGB", "INTERLEAVE=BAND"])
    create("rgba", 4, gdal.GDT_Byte, np.uint8, ["PHOTOMETRIC=RGB", "ALPHA=YES", "COMPRESS=PACKBITS"])
    create("cmyk", 4, gdal.GDT_Byte, np.uint8, ["PHOTOMETRIC=CMYK"])
    create("ycbcr_jpeg", 3, gdal.GDT_Byte, np.uint8, ["PHOTOMETRIC=YCBCR", "COMPRESS=JPEG"])
    create("bigtiff", 1, gdal.GDT_UInt16, np.uint16, ["BIGTIFF=YES", "TILED=YES"])
    table = gdal.ColorTable()
    for i in range(256):
        table.SetColorEntry(i, (i, 255 - i, 128, 255))
    create("palette", 1, gdal.GDT_Byte, np.uint8, [], table)
    return files


def documented():
    """The (writer, ID) rows of the table of findings on real writers' files."""
    rows, inside = set(), False
    for line in DOC.read_text().splitlines():
        if line.strip() == "<!-- findings on real writers' files -->":
            inside = True
            continue
        if inside and not line.startswith("|"):
            if rows:
                break
            continue
        if inside:
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            match = re.fullmatch(r"`([A-Z0-9]+(-[A-Z0-9]+)*)`", cells[1])
            if match:
                rows.add((cells[0], match.group(1)))
    return rows


def main(ifdprobe):
    missing = missing_peers()
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 77
    with tempfile.TemporaryDirectory() as out:
        files = tifffile_files(out)
        bases = {name: os.path.join(out, "tifffile_%s.tif" % name)
                 for name in ("rgb", "bilevel", "grey16", "float32", "palette", "cmyk", "rgba")}
        files.update(tiffcp_files(out, bases))
        files.update(magick_files(out))
        files.update(gdal_files(out))
        names = sorted(files)
        done = subprocess.run([ifdprobe, "--validate", *names], stdout=subprocess.PIPE, check=False)
        # The names come back as the file system gave them (the temporary
        # folder may hold letters outside ASCII), so decode them the same way.
        text = os.fsdecode(done.stdout)
    allowed, seen, problems = documented(), set(), []
    if not allowed:
        problems.append("docs/validation.md has no table of findings on real writers' files")
    verdicts = {}
    for line in text.splitlines():
        name, _, rest = line.partition(": ")
        match = re.match(r"(error|warning|info) ([A-Z0-9-]+) at ", rest)
        if match is None:
            verdicts[name] = rest
            continue
        severity, rule = match.groups()
        if rule == "BASELINE":
            continue
        writer = files.get(name, "?")
        seen.add((writer, rule))
        if (writer, rule) not in allowed:
            problems.append("%s: %s, not explained for %s in docs/validation.md" % (os.path.basename(name), rest, writer))
    for name in names:
        if verdicts.get(name) != "valid":
            problems.append("%s: %s" % (os.path.basename(name), verdicts.get(name, "no verdict")))
    for writer, rule in sorted(allowed - seen):
        problems.append("docs/validation.md explains %s on %s's files, but no file shows it" % (rule, writer))
    if done.returncode != (1 if any(v != "valid" for v in verdicts.values()) else 0):
        problems.append("exit status %d" % done.returncode)
    counts = {writer: sum(1 for w in files.values() if w == writer) for writer in sorted(set(files.values()))}
    print("%d files (%s), %d valid" % (len(names), ", ".join("%s %d" % item for item in counts.items()),
                                        sum(1 for v in verdicts.values() if v == "valid")))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
