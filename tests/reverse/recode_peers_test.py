#!/usr/bin/python3
"""ifdflip --full on compressed samples wider than a byte, as real decoders
see it.

A table of compression x predictor x sample type x layout, each file written
at test time by libtiff (`tiffcp -c ...`) or tifffile, in both byte orders,
and files as GDAL and ImageMagick write them (in both orders) and Pillow
(in its own).
For each: `tiffcp -B`/`-L` converts it (what libtiff converts, ifdflip must
convert too); after `ifdflip --full` the samples as libtiff decodes them
(`tiffcp -c none`, read by tifffile) and as tifffile decodes them where it
has the codec are the original's, every tag as tiffinfo, tiffdump and
exiftool read it is the same but for where the pieces lie, every new piece
lies within a stretch of adjacent old places or past the old end, and what
no new piece holds of the old places is zeros; a second run gives back the
first byte order and the same samples and tags.

    recode_peers_test.py IFDFLIP

Exit status 77 when the peers are not installed.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "corpus"))
import peer_views  # noqa: E402

# name, numpy type, samples per pixel, tiffcp's options (compression with
# predictor, layout). 37 x 29 pixels: last strips and edge tiles are short.
CASES = [
    ("u16_gray_lzw_p2_strips", "uint16", 1, ["-c", "lzw:2", "-r", "8"]),
    ("u16_rgb_lzw_p1_tiles", "uint16", 3, ["-c", "lzw", "-t", "-w", "16", "-l", "16"]),
    ("u16_rgb_zip_p2_planar_strips", "uint16", 3, ["-c", "zip:2", "-p", "separate", "-r", "5"]),
    ("u16_rgb_zip_p2_tiles", "uint16", 3, ["-c", "zip:2", "-t", "-w", "16", "-l", "16"]),
    ("i32_gray_zstd_p2_strips", "int32", 1, ["-c", "zstd:2", "-r", "7"]),
    ("u32_rgb_packbits_planar_tiles", "uint32", 3, ["-c", "packbits", "-p", "separate", "-t", "-w", "16", "-l", "16"]),
    ("u64_gray_lzma_p2_strips", "uint64", 1, ["-c", "lzma:2", "-r", "9"]),
    ("f32_gray_lzma_p1_tiles", "float32", 1, ["-c", "lzma", "-t", "-w", "16", "-l", "32"]),
    ("f64_rgb_zip_p1_strips", "float64", 3, ["-c", "zip", "-r", "4"]),
    ("f32_gray_zip_p3_strips", "float32", 1, ["-c", "zip:3", "-r", "8"]),
    ("f32_rgb_lzw_p3_tiles", "float32", 3, ["-c", "lzw:3", "-t", "-w", "16", "-l", "16"]),
    ("u16_gray_zip_p2_bigtiff", "uint16", 1, ["-8", "-c", "zip:2", "-r", "8"]),
    ("u32_gray_lzw_p2_bigtiff_tiles", "uint32", 1, ["-8", "-c", "lzw:2", "-t", "-w", "16", "-l", "16"]),
]
# Deflate under its older code, 32946, which libtiff and tifffile read as 8.
OLD_DEFLATE = {"u16_rgb_zip_p2_tiles"}


def sample_image(dtype, spp):
    import numpy as np
    rng = np.random.default_rng(25)
    shape = (37, 29, spp) if spp > 1 else (37, 29)
    ramp = np.arange(np.prod(shape)).reshape(shape)
    if dtype.startswith("f"):
        return (ramp * 1.5 + rng.normal(size=shape)).astype(dtype)
    return ((ramp * 977) % 50000 + rng.integers(0, 3, size=shape)).astype(dtype)


def gdal_writer(gdal_type, dtype, bands, options):
    """Writes the sample image through GDAL's GTiff driver in the order
    asked for."""
    def write(path, order):
        from osgeo import gdal
        gdal.UseExceptions()
        image = sample_image(dtype, bands)
        planes = image.transpose(2, 0, 1) if bands > 1 else image[None]
        endianness = "ENDIANNESS=" + ("BIG" if order == ">" else "LITTLE")
        data = gdal.GetDriverByName("GTiff").Create(path, 29, 37, bands, getattr(gdal, gdal_type),
                                                    options=options + [endianness])
        for band in range(bands):
            data.GetRasterBand(band + 1).WriteArray(planes[band])
        data = None
    return write


def magick_writer(dtype, spp, options):
    """Writes the sample image through ImageMagick's convert from an
    uncompressed file tifffile writes."""
    def write(path, order):
        import tifffile
        plain = path + ".plain.tif"
        tifffile.imwrite(plain, sample_image(dtype, spp), photometric="rgb" if spp == 3 else "minisblack",
                         metadata=None)
        depth = str(8 * sample_image(dtype, 1).itemsize)
        subprocess.run(["convert", plain, "-depth", depth] + options +
                       ["-define", "tiff:endian=" + ("msb" if order == ">" else "lsb"), path],
                       check=True, capture_output=True)
        os.remove(plain)
    return write


def pillow_writer(dtype, mode, compression, predictor):
    """Writes the sample image through Pillow (through libtiff), which writes
    in the machine's order."""
    def write(path, order):
        from PIL import Image
        info = {317: predictor} if predictor != 1 else {}
        Image.fromarray(sample_image(dtype, 1), mode=mode).save(path, compression=compression, tiffinfo=info)
    return write


