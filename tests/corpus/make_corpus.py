#!/usr/bin/python3
"""Build the corpus of small real-world TIFF files in tests/corpus/files/ and
its manifest, tests/corpus/manifest.json.

Every file is written by a real peer from Debian's packages: libtiff's tools
(tiffcp), tifffile, ImageMagick, GDAL, exiftool and vips. Where a peer can
write both byte orders, each file is made twice, once in each order, by the
same commands (the manifest names the other as its "twin").

The features a file exercises are read back from the file with the peer
views (peer_views.py), not claimed by the recipe, so the manifest cannot say
more than the file holds; tests select files by feature.

    /usr/bin/python3 tests/corpus/make_corpus.py           rebuild files and manifest
    /usr/bin/python3 tests/corpus/make_corpus.py --check   rebuild in a scratch folder and
                                                           report files whose bytes differ
                                                           from the committed ones
"""

import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, HERE)
import peer_views  # noqa: E402

FILES = os.path.join(HERE, "files")
MANIFEST = os.path.join(HERE, "manifest.json")

# ImageMagick 6 by its full path: on some machines a `convert` earlier on PATH
# is a stand-in that is not ImageMagick.
CONVERT = "/usr/bin/convert"

# What each feature name in the manifest means.
FEATURES = {
    "classic": "classic TIFF header (version 42)",
    "bigtiff": "BigTIFF header (version 43, 8-byte offsets)",
    "bits1": "1-bit samples", "bits4": "4-bit samples", "bits8": "8-bit samples",
    "bits10": "10-bit samples (a bit stream)", "bits12": "12-bit samples (a bit stream)",
    "bits16": "16-bit samples", "bits32": "32-bit samples", "bits64": "64-bit samples",
    "bits128": "128-bit samples (complex of two 64-bit floats)",
    "uint": "SampleFormat 1 (unsigned integer)", "int": "SampleFormat 2 (signed integer)",
    "float": "SampleFormat 3 (IEEE floating point)",
    "complex_int": "SampleFormat 5 (complex signed integer)",
    "complex_float": "SampleFormat 6 (complex floating point)",
    "gray": "Photometric 0 or 1", "rgb": "Photometric 2", "palette": "Photometric 3 with a ColorMap",
    "cmyk": "Photometric 5", "ycbcr": "Photometric 6", "extra_samples": "ExtraSamples (alpha)",
    "strips": "image data in strips", "tiles": "image data in tiles",
    "several_segments": "an image with more than one strip or tile",
    "strips_over_8191": "an image with more than 8,191 strips",
    "planar_contig": "PlanarConfiguration 1 with more than one sample per pixel",
    "planar_separate": "PlanarConfiguration 2",
    "multipage": "more than one directory in the main chain",
    "reduced_resolution": "a directory with NewSubfileType bit 0 (overview/pyramid level)",
    "mask": "a directory with NewSubfileType bit 2 (transparency mask)",
    "subifds": "SubIFDs tag (330)",
    "shared_strips": "two images whose strips or tiles lie at the same offsets",
    "predictor2": "Predictor 2 (horizontal differencing)",
    "predictor3": "Predictor 3 (floating point)",
    "icc": "ICC profile (34675)", "xmp": "XMP packet (700)",
    "iptc": "IPTC (33723)", "photoshop": "Photoshop image resources (34377)",
    "exif": "Exif directory (34665)", "gps": "GPS directory (34853)",
    "interop": "Interoperability directory (40965 in Exif)",
    "makernote": "MakerNote (37500)", "jpegtables": "JPEGTables (347)",
    "geotiff": "GeoKeyDirectory (34735)",
    "geotiff_doubles": "GeoTIFF DOUBLE tags (33550, 33922, 34264 or 34736)",
    "gdal_metadata": "GDAL_METADATA (42112)", "gdal_nodata": "GDAL_NODATA (42113)",
}
COMPRESSIONS = {
    1: "none", 2: "ccitt_rle", 3: "ccitt_g3", 4: "ccitt_g4", 5: "lzw", 7: "jpeg",
    8: "deflate", 32946: "deflate_old", 32773: "packbits", 34661: "jbig",
    34925: "lzma", 50000: "zstd", 50001: "webp", 34887: "lerc",
}
for _code, _name in COMPRESSIONS.items():
    FEATURES[f"compression_{_name}"] = f"Compression {_code}"
TYPE_NAMES = {1: "byte", 2: "ascii", 3: "short", 4: "long", 5: "rational", 6: "sbyte",
              7: "undefined", 8: "sshort", 9: "slong", 10: "srational", 11: "float",
              12: "double", 13: "ifd", 16: "long8", 17: "slong8", 18: "ifd8"}
