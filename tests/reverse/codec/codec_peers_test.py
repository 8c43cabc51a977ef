#!/usr/bin/python3
"""The codecs of one strip or tile against real encoders and decoders, bit
for bit, through the developer's tool codec_pieces.

Files are written by libtiff (tiffcp -c lzw/zip/zstd/lzma/packbits with
predictors 1, 2 and 3, strips and tiles, chunky and planar, 16-, 32- and
64-bit integers, 16-, 32- and 64-bit floats, -L and -B), by tifffile
(Deflate and LZMA, predictors 1 and 2) and by GDAL (complex samples with
Deflate, predictors 1 and 2, in both orders). For each file:

- their streams decoded by ours: the samples of every piece are the bytes
  libtiff decodes (tiffcp -c none in the file's order);
- ours decoded by them: the samples libtiff decoded, encoded again by ours
  in a file of the same order, decode in libtiff (and tifffile where it has
  the codec: Deflate, LZMA, PackBits) to the same samples;
- the change of byte order: each piece decoded, converted and encoded
  again, in a file of the other order, decodes in libtiff (and tifffile, and
  GDAL for its files) to the same values; and where libtiff wrote the file in both orders, the
  converted decoded piece is exactly what libtiff stores in the other order.
  Predictor 3 is the exception: libtiff 4.5 stores a big-endian file's byte
  planes in an order that neither it nor GDAL decodes to the values it was
  given, so there the little-endian file's streams, unchanged, are put in a
  big-endian file and must decode in libtiff and GDAL to the same values.

Prints the number of files and a table of which combinations of bits,
SampleFormat and Predictor changed, and what showed it.

    codec_peers_test.py CODEC_PIECES

Exit status 77 when tiffcp, numpy or tifffile is missing.
"""

import collections
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TOOL = None
WORK = None

try:
    import numpy as np
    import tifffile
except ImportError:
    np = tifffile = None

try:
    from osgeo import gdal
    gdal.UseExceptions()
except ImportError:
    gdal = None


def run(args):
    result = subprocess.run(args, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, args))}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