# name, the orders it is written in, the writer. Each row is a writer,
# compression, predictor and sample kind not met above.
TILE = ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"]
WRITERS = [
    ("gdal_u16_lzw_p2_tiles", "<>", gdal_writer("GDT_UInt16", "uint16", 1, ["COMPRESS=LZW", "PREDICTOR=2"] + TILE)),
    ("gdal_i16_deflate_p2_strips", "<>", gdal_writer("GDT_Int16", "int16", 1, ["COMPRESS=DEFLATE", "PREDICTOR=2"])),
    ("gdal_u16_rgb_zstd_p2_bands", "<>",
     gdal_writer("GDT_UInt16", "uint16", 3, ["COMPRESS=ZSTD", "PREDICTOR=2", "INTERLEAVE=BAND"])),
    ("gdal_u32_lzma_p2_strips", "<>", gdal_writer("GDT_UInt32", "uint32", 1, ["COMPRESS=LZMA", "PREDICTOR=2"])),
    ("gdal_i32_packbits_tiles", "<>", gdal_writer("GDT_Int32", "int32", 1, ["COMPRESS=PACKBITS"] + TILE)),
    ("gdal_f32_zstd_p3_tiles", "<>", gdal_writer("GDT_Float32", "float32", 1, ["COMPRESS=ZSTD", "PREDICTOR=3"] + TILE)),
    ("gdal_f64_deflate_p3_strips", "<>", gdal_writer("GDT_Float64", "float64", 1, ["COMPRESS=DEFLATE", "PREDICTOR=3"])),
    # Horizontal differencing of floating-point samples as integers of
    # their width, which GDAL writes and libtiff reads.
    ("gdal_f32_rgb_lzw_p2_pixels", "<>",
     gdal_writer("GDT_Float32", "float32", 3, ["COMPRESS=LZW", "PREDICTOR=2", "INTERLEAVE=PIXEL"])),
    ("magick_u16_rgb_lzw_p2", "<>", magick_writer("uint16", 3, ["-compress", "lzw", "-define", "tiff:predictor=2"])),
    ("magick_u16_rgb_zip_p2", "<>", magick_writer("uint16", 3, ["-compress", "zip", "-define", "tiff:predictor=2"])),
    ("magick_u16_rgb_zstd_p1", "<>", magick_writer("uint16", 3, ["-compress", "zstd"])),
    ("magick_u16_lzma_p2", "<>", magick_writer("uint16", 1, ["-compress", "lzma", "-define", "tiff:predictor=2"])),
    ("magick_u16_rgb_packbits", "<>", magick_writer("uint16", 3, ["-compress", "rle"])),
    ("magick_f32_zip_p3_tiles", "<>",
     magick_writer("float32", 1, ["-define", "quantum:format=floating-point", "-compress", "zip", "-define",
                                  "tiff:predictor=3", "-define", "tiff:tile-geometry=16x16"])),
    ("pillow_u16_lzw_p1", "<", pillow_writer("uint16", "I;16", "tiff_lzw", 1)),
    ("pillow_i32_lzw_p2", "<", pillow_writer("int32", "I", "tiff_lzw", 2)),
    ("pillow_f32_deflate_p1", "<", pillow_writer("float32", "F", "tiff_adobe_deflate", 1)),
    ("pillow_u16_packbits", "<", pillow_writer("uint16", "I;16", "packbits", 1)),
]