for _code, _name in TYPE_NAMES.items():
    FEATURES[f"type_{_name}"] = f"an entry of type {_code} ({_name.upper()}) in some directory"
for _tag, _key in ((33723, "iptc"), (34377, "photoshop"), (700, "xmp")):
    for _code in (1, 4, 7):
        FEATURES[f"{_key}_{TYPE_NAMES[_code]}"] = f"tag {_tag} stored as {TYPE_NAMES[_code].upper()}"


# ---------------------------------------------------------------- features

def derive_features(path):
    """The features a file exercises, read back with tifffile and the peer views."""
    import tifffile

    found = set()
    dump = peer_views.tiffdump_structure(path)
    found.add("bigtiff" if dump["header"].get("version") == 43 else "classic")

    entries = [e for d in dump["directories"] for e in d["entries"]]
    entries += [dict(tag=r["tag"], type=r["type"]) for r in peer_views.exiftool_structure(path) if r["ifd"]]
    for e in entries:
        if e["type"] in TYPE_NAMES:
            found.add(f"type_{TYPE_NAMES[e['type']]}")
        tag_features = {34675: "icc", 700: "xmp", 33723: "iptc", 34377: "photoshop", 34665: "exif",
                        34853: "gps", 40965: "interop", 37500: "makernote", 347: "jpegtables",
                        34735: "geotiff", 42112: "gdal_metadata", 42113: "gdal_nodata", 330: "subifds"}
        if e["tag"] in tag_features:
            found.add(tag_features[e["tag"]])
        if e["tag"] in (700, 33723, 34377) and e["type"] in (1, 4, 7):
            found.add(f"{tag_features[e['tag']]}_{TYPE_NAMES[e['type']]}")
        if e["tag"] in (33550, 33922, 34264, 34736) and e["type"] == 12:
            found.add("geotiff_doubles")
    if len(dump["directories"]) > 1:
        found.add("multipage")

    segments = []
    with tifffile.TiffFile(path) as tif:
        def visit(page):
            bits = page.bitspersample
            found.add(f"bits{bits}")
            found.add({1: "uint", 2: "int", 3: "float", 5: "complex_int", 6: "complex_float"}
                      .get(int(page.sampleformat), "sampleformat_other"))
            found.add(f"compression_{COMPRESSIONS.get(int(page.compression), page.compression)}")
            photometric = int(page.photometric)
            found.add({0: "gray", 1: "gray", 2: "rgb", 3: "palette", 4: "mask", 5: "cmyk", 6: "ycbcr"}
                      .get(photometric, f"photometric{photometric}"))
            if page.extrasamples:
                found.add("extra_samples")
            found.add("tiles" if page.is_tiled else "strips")
            if len(page.dataoffsets) > 1:
                found.add("several_segments")
            if not page.is_tiled and len(page.dataoffsets) > 8191:
                found.add("strips_over_8191")
            if page.samplesperpixel > 1:
                found.add("planar_contig" if int(page.planarconfig) == 1 else "planar_separate")
            if int(page.predictor) in (2, 3):
                found.add(f"predictor{int(page.predictor)}")
            if page.subfiletype & 1:
                found.add("reduced_resolution")
            if page.subfiletype & 4:
                found.add("mask")
            segments.append({o for o, n in zip(page.dataoffsets, page.databytecounts) if n})
            for offset in page.subifds or ():
                tif.filehandle.seek(offset)
                visit(tifffile.TiffPage(tif, index=0))

        for page in tif.pages:
            visit(page)
    if any(a & b for i, a in enumerate(segments) for b in segments[i + 1:]):
        found.add("shared_strips")
    return sorted(found)


# ---------------------------------------------------------------- sources