class Layout:
    """What tifffile reads of a file's first image: its geometry and pieces."""

    def __init__(self, path):
        with tifffile.TiffFile(path) as tif:
            page = tif.pages[0]
            self.order = "II" if tif.byteorder == "<" else "MM"
            self.compression = int(page.compression)
            self.predictor = int(page.predictor)
            self.spp = page.samplesperpixel
            self.bits = page.bitspersample
            self.format = int(page.sampleformat)
            self.planar = int(page.planarconfig)
            self.length = page.imagelength
            self.image_width = page.imagewidth
            self.tiled = page.is_tiled
            self.offsets = list(page.dataoffsets)
            self.counts = list(page.databytecounts)
            if self.tiled:
                self.tile = (page.tilelength, page.tilewidth)
                self.width = page.tilewidth
                self.rows = [page.tilelength] * len(self.offsets)
            else:
                rps = min(page.rowsperstrip or self.length, self.length)
                self.rows_per_strip = rps
                per_plane = -(-self.length // rps)
                self.width = self.image_width
                self.rows = [min(rps, self.length - (i % per_plane) * rps) for i in range(len(self.offsets))]

    def geometry(self, order=None):
        return [str(self.compression), str(self.predictor), str(self.width), str(self.spp), str(self.bits),
                str(self.format), str(self.planar), order or self.order]


def pieces_of(path, layout=None):
    layout = layout or Layout(path)
    with open(path, "rb") as f:
        data = f.read()
    return [data[o:o + n] for o, n in zip(layout.offsets, layout.counts)]


def tool(mode, path, layout):
    """Runs codec_pieces over the file's pieces: the output of each."""
    listing = os.path.join(WORK, "pieces.txt")
    out = os.path.join(WORK, "pieces.out")
    with open(listing, "w") as f:
        for o, n, r in zip(layout.offsets, layout.counts, layout.rows):
            f.write(f"{o} {n} {r}\n")
    lengths = [int(x) for x in run([TOOL, mode, path, listing, out] + layout.geometry()).split()]
    with open(out, "rb") as f:
        data = f.read()
    result, at = [], 0
    for n in lengths:
        result.append(data[at:at + n])
        at += n
    return result


def write_tiff(path, layout, order, pieces, compression=None):
    """A file of one image around the given pieces: the layout's geometry,
    compression and predictor, in the given byte order."""
    e = "<" if order == "II" else ">"
    compression = layout.compression if compression is None else compression
    spp = layout.spp
    offsets, at = [], 8
    for p in pieces:
        offsets.append(at)
        at += len(p)
    ifd = at + (at & 1)
    tags = [(256, 4, [layout.image_width]), (257, 4, [layout.length]), (258, 3, [layout.bits] * spp),
            (259, 3, [compression]), (262, 3, [2 if spp == 3 else 1]), (277, 3, [spp]), (284, 3, [layout.planar]),
            (339, 3, [layout.format] * spp)]
    if layout.predictor != 1:
        tags.append((317, 3, [layout.predictor]))
    if layout.tiled:
        tags += [(322, 4, [layout.tile[1]]), (323, 4, [layout.tile[0]]), (324, 4, offsets),
                 (325, 4, [len(p) for p in pieces])]
    else:
        tags += [(273, 4, offsets), (278, 4, [layout.rows_per_strip]), (279, 4, [len(p) for p in pieces])]
    tags.sort()
    values_at = ifd + 2 + 12 * len(tags) + 4
    entries, values = b"", b""
    for tag, typ, vals in tags:
        raw = b"".join(struct.pack(e + ("H" if typ == 3 else "I"), v) for v in vals)
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack(e + "I", values_at + len(values))
            values += raw + b"\0" * (len(raw) & 1)
        entries += struct.pack(e + "HHI", tag, typ, len(vals)) + field
    with open(path, "wb") as f:
        f.write(order.encode() + struct.pack(e + "HI", 42, ifd) + b"".join(pieces) + b"\0" * (at & 1))
        f.write(struct.pack(e + "H", len(tags)) + entries + struct.pack(e + "I", 0) + values)


def libtiff_plain(path, order):
    """The file decoded by libtiff, uncompressed, in the given order, with
    the same strips or tiles."""
    out = path + ".plain.tif"
    layout = Layout(path)
    args = ["tiffcp", "-c", "none", "-L" if order == "II" else "-B"]
    if not layout.tiled:
        args += ["-r", str(layout.rows_per_strip)]
    run(args + [path, out])
    return out


def tifffile_reads(layout):
    """Whether tifffile decodes this compression and predictor without the
    imagecodecs package (not installable here): Deflate, LZMA and PackBits,
    predictors 1 and 2 (not on complex samples)."""
    complex_predicted = layout.format in (5, 6) and layout.predictor == 2
    return layout.compression in (8, 32946, 34925, 32773) and layout.predictor in (1, 2) and not complex_predicted


def values(path):
    """The image's values, samples last whatever the planar configuration."""
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        array = page.asarray()
        if int(page.planarconfig) == 2 and page.samplesperpixel > 1:
            array = np.moveaxis(array, 0, -1)
        return array


def in_image(pieces, layout):
    """Decoded tiles without their padding past the image's right and lower
    edges, whose bytes writers fill as they like; strips as they are."""
    if not layout.tiled:
        return pieces
    tile_length, tile_width = layout.tile
    across = -(-layout.image_width // tile_width)
    down = -(-layout.length // tile_length)
    sample_bytes = layout.bits // 8 * (1 if layout.planar == 2 else layout.spp)
    cropped = []
    for i, piece in enumerate(pieces):
        row, column = (i % (across * down)) // across, i % across
        rows = min(tile_length, layout.length - row * tile_length)
        width = min(tile_width, layout.image_width - column * tile_width) * sample_bytes
        cropped.append(b"".join(piece[r * tile_width * sample_bytes:][:width] for r in range(rows)))
    return cropped


class Checker:
    def __init__(self):
        self.problems = []
        self.files = 0
        self.steps = collections.defaultdict(set)  # (bits, format, predictor) -> what was seen

    def expect(self, condition, what):
        if not condition:
            self.problems.append(what)
        return condition

    def check_file(self, path, source=None, twin=None, record=True, gdal_source=None):
        """All the checks of one file; `source` the array it was written
        from, `twin` the same image written by libtiff in the other order;
        `record` false for data that reads the same in either order;
        `gdal_source` the array GDAL wrote it from, which GDAL must read
        from the converted file. A peer or the tool failing on a file is a
        problem like any other."""
        self.files += 1
        try:
            self._check_file(path, source, twin, record, gdal_source)
        except (RuntimeError, ValueError, tifffile.TiffFileError) as failure:
            self.problems.append(f"{os.path.basename(path)}: {failure}")

    def _check_file(self, path, source, twin, record, gdal_source):
        name = os.path.basename(path)
        layout = Layout(path)
        kind = (layout.bits, layout.format, layout.predictor)
        plain = libtiff_plain(path, layout.order)
        plain_layout = Layout(plain)
        expected = in_image(pieces_of(plain, plain_layout), layout)
        if not self.expect(plain_layout.rows == layout.rows, f"{name}: libtiff's plain copy has other pieces"):
            return
        # Their streams decoded by ours.
        self.expect(in_image(tool("samples", path, layout), layout) == expected, f"{name}: our samples differ from libtiff's")
        if source is not None:
            self.expect(np.array_equal(values(plain), source), f"{name}: libtiff's plain copy is not the source")

        # Ours decoded by them: libtiff's samples encoded again by ours.
        ours = os.path.join(WORK, "ours_" + name)
        write_tiff(ours, layout, layout.order, tool("encode", plain, plain_layout_as(layout, plain_layout)))
        self.expect(in_image(pieces_of(libtiff_plain(ours, layout.order)), layout) == expected,
                    f"{name}: libtiff decodes our encoding otherwise")
        if tifffile_reads(layout):
            self.expect(np.array_equal(values(ours), values(plain)), f"{name}: tifffile decodes our encoding otherwise")

        # The change of byte order.
        other = "MM" if layout.order == "II" else "II"
        converted = os.path.join(WORK, "converted_" + name)
        write_tiff(converted, layout, other, tool("convert", path, layout))
        self.expect(np.array_equal(values(libtiff_plain(converted, other)), values(plain)),
                    f"{name}: libtiff decodes the converted file to other values")
        if tifffile_reads(layout):
            self.expect(np.array_equal(values(converted), values(plain)),
                        f"{name}: tifffile decodes the converted file to other values")
        if gdal_source is not None:
            self.expect(np.array_equal(gdal.Open(converted).ReadAsArray(), gdal_source),
                        f"{name}: GDAL decodes the converted file to other values")
        raw = in_image(tool("raw", path, layout), layout)
        converted_raw = in_image(tool("convert-raw", path, layout), layout)
        if record:
            self.steps[kind].add("unchanged" if converted_raw == raw else "changed")
        if twin is not None:
            same = self.expect(converted_raw == in_image(tool("raw", twin, Layout(twin)), layout),
                               f"{name}: converted, its decoded pieces are not libtiff's in the other order")
            if same:
                self.steps[kind].add("matches libtiff's other order")

    def check_order_independent(self, path, source):
        """Predictor 3: the streams of a little-endian file, unchanged, in a
        big-endian file decode to the same values in libtiff and GDAL."""
        self.files += 1
        try:
            self._check_order_independent(path, source)
        except (RuntimeError, ValueError, tifffile.TiffFileError) as failure:
            self.problems.append(f"{os.path.basename(path)}: {failure}")

    def _check_order_independent(self, path, source):
        name = os.path.basename(path)
        layout = Layout(path)
        kind = (layout.bits, layout.format, layout.predictor)
        moved = os.path.join(WORK, "moved_" + name)
        write_tiff(moved, layout, "MM", pieces_of(path, layout))
        ok = self.expect(np.array_equal(values(libtiff_plain(moved, "MM")), source),
                         f"{name}: libtiff decodes the same streams in a big-endian file otherwise")
        if gdal is not None:
            read = gdal.Open(moved).ReadAsArray()
            if layout.spp > 1:
                read = np.moveaxis(read, 0, -1)
            ok = self.expect(np.array_equal(read, source), f"{name}: GDAL decodes the same streams otherwise") and ok
        if ok:
            self.steps[kind].add("same streams decode alike in both orders")


def plain_layout_as(layout, plain_layout):
    """The plain copy's pieces with the compressed file's compression and
    predictor: what codec_pieces encode takes."""
    plain_layout.compression = layout.compression
    plain_layout.predictor = layout.predictor
    return plain_layout


def sources():
    """name -> (array, photometric, planar choices, tiled choices)."""
    rng = np.random.default_rng(25)
    smooth = np.add.outer(np.arange(23) * 300, np.arange(37) * 7)
    return {
        "u16": (smooth.astype(np.uint16) * 3 + rng.integers(0, 9, (23, 37), dtype=np.uint16), (False, True), (1,)),
        "u16rgb": (rng.integers(0, 4000, (23, 37, 3), dtype=np.uint16), (False, True), (1, 2)),
        "i32": ((smooth * -41).astype(np.int32), (False,), (1,)),
        "u64": ((smooth.astype(np.uint64) << 40) + 5, (True,), (1,)),
        "f32": ((smooth / 7.0 - 300).astype(np.float32), (False, True), (1,)),
        "f64rgb": (rng.standard_normal((13, 19, 3)) * 1e3, (False,), (1, 2)),
        "f16": ((smooth / 900.0).astype(np.float16), (False,), (1,)),
        # Past 4,094 LZW codes a strip: every width and several resets.
        "noise": (rng.integers(0, 65536, (67, 61), dtype=np.uint16), (False,), (1,)),
    }


def main():
    global TOOL, WORK
    TOOL = os.path.abspath(sys.argv[1])
    if np is None or shutil.which("tiffcp") is None:
        print("tiffcp, numpy or tifffile is not installed: skipped")
        return 77
    built = run([TOOL, "built-in"]).decode()
    print(built, end="")
    lines = {int(line.split()[0]): line for line in built.splitlines()}
    have = {name for name, code in (("zip", 8), ("zstd", 50000), ("lzma", 34925)) if "not built in" not in lines[code]}
    WORK = tempfile.mkdtemp(prefix="codec-peers-")
    checker = Checker()
    try:
        for name, (array, tiled_choices, planar_choices) in sources().items():
            photometric = "rgb" if array.ndim == 3 else "minisblack"
            # tiffcp keeps the source's planar configuration (it converts
            # between them for 8-bit samples only).
            plain_sources = {}
            for planar in planar_choices:
                plain_sources[planar] = os.path.join(WORK, f"{name}_pl{planar}.tif")
                tifffile.imwrite(plain_sources[planar], np.moveaxis(array, -1, 0) if planar == 2 else array,
                                 photometric=photometric, planarconfig="separate" if planar == 2 else "contig")
            floating = array.dtype.kind == "f"
            predictors = ["1", "3"] + (["2"] if array.dtype == np.float32 else []) if floating else ["1", "2"]
            codecs = ["lzw"] + sorted(have) + ["packbits"]
            if name == "noise":
                codecs, predictors = ["lzw"], ["1", "2"]
            for codec in codecs:
                for predictor in (["1"] if codec == "packbits" else predictors):
                    for tiled in tiled_choices:
                        for planar in planar_choices:
                            if tiled and planar == 2:
                                continue  # tiffcp cannot copy planar tiles of wide samples
                            args = ["-c", codec if codec == "packbits" else f"{codec}:{predictor}"]
                            args += ["-t", "-w", "16", "-l", "16"] if tiled else ["-r", "5" if name != "noise" else "67"]
                            src = plain_sources[planar]
                            stem = f"{name}_{codec}_p{predictor}_{'tiles' if tiled else 'strips'}_pl{planar}"
                            little = os.path.join(WORK, stem + "_le.tif")
                            big = os.path.join(WORK, stem + "_be.tif")
                            run(["tiffcp", "-L"] + args + [src, little])
                            if predictor == "3":
                                checker.check_file(little, array)
                                checker.check_order_independent(little, array)
                                continue
                            run(["tiffcp", "-B"] + args + [src, big])
                            checker.check_file(little, array, twin=big)
                            checker.check_file(big, array, twin=little)
        # Zeros: LZW's longest strings, through several resets of the table.
        zeros = os.path.join(WORK, "zeros.tif")
        tifffile.imwrite(zeros, np.zeros((1900, 2000), np.uint16), photometric="minisblack")
        for flag, order in (("-L", "le"), ("-B", "be")):
            out = os.path.join(WORK, f"zeros_lzw_{order}.tif")
            run(["tiffcp", flag, "-c", "lzw", "-r", "1900", zeros, out])
            checker.check_file(out, np.zeros((1900, 2000), np.uint16), record=False)
        # GDAL's complex samples with Deflate, predictors 1 and 2, in both
        # orders (tifffile writes no such files, nor undoes their predictor).
        if gdal is not None and "zip" in have:
            rng = np.random.default_rng(5)
            parts = rng.integers(-3000, 3000, (2, 20, 33))
            for data_type in ("CInt16", "CInt32", "CFloat32"):
                array = (parts[0] + 1j * parts[1]).astype(np.complex64)
                for predictor in ("1", "2"):
                    paths = {}
                    for endian in ("LITTLE", "BIG"):
                        paths[endian] = os.path.join(WORK, f"gdal_{data_type}_p{predictor}_{endian}.tif")
                        ds = gdal.GetDriverByName("GTiff").Create(
                            paths[endian], 33, 20, 1, gdal.GetDataTypeByName(data_type),
                            ["COMPRESS=DEFLATE", "PREDICTOR=" + predictor, "ENDIANNESS=" + endian, "BLOCKYSIZE=5"])
                        ds.GetRasterBand(1).WriteArray(array)
                        ds = None
                    checker.check_file(paths["LITTLE"], twin=paths["BIG"], gdal_source=array)
                    checker.check_file(paths["BIG"], twin=paths["LITTLE"], gdal_source=array)
        # tifffile's own Deflate and LZMA streams, in both orders.
        for name in ("u16", "u16rgb", "i32"):
            array = sources()[name][0]
            for compression in (["zlib", "deflate"] if "zip" in have else []) + (["lzma"] if "lzma" in have else []):
                for predictor in (None, "horizontal"):
                    for tile in (None, (16, 16)):
                        for byteorder in ("<", ">"):
                            path = os.path.join(WORK, f"tifffile_{name}_{compression}_{predictor}_{bool(tile)}_"
                                                      f"{'le' if byteorder == '<' else 'be'}.tif")
                            tifffile.imwrite(path, array, byteorder=byteorder, compression=compression,
                                             predictor=predictor, tile=tile, rowsperstrip=None if tile else 6,
                                             photometric="rgb" if array.ndim == 3 else "minisblack")
                            checker.check_file(path, array)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)

    print(f"{checker.files} files checked")
    print("bits format predictor: what the decoded pieces need for the other byte order")
    for (bits, fmt, predictor), seen in sorted(checker.steps.items()):
        print(f"  {bits:>3} {fmt} {predictor}: {', '.join(sorted(seen))}")
    for problem in checker.problems:
        print("FAIL:", problem)
    return 1 if checker.problems else 0


if __name__ == "__main__":
    sys.exit(main())