def libtiff_pixels(path, work):
    """The samples of every page as libtiff decodes them, through an
    uncompressed copy tifffile reads."""
    import tifffile
    plain = os.path.join(work, "plain.tif")
    if os.path.exists(plain):
        os.remove(plain)
    result = subprocess.run(["tiffcp", "-c", "none", path, plain], capture_output=True)
    if result.returncode != 0:
        return f"tiffcp failed: {result.stderr.decode(errors='replace')[:200]}"
    with tifffile.TiffFile(plain) as tif:
        return [page.asarray() for page in tif.pages]


def tifffile_pixels(path):
    """Every page and SubIFD as tifffile decodes it, or None where it lacks
    the codec (LZW, PackBits and ZSTD need imagecodecs)."""
    import tifffile
    try:
        with tifffile.TiffFile(path) as tif:
            pages = list(tif.pages)
            for page in tif.pages:
                pages += list(page.pages or [])
            return [page.asarray() for page in pages]
    except ValueError as error:
        if "imagecodecs" in str(error):
            return None
        raise


def same_arrays(a, b):
    import numpy as np
    if isinstance(a, str) or isinstance(b, str) or len(a) != len(b):
        return False
    return all(x.dtype.newbyteorder("=") == y.dtype.newbyteorder("=") and np.array_equal(x, y, equal_nan=True)
               for x, y in zip(a, b))


def pieces(path):
    """(offset, byte count) of every strip or tile of every page and SubIFD."""
    import tifffile
    with tifffile.TiffFile(path) as tif:
        pages = list(tif.pages)
        for page in tif.pages:
            pages += list(page.pages or [])
        return [(o, n) for page in pages for o, n in zip(page.dataoffsets, page.databytecounts) if n]


def check(name, source, ifdflip, work, size_limit=None):
    problems = []
    with open(source, "rb") as f:
        before = f.read()
    by_libtiff = os.path.join(work, "by_libtiff.tif")
    other = "-B" if before[:2] == b"II" else "-L"
    if subprocess.run(["tiffcp", other, source, by_libtiff], capture_output=True).returncode != 0:
        return [f"{name}: tiffcp {other} does not convert it"]
    copy = os.path.join(work, "copy.tif")
    shutil.copyfile(source, copy)
    pixels = libtiff_pixels(source, work)
    own = tifffile_pixels(source)
    views = peer_views.drop_layout(peer_views.all_views(source))
    def limited():
        if size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    result = subprocess.run([ifdflip, "--full", copy], capture_output=True, preexec_fn=limited)
    if result.returncode != 0:
        return [f"{name}: exit status {result.returncode}: {result.stdout.decode(errors='replace')[-300:]}"]
    with open(copy, "rb") as f:
        after = f.read()
    if after[:2] == before[:2]:
        problems.append(f"{name}: byte order unchanged")
    if not same_arrays(pixels, libtiff_pixels(copy, work)):
        problems.append(f"{name}: libtiff decodes other samples after the conversion")
    if own is not None and not same_arrays(own, tifffile_pixels(copy)):
        problems.append(f"{name}: tifffile decodes other samples after the conversion")
    for difference in peer_views.differences(views, peer_views.drop_layout(peer_views.all_views(copy)),
                                             ignore=peer_views.BYTE_ORDER_FIELDS):
        problems.append(f"{name}: {difference}")
    # Nothing of the old pieces stays: a new piece lies within a stretch of
    # old places that follow one another, or past the old end, apart from
    # every other; what the new pieces leave of the old places is zeros.
    now = dict(pieces(copy))
    runs = []
    for o, n in sorted(pieces(source)):
        if runs and runs[-1][1] == o:
            runs[-1][1] = o + n
        else:
            runs.append([o, o + n])
    inside = [(o, n) for o, n in now.items() if o < len(before)]
    misplaced = [(o, n) for o, n in inside if not any(a <= o and o + n <= b for a, b in runs)]
    if misplaced:
        problems.append(f"{name}: new pieces outside the old places at {misplaced[:3]}")
    placed = sorted(now.items())
    if any(o + n > next_o for (o, n), (next_o, _) in zip(placed, placed[1:])):
        problems.append(f"{name}: new pieces overlap")
    left = bytearray(after)
    for o, n in inside:
        left[o:o + n] = bytes(n)
    stale = [(a, b - a) for a, b in runs if left[a:b] != bytes(b - a)]
    if stale:
        problems.append(f"{name}: old pieces not zeroed at {stale[:3]}")
    # It grows by no more than the pieces that moved past its old end and
    # their new offsets and byte counts, each on an 8-byte boundary.
    moved = [n for o, n in now.items() if o >= len(before)]
    if len(after) > len(before) + sum(n + 8 for n in moved) + 2 * 8 * len(now) + 64:
        problems.append(f"{name}: grew from {len(before)} to {len(after)} bytes, {len(moved)} pieces moved")
    back = subprocess.run([ifdflip, "--full", copy], capture_output=True)
    with open(copy, "rb") as f:
        again = f.read()
    if back.returncode != 0 or again[:2] != before[:2] or not same_arrays(pixels, libtiff_pixels(copy, work)):
        problems.append(f"{name}: a second conversion does not give the original samples back")
    elif peer_views.differences(views, peer_views.drop_layout(peer_views.all_views(copy))):
        problems.append(f"{name}: a second conversion does not give the original tags back")
    return problems