def sources():
    """Sample arrays, made so that every byte of a wide sample differs from
    its neighbour's and from its own other bytes (a swap that should not
    happen, or one that is missing, changes the decoded values)."""
    import numpy as np

    y, x = np.mgrid[0:12, 0:16]
    yy, xx = np.mgrid[0:24, 0:32]
    ramp = (x * 16 + y * 7)
    s = {}
    s["u8_rgb"] = np.stack([ramp % 256, (y * 21) % 256, (x * y * 3) % 256], -1).astype(np.uint8)
    s["u8_gray"] = (ramp * 5 % 256).astype(np.uint8)
    s["u16_rgb"] = np.stack([(ramp * 257 + 3) % 65536, (y * 5003 + x * 17) % 65536,
                             (x * y * 911 + 1) % 65536], -1).astype(np.uint16)
    s["u16_rgb_32x24"] = np.stack([(xx * 2011 + yy * 31) % 65536, (yy * 2713 + 5) % 65536,
                                   (xx * yy * 97) % 65536], -1).astype(np.uint16)
    s["u16_gray"] = ((ramp * 4099 + 258) % 65536).astype(np.uint16)
    s["u32_gray"] = ((ramp.astype(np.uint64) * 16843009 * 251 + 66051) % 2**32).astype(np.uint32)
    s["i8_gray"] = (ramp % 256 - 128).astype(np.int8)
    s["i16_gray"] = ((ramp * 4099 + 258) % 65536 - 32768).astype(np.int16)
    s["i32_gray"] = ((ramp.astype(np.int64) * 16843009 * 251 + 66051) % 2**32 - 2**31).astype(np.int32)
    s["f16_gray"] = ((ramp - 90) / 7.0).astype(np.float16)
    s["f32_gray"] = ((ramp - 90) / 7.0 * 1e3).astype(np.float32)
    s["f64_gray"] = ((ramp - 90) / 7.0 * 1e-3).astype(np.float64)
    s["c64_gray"] = ((ramp - 90) + 1j * (y - x) / 3.0).astype(np.complex64)
    s["c128_gray"] = ((ramp - 90) / 7.0 + 1j * (y * x + 0.5)).astype(np.complex128)
    s["bilevel"] = (((x // 2 + y // 3) % 2) * 255).astype(np.uint8)
    yp, xp = np.mgrid[0:48, 0:64]
    s["u8_rgb_64x48"] = np.stack([(xp * 4 + yp) % 256, (yp * 5) % 256, (xp * yp) % 256], -1).astype(np.uint8)
    s["u16_tall"] = ((np.arange(8200) * 4099 + 258) % 65536).astype(np.uint16).reshape(8200, 1)
    return s


# Extra tags of every classic TIFF type, for tifffile to write: each with a
# value short enough to sit in the entry and one that needs an offset.
def every_type_tags(bigtiff):
    tags = [
        (65000, 1, 3, bytes([0, 1, 255]), True),
        (65001, 2, 0, "seven chars and more", True),
        (65002, 3, 3, (1, 258, 65535), True),
        (65003, 4, 2, (1, 4294967295), True),
        (65004, 5, 2, (1, 3, 22, 7), True),
        (65005, 6, 4, (-128, -1, 0, 127), True),
        (65006, 7, 6, b"\x00\x01abc\xff", True),
        (65007, 8, 3, (-32768, -1, 32767), True),
        (65008, 9, 2, (-2147483648, 2147483647), True),
        (65009, 10, 2, (-1, 3, 22, 7), True),
        (65010, 11, 3, (1.5, -0.1, 3.0e38), True),
        (65011, 12, 3, (1.5, -0.1, 1e-300), True),
        (65012, 8, 1, (-2,), True),
        (65013, 11, 1, (0.25,), True),
    ]
    if bigtiff:
        tags += [(65020, 16, 2, (1, 2**40 + 3), True), (65021, 17, 2, (-1, -2**40 - 3), True)]
    return tags


# ---------------------------------------------------------------- builder

class Builder:
    def __init__(self, out_dir, work_dir):
        self.out = out_dir
        self.work = work_dir
        self.entries = []

    def _show(self, arg):
        return str(arg).replace(self.work + "/", "$WORK/").replace(self.out + "/", "files/")

    def run(self, args, log):
        log.append(" ".join(self._show(a) for a in args))
        proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0:
            raise RuntimeError(f"{log[-1]}: {proc.stderr.decode(errors='replace').strip()}")

    def tmp(self, name):
        return os.path.join(self.work, name)

    def add(self, name, producer, log, twin=None, notes=None):
        path = os.path.join(self.out, name)
        order = peer_views.tiffdump_structure(path)["header"]["byte_order"]
        self.entries.append({"name": name, "producer": producer, "commands": log,
                             "byte_order": order, "twin": twin, "notes": notes})

    def tifffile(self, out, array, log, **kwargs):
        import tifffile
        def show(k, v):
            if k == "extratags":
                return "[" + ", ".join(f"({t[0]}, type {t[1]}, count {t[2]})" for t in v) + "]"
            return repr(v)
        shown = ", ".join(f"{k}={show(k, v)}" for k, v in kwargs.items())
        log.append(f"tifffile.imwrite({self._show(out)}, <{array.dtype} {'x'.join(map(str, array.shape))}>, {shown})")
        tifffile.imwrite(out, array, **kwargs)


ORDERS = (("le", "<"), ("be", ">"))


def build(out_dir):
    src = sources()
    work = tempfile.mkdtemp(prefix="corpus-")
    try:
        return _build(out_dir, work, src)
    finally:
        shutil.rmtree(work)


def _build(out_dir, work, src):
    import tifffile

    b = Builder(out_dir, work)
    F = lambda name: os.path.join(out_dir, name)  # noqa: E731

    def twins(stem, producer, make, notes=None):
        """make(order_word, order_char, out_path, log) for each byte order."""
        for word, char in ORDERS:
            log = []
            make(word, char, F(f"{stem}_{word}.tif"), log)
            b.add(f"{stem}_{word}.tif", producer, log,
                  twin=f"{stem}_{'be' if word == 'le' else 'le'}.tif", notes=notes)

    # Shared inputs, written by tifffile in little-endian order.
    for key in ("u8_rgb", "u8_gray", "u16_rgb", "u16_gray", "f32_gray", "u16_rgb_32x24", "u8_rgb_64x48"):
        tifffile.imwrite(b.tmp(f"{key}.tif"), src[key], photometric="rgb" if "rgb" in key else "minisblack")
    tifffile.imwrite(b.tmp("bilevel.tif"), src["bilevel"] > 0, photometric="minisblack")
    tifffile.imwrite(b.tmp("i16_gray.tif"), src["i16_gray"], photometric="minisblack")
    tifffile.imwrite(b.tmp("u12_gray.tif"), src["u16_gray"] >> 4, photometric="minisblack")

    # An ICC profile from vips's built-in sRGB, reused by the other peers.
    log = []
    b.run(["vips", "tiffsave", b.tmp("u8_rgb.tif"), F("vips_u8_rgb_icc_le.tif"), "--profile", "srgb"], log)
    b.add("vips_u8_rgb_icc_le.tif", "vips", log)
    with tifffile.TiffFile(F("vips_u8_rgb_icc_le.tif")) as tif:
        icc = tif.pages[0].tags[34675].value
    with open(b.tmp("srgb.icc"), "wb") as f:
        f.write(icc)

    # ---- tifffile: every sample type, layouts, SubIFDs, every tag type, BigTIFF
    def tf(stem, key, **kwargs):
        def make(word, char, out, log):
            b.tifffile(out, src[key], log, byteorder=char, **kwargs)
        twins(stem, "tifffile", make)

    tf("tifffile_u8_rgb_strips_icc", "u8_rgb", photometric="rgb", rowsperstrip=4,
       extratags=[(34675, 7, len(icc), icc, True)])
    tf("tifffile_u16_rgb_strips", "u16_rgb", photometric="rgb", rowsperstrip=4)
    tf("tifffile_u16_rgb_planar_strips", "u16_rgb", photometric="rgb", planarconfig="separate", rowsperstrip=4)
    tf("tifffile_u16_rgb_tiles", "u16_rgb_32x24", photometric="rgb", tile=(16, 16))
    tf("tifffile_u16_rgb_planar_tiles", "u16_rgb_32x24", photometric="rgb", planarconfig="separate", tile=(16, 16))
    for key in ("u32_gray", "i8_gray", "i16_gray", "i32_gray", "f16_gray", "f32_gray", "f64_gray",
                "c64_gray", "c128_gray"):
        tf(f"tifffile_{key}", key, photometric="minisblack", rowsperstrip=6)
    tf("tifffile_u16_gray_deflate_pred2", "u16_gray", photometric="minisblack", compression="zlib",
       predictor=True, rowsperstrip=4)
    tf("tifffile_u16_rgb_lzma", "u16_rgb", photometric="rgb", compression="lzma")
    tf("tifffile_u16_gray_8200_strips", "u16_tall", photometric="minisblack", rowsperstrip=1)
    tf("tifffile_u16_every_tag_type", "u16_gray", photometric="minisblack", extratags=every_type_tags(False))

    def tf_pages(stem, bigtiff=False, subifds=False, tile=None, extratags=None):
        def make(word, char, out, log):
            log.append(f"tifffile.TiffWriter({b._show(out)}, byteorder={char!r}, bigtiff={bigtiff})")
            with tifffile.TiffWriter(out, byteorder=char, bigtiff=bigtiff) as w:
                if subifds:
                    base = src["u16_rgb_32x24"]
                    levels = [base, base[::2, ::2].copy(), base[::4, ::4].copy()]
                    kw = dict(photometric="rgb", tile=tile) if tile else dict(photometric="rgb")
                    # The reduced levels are smaller than a tile: they go in strips.
                    log.append(f"write(<level 0>, subifds=2, extratags={'<every_type_tags>' if extratags else None}, {kw})"
                               "; write(<level 1>, subfiletype=1, photometric='rgb')"
                               "; write(<level 2>, subfiletype=1, photometric='rgb')")
                    w.write(levels[0], subifds=2, extratags=extratags or (), **kw)
                    w.write(levels[1], subfiletype=1, photometric="rgb")
                    w.write(levels[2], subfiletype=1, photometric="rgb")
                else:
                    log.append("write(<u8 rgb>); write(<u16 gray>, rowsperstrip=4); write(<f32 gray>)")
                    w.write(src["u8_rgb"], photometric="rgb")
                    w.write(src["u16_gray"], photometric="minisblack", rowsperstrip=4)
                    w.write(src["f32_gray"], photometric="minisblack")
        twins(stem, "tifffile", make)

    tf_pages("tifffile_multipage_mixed")
    tf_pages("tifffile_u16_subifds_pyramid", subifds=True)
    tf_pages("bigtiff_tifffile_u16_subifds_tiles_every_tag_type", bigtiff=True, subifds=True, tile=(16, 16),
             extratags=every_type_tags(True))
    tf("bigtiff_tifffile_u16_rgb_strips", "u16_rgb", photometric="rgb", rowsperstrip=4, bigtiff=True)

    def shared(word, char, out, log):
        log.append(f"tifffile.TiffWriter({b._show(out)}, byteorder={char!r}): two pages of <u16 gray>, rowsperstrip=4")
        with tifffile.TiffWriter(out, byteorder=char) as w:
            w.write(src["u16_gray"], photometric="minisblack", rowsperstrip=4)
            w.write(src["u16_gray"][::-1].copy(), photometric="minisblack", rowsperstrip=4)
        log.append("tifffile.TiffFile(OUT, mode='r+b'): pages[1].tags['StripOffsets'].overwrite(pages[0].dataoffsets)")
        with tifffile.TiffFile(out, mode="r+b") as tif:
            tif.pages[1].tags["StripOffsets"].overwrite(tif.pages[0].dataoffsets)
    twins("tifffile_u16_shared_strips", "tifffile", shared,
          notes="page 1 reads page 0's strips; its own strips stay in the file, unreferenced")

    # ---- libtiff's tiffcp: codecs, tiles, planes, pages, BigTIFF
    def tc(stem, inputs, opts, notes=None):
        def make(word, char, out, log):
            b.run(["tiffcp", "-L" if word == "le" else "-B"] + opts + [b.tmp(i) for i in inputs] + [out], log)
        twins(stem, "tiffcp", make, notes)

    tc("tiffcp_u8_rgb_lzw", ["u8_rgb.tif"], ["-c", "lzw"])
    tc("tiffcp_u16_gray_lzw_pred2", ["u16_gray.tif"], ["-c", "lzw:2", "-r", "4"])
    tc("tiffcp_f32_gray_lzw_pred3", ["f32_gray.tif"], ["-c", "lzw:3"])
    tc("tiffcp_u16_rgb_deflate_pred2", ["u16_rgb.tif"], ["-c", "zip:2"])
    tc("tiffcp_u8_rgb_packbits", ["u8_rgb.tif"], ["-c", "packbits", "-r", "4"])
    tc("tiffcp_u16_gray_packbits", ["u16_gray.tif"], ["-c", "packbits"])
    tc("tiffcp_u8_rgb_jpeg_ycbcr", ["u8_rgb.tif"], ["-c", "jpeg"])
    tc("tiffcp_u8_gray_jpeg", ["u8_gray.tif"], ["-c", "jpeg"])
    tc("tiffcp_bilevel_g3", ["bilevel.tif"], ["-c", "g3:2d"])
    tc("tiffcp_bilevel_g4", ["bilevel.tif"], ["-c", "g4"])
    tc("tiffcp_bilevel_jbig", ["bilevel.tif"], ["-c", "jbig"])
    tc("tiffcp_u8_rgb_zstd", ["u8_rgb.tif"], ["-c", "zstd"])
    tc("tiffcp_u8_rgb_webp", ["u8_rgb.tif"], ["-c", "webp"], notes="lossy WebP (libtiff's default quality)")
    tc("tiffcp_f32_gray_lerc", ["f32_gray.tif"], ["-c", "lerc"])
    tc("tiffcp_u16_rgb_lzma", ["u16_rgb.tif"], ["-c", "lzma"])
    tc("tiffcp_u16_rgb_tiles", ["u16_rgb_32x24.tif"], ["-t", "-w", "16", "-l", "16"])
    tc("tiffcp_u8_rgb_planar", ["u8_rgb.tif"], ["-p", "separate", "-r", "4"])
    tc("tiffcp_multipage", ["u8_rgb.tif", "u16_gray.tif", "f32_gray.tif"], [])
    tc("bigtiff_tiffcp_u16_rgb", ["u16_rgb.tif"], ["-8", "-r", "4"])
    tc("bigtiff_tiffcp_u8_rgb_jpeg_tiles", ["u8_rgb_64x48.tif"], ["-8", "-c", "jpeg", "-t", "-w", "16", "-l", "16"])

    # ---- ImageMagick: 10/12-bit, alpha, CMYK, palette, floats, metadata blocks, pages
    def im(stem, inputs, opts, notes=None):
        def make(word, char, out, log):
            b.run([CONVERT] + [b.tmp(i) for i in inputs] + opts
                  + ["-define", f"tiff:endian={'lsb' if word == 'le' else 'msb'}", out], log)
        twins(stem, "ImageMagick", make, notes)

    im("magick_u12_rgb", ["u16_rgb.tif"], ["-depth", "12"])
    im("magick_u10_gray", ["u16_gray.tif"], ["-depth", "10"])
    im("magick_u16_rgba", ["u16_rgb.tif"], ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%",
                                            "+channel", "-depth", "16"])
    im("magick_u8_cmyk", ["u8_rgb.tif"], ["-colorspace", "cmyk"])
    im("magick_u4_palette", ["u8_rgb.tif"], ["-colors", "16", "-type", "palette"])
    im("magick_f32_rgb_deflate_pred3", ["u16_rgb.tif"], ["-compress", "zip", "-define", "quantum:format=floating-point",
                                                         "-depth", "32"])
    im("magick_f16_gray_lzw_pred3", ["u16_gray.tif"], ["-compress", "lzw", "-define", "quantum:format=floating-point",
                                                       "-depth", "16"])
    im("magick_f64_gray_deflate_pred3", ["u16_gray.tif"], ["-compress", "zip", "-define", "quantum:format=floating-point",
                                                           "-depth", "64"])
    im("magick_multipage", ["u8_rgb.tif", "u16_gray.tif", "i16_gray.tif"], [])

    # Metadata blocks for ImageMagick to embed: XMP, IPTC and Photoshop resources
    # written first by exiftool into a scratch file, then extracted as bytes.
    log_meta = []
    shutil.copy(b.tmp("u8_rgb.tif"), b.tmp("meta.tif"))
    b.run(["exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=corpus", "-XMP-dc:Creator=peers",
           "-IPTC:ObjectName=corpus", "-IPTC:Keywords=tiny", "-Photoshop:CopyrightFlag=True",
           "-Photoshop:URL=https://example.invalid/", b.tmp("meta.tif")], log_meta)
    # The blocks' bytes as they stand in the file (tifffile reads the tags
    # raw; exiftool -b has no name for the whole Photoshop block).
    with tifffile.TiffFile(b.tmp("meta.tif")) as tif:
        tags = tif.pages[0].tags
        for code, name in ((700, "meta.xmp"), (33723, "meta.iptc"), (34377, "meta.8bim")):
            value = tags[code].value
            data = value.encode() if isinstance(value, str) else bytes(value)
            if not data:
                raise RuntimeError(f"no bytes for tag {code} in the scratch file")
            with open(b.tmp(name), "wb") as f:
                f.write(data)
            log_meta.append(f"tifffile: tag {code} of $WORK/meta.tif -> $WORK/{name}")

    def im_meta(word, char, out, log):
        log.extend(log_meta)
        b.run([CONVERT, b.tmp("u8_rgb.tif"), "-profile", b.tmp("srgb.icc"), "-profile", f"xmp:{b.tmp('meta.xmp')}",
               "-profile", f"iptc:{b.tmp('meta.iptc')}", "-profile", f"8bim:{b.tmp('meta.8bim')}",
               "-define", f"tiff:endian={'lsb' if word == 'le' else 'msb'}", out], log)
    twins("magick_u8_rgb_icc_xmp_iptc_photoshop", "ImageMagick", im_meta,
          notes="ImageMagick 6 with libtiff 4.5 keeps only part of the IPTC block (tag 33723 is UNDEFINED "
                "there and the count is written as if in LONGs)")

    # ---- GDAL: GeoTIFF with DOUBLE tags, metadata and nodata, NBITS, complex, overviews, masks, BigTIFF
    def gd(stem, source, opts, after=None, notes=None):
        def make(word, char, out, log):
            b.run(["gdal_translate", "-q", "-co", f"ENDIANNESS={'LITTLE' if word == 'le' else 'BIG'}"]
                  + opts + [b.tmp(source), out], log)
            if after:
                b.run(after + [out] + (["2", "4"] if after[0] == "gdaladdo" else []), log)
        twins(stem, "GDAL", make, notes)

    laea = ("+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=GRS80 +units=m +no_defs")
    gd("gdal_f64_geotiff_laea_nodata", "f32_gray.tif",
       ["-ot", "Float64", "-a_srs", laea, "-a_ullr", "4000000", "3000000", "4001600", "2998800",
        "-a_nodata", "-9999", "-a_scale", "0.5", "-a_offset", "10", "-mo", "AUTHOR=corpus", "-mo", "STAGE=test"])
    gd("gdal_i16_geotiff_wgs84_nodata", "i16_gray.tif",
       ["-a_srs", "EPSG:4326", "-a_ullr", "2.0", "49.0", "2.16", "48.88", "-a_nodata", "-32768"])
    gd("gdal_u16_nbits12", "u12_gray.tif", ["-co", "NBITS=12"])
    gd("gdal_cint16_complex", "i16_gray.tif", ["-ot", "CInt16"])
    gd("gdal_cfloat32_complex", "f32_gray.tif", ["-ot", "CFloat32"])
    gd("gdal_f32_tiles_deflate_pred3", "f32_gray.tif",
       ["-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16", "-co", "COMPRESS=DEFLATE",
        "-co", "PREDICTOR=3"])
    gd("gdal_u8_rgb_overviews", "u8_rgb_64x48.tif", [], after=["gdaladdo", "-q", "--config", "GDAL_TIFF_OVR_BLOCKSIZE", "64",
                                                                   "--config", "COMPRESS_OVERVIEW", "DEFLATE", "-r", "nearest"])
    gd("gdal_u8_rgb_internal_mask", "u8_rgb_64x48.tif", ["--config", "GDAL_TIFF_INTERNAL_MASK", "YES", "-mask", "1"])
    gd("bigtiff_gdal_f32_geotiff", "f32_gray.tif", ["-co", "BIGTIFF=YES", "-a_srs", "EPSG:32632",
                                                     "-a_ullr", "500000", "5000000", "500160", "4999880"])
    gd("bigtiff_gdal_u16_tiles_lzw", "u16_rgb_32x24.tif", ["-co", "BIGTIFF=YES", "-co", "TILED=YES", "-co", "BLOCKXSIZE=16",
                                                           "-co", "BLOCKYSIZE=16", "-co", "COMPRESS=LZW", "-co", "PREDICTOR=2"])

    # ---- exiftool: Exif, GPS, Interop, typed tags, metadata blocks, a MakerNote
    def ex(stem, base_key, args, notes=None, prepare=None):
        def make(word, char, out, log):
            b.tifffile(out, src[base_key], log, byteorder=char, photometric="rgb")
            extra = prepare(word, char, log) if prepare else []
            b.run(["exiftool", "-q", "-overwrite_original"] + args + extra + [out], log)
        twins(stem, "exiftool", make, notes)

    ex("exiftool_u16_exif_gps_interop_typed", "u16_rgb", [
        "-IFD0:Make=Corpus", "-IFD0:Model=Tiny 1", "-IFD0:Software=peers", "-IFD0:ModifyDate=2020:01:02 03:04:05",
        "-ExifIFD:DateTimeOriginal=2020:01:02 03:04:05", "-ExifIFD:ExposureTime=1/100", "-ExifIFD:FNumber=2.8",
        "-ExifIFD:ISO=200", "-ExifIFD:ExposureCompensation=-0.3", "-ExifIFD:BrightnessValue=-1.5",
        "-ExifIFD:TimeZoneOffset=-5", "-ExifIFD:OffsetSchema=-3600", "-ExifIFD:AmbientTemperature=-12.5",
        "-ExifIFD:UserComment=corpus", "-GPSLatitude=48.8584", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
        "-GPSLongitudeRef=E", "-GPSAltitude=35.5", "-GPSAltitudeRef=0", "-GPSDateStamp=2020:01:02",
        "-GPSTimeStamp=03:04:05", "-InteropIFD:InteropIndex=R98", "-IFD0:ProfileToneCurve=0 0 0.5 0.25 1 1",
        "-IFD0:PixelScale=0.5 0.5 0", "-IFD0:ModelTiePoint=0 0 0 4000000 3000000 0"])
    ex("exiftool_u16_icc_xmp_iptc_photoshop", "u16_rgb", [
        f"-ICC_Profile<={b.tmp('srgb.icc')}", "-XMP-dc:Title=corpus", "-XMP-dc:Creator=peers",
        "-IPTC:ObjectName=corpus", "-IPTC:Keywords=tiny", "-Photoshop:CopyrightFlag=True",
        "-Photoshop:URL=https://example.invalid/", "-Photoshop:IPTCDigest=new"])

    def makernote_block(word, char, log):
        # A Canon-style maker note: an IFD in the file's byte order whose values
        # all sit in their entries. exiftool writes the block and reads it back
        # as Canon maker notes; it does not make maker notes up on its own.
        entries = [(0x0006, 2, 4, b"EOS\0"), (0x000c, 4, 1, struct.pack(char + "I", 123456)),
                   (0x0010, 4, 1, struct.pack(char + "I", 0x80000001))]
        block = struct.pack(char + "H", len(entries))
        for tag, typ, count, value in entries:
            block += struct.pack(char + "HHI", tag, typ, count) + value.ljust(4, b"\0")
        block += struct.pack(char + "I", 0)
        path = b.tmp(f"makernote_{word}.bin")
        with open(path, "wb") as f:
            f.write(block)
        log.append(f"write $WORK/makernote_{word}.bin: a 3-entry Canon maker note IFD ({'MM' if char == '>' else 'II'})")
        return ["-IFD0:Make=Canon", "-IFD0:Model=Canon EOS 5D", f"-MakerNoteCanon<={path}"]
    ex("exiftool_u16_makernote", "u16_rgb", ["-ExifIFD:ExposureTime=1/60"], prepare=makernote_block,
       notes="the maker note's bytes are written by this script; exiftool places them and reads them as Canon's")

    # ---- vips: little-endian only (it has no byte-order option)
    def vp(name, source, opts, notes=None):
        log = []
        b.run(["vips", "tiffsave", b.tmp(source), F(name)] + opts, log)
        b.add(name, "vips", log, notes=notes)

    vp("vips_u8_rgb_pyramid_subifds_le.tif", "u8_rgb_64x48.tif",
       ["--tile", "--tile-width", "16", "--tile-height", "16", "--pyramid", "--subifd", "--compression", "deflate"])
    vp("vips_u8_rgb_pyramid_pages_le.tif", "u8_rgb_64x48.tif",
       ["--tile", "--tile-width", "16", "--tile-height", "16", "--pyramid", "--compression", "lzw"])
    vp("bigtiff_vips_u16_rgb_le.tif", "u16_rgb.tif", ["--bigtiff"])
    vp("bigtiff_vips_u8_rgb_tiles_jpeg_le.tif", "u8_rgb_64x48.tif",
       ["--bigtiff", "--tile", "--tile-width", "16", "--tile-height", "16", "--compression", "jpeg"])

    return b.entries


def peer_versions():
    def first(args):
        proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return proc.stdout.decode(errors="replace").strip().splitlines()
    import tifffile
    libtiff = next((l for l in first(["tiffcp"]) if "LIBTIFF" in l or "libtiff" in l.lower()), "?")
    return {
        "libtiff": libtiff.strip(),
        "tifffile": tifffile.__version__,
        "imagemagick": first([CONVERT, "-version"])[0],
        "gdal": first(["gdalinfo", "--version"])[0],
        "exiftool": first(["exiftool", "-ver"])[0],
        "vips": first(["vips", "--version"])[0],
    }


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main(argv):
    check = "--check" in argv
    out = tempfile.mkdtemp(prefix="corpus-check-") if check else FILES
    if not check:
        shutil.rmtree(FILES, ignore_errors=True)
    os.makedirs(out, exist_ok=True)
    try:
        entries = build(out)
        for e in entries:
            path = os.path.join(out, e["name"])
            e["format"] = "bigtiff" if peer_views.tiffdump_structure(path)["header"].get("version") == 43 else "classic"
            e["features"] = derive_features(path)
            e["size"] = os.path.getsize(path)
            e["sha256"] = sha256(path)
        if check:
            with open(MANIFEST) as f:
                committed = {e["name"]: e for e in json.load(f)["files"]}
            changed = [e["name"] for e in entries
                       if e["name"] not in committed or committed[e["name"]]["sha256"] != e["sha256"]]
            for name in changed:
                print(f"differs: {name}")
            print(f"{len(entries) - len(changed)} of {len(entries)} files rebuilt byte for byte")
            return 1 if changed else 0
        manifest = {
            "about": "Small TIFF files written by real peers; made by make_corpus.py. "
                     "features are read back from each file; twin is the same recipe in the other byte order.",
            "peers": peer_versions(),
            # The vocabulary, less the names no file has (see corpus.md for what
            # the peers could not write).
            "features": {k: v for k, v in FEATURES.items() if any(k in e["features"] for e in entries)},
            "files": sorted(entries, key=lambda e: e["name"]),
        }
        with open(MANIFEST, "w") as f:
            json.dump(manifest, f, indent=1)
            f.write("\n")
        total = sum(e["size"] for e in entries)
        print(f"{len(entries)} files, {total} bytes, in {os.path.relpath(FILES)}")
        return 0
    finally:
        peer_views.close_exiftool()
        if check:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