def main():
    ifdflip = os.path.abspath(sys.argv[1])
    if peer_views.missing_peers():
        print("peers missing:", peer_views.missing_peers())
        return 77
    try:
        import tifffile
        import PIL  # noqa: F401
        from osgeo import gdal  # noqa: F401
    except ImportError as error:
        print("a peer's Python module is missing:", error)
        return 77
    if not shutil.which("convert"):
        print("ImageMagick's convert missing")
        return 77
    work = tempfile.mkdtemp(prefix="ifdflip-recode-")
    problems, checked = [], 0
    try:
        for name, dtype, spp, options in CASES:
            base = os.path.join(work, "base.tif")
            # The planar layouts start from a planar file: tiffcp does not
            # rearrange samples wider than a byte.
            planar = "separate" in options
            image = sample_image(dtype, spp)
            tifffile.imwrite(base, image.transpose(2, 0, 1).copy() if planar else image,
                             photometric="rgb" if spp == 3 else "minisblack",
                             planarconfig="separate" if planar else None, metadata=None)
            for order in ("-L", "-B"):
                source = os.path.join(work, "source.tif")
                result = subprocess.run(["tiffcp", order] + options + [base, source], capture_output=True)
                if result.returncode != 0:
                    problems.append(f"{name}{order}: tiffcp failed: {result.stderr.decode(errors='replace')[:200]}")
                    continue
                if "p3" in name and order == "-B":
                    continue  # libtiff writes big-endian Predictor 3 data it does not read back itself
                problems += check(name + order, source, ifdflip, work)
                checked += 1
                if name == CASES[0][0]:
                    # Under a file-size limit (ulimit -f) too small to keep
                    # the new strips far past the end: all appended.
                    problems += check(name + order + "_ulimit", source, ifdflip, work, size_limit=16384)
                    checked += 1
                if name in OLD_DEFLATE:
                    with tifffile.TiffFile(source, mode="r+b") as tif:
                        tif.pages[0].tags["Compression"].overwrite(32946)
                    problems += check(name + "_32946" + order, source, ifdflip, work)
                    checked += 1
        # tifffile's own writing: Deflate and LZMA with the horizontal
        # predictor, a SubIFD under the first page, and more pages.
        for order in ("<", ">"):
            source = os.path.join(work, "subifds.tif")
            with tifffile.TiffWriter(source, byteorder=order) as tif:
                tif.write(sample_image("uint16", 1), subifds=1, compression="zlib", predictor=2, rowsperstrip=8,
                          metadata=None)
                tif.write(sample_image("uint16", 1)[::2, ::2].copy(), compression="lzma", predictor=2,
                          metadata=None)
                tif.write(sample_image("int32", 3), compression="zlib", predictor=2, tile=(16, 16),
                          photometric="rgb", metadata=None)
            problems += check("tifffile_subifds" + order, source, ifdflip, work)
            checked += 1
        for name, orders, write in WRITERS:
            for order in orders:
                source = os.path.join(work, "written.tif")
                if os.path.exists(source):
                    os.remove(source)
                try:
                    write(source, order)
                except (subprocess.CalledProcessError, RuntimeError, ValueError, OSError) as error:
                    problems.append(f"{name}{order}: the writer failed: {str(error)[:200]}")
                    continue
                with open(source, "rb") as f:
                    if f.read(2) != (b"MM" if order == ">" else b"II"):
                        problems.append(f"{name}{order}: the writer did not write that byte order")
                        continue
                problems += check(name + order, source, ifdflip, work)
                checked += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
        peer_views.close_exiftool()
    for problem in problems:
        print(problem)
    print(f"{checked} files checked, {len(problems)} problems")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
