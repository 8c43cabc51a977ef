#!/usr/bin/python3
"""Self-test of the corpus and of the peer views.

- The manifest and the files folder agree (names, sizes, hashes), and every
  feature the manifest lists is what the file holds when read back.
- Every view works on every file, and the sub-directories exiftool walks are
  the ones the features name.
- Files made by the same recipe in both byte orders read the same.
- tiffcp -B and -L as a stand-in converter: the two copies read the same,
  the pixels are the original's, and the tags tiffcp carries read as before.
- A copy with one pixel byte or one tag value changed does not read the same.

Exits 77 (skipped, for CTest) when a peer is missing.
"""

import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, HERE)
import peer_views as pv  # noqa: E402

FILES = os.path.join(HERE, "files")
with open(os.path.join(HERE, "manifest.json")) as _f:
    MANIFEST = json.load(_f)
ENTRIES = {e["name"]: e for e in MANIFEST["files"]}


def path_of(name):
    return os.path.join(FILES, name)


_views = {}


def views_of(path):
    if path not in _views:
        _views[path] = pv.all_views(path)
    return _views[path]


def has(name, *features):
    return all(f in ENTRIES[name]["features"] for f in features)


# libtiff 4.5.0 writes the data of a big-endian file with Predictor 3 in an
# order no reader here (libtiff, GDAL) decodes to the values written: its
# little-endian twin decodes right, and so does the little-endian data when
# the predictor is undone by hand. Files made through that path, and tiffcp
# copies made through it, cannot be expected to read like their twins.
def predictor3_defect(name):
    return has(name, "predictor3")


class ManifestTest(unittest.TestCase):
    def test_manifest_lists_exactly_the_files_in_the_folder(self):
        self.assertEqual(sorted(os.listdir(FILES)), sorted(ENTRIES))
        for name, e in ENTRIES.items():
            with self.subTest(name):
                with open(path_of(name), "rb") as f:
                    data = f.read()
                self.assertEqual(len(data), e["size"])
                self.assertEqual(hashlib.sha256(data).hexdigest(), e["sha256"])
                self.assertEqual(e["byte_order"], {b"II": "II", b"MM": "MM"}.get(data[:2]))
                self.assertEqual(e["format"], "bigtiff" if data[2:4] in (b"\x2b\x00", b"\x00\x2b") else "classic")
                self.assertTrue(e["commands"])

    def test_features_are_what_the_file_holds(self):
        import make_corpus
        for name, e in ENTRIES.items():
            with self.subTest(name):
                self.assertEqual(make_corpus.derive_features(path_of(name)), e["features"])
                self.assertTrue(set(e["features"]) <= set(MANIFEST["features"]))

    def test_twins_are_the_same_recipe_in_the_other_byte_order(self):
        for name, e in ENTRIES.items():
            if e["twin"]:
                with self.subTest(name):
                    twin = ENTRIES[e["twin"]]
                    self.assertEqual(twin["twin"], name)
                    self.assertEqual({e["byte_order"], twin["byte_order"]}, {"II", "MM"})
                    self.assertEqual(twin["producer"], e["producer"])
                    self.assertEqual(twin["format"], e["format"])


class ViewsTest(unittest.TestCase):
    # exiftool's name for the directory each feature names.
    SUBDIRECTORIES = {"exif": "ExifIFD", "gps": "GPS", "interop": "InteropIFD",
                      "subifds": "SubIFD", "makernote": "MakerNotes"}

    def test_every_view_works_on_every_file(self):
        import tifffile
        for name, e in ENTRIES.items():
            with self.subTest(name):
                v = views_of(path_of(name))
                with tifffile.TiffFile(path_of(name)) as tif:
                    pages = len(tif.pages)
                    subifds = sum(len(p.subifds or ()) for p in tif.pages)
                self.assertEqual(len(v["pixels"]), pages + subifds)
                for image in v["pixels"]:
                    self.assertNotIn("error", image)
                    self.assertEqual(len(image["sha256"]), 64)
                self.assertEqual(v["tiffinfo"]["exit"], 0)
                self.assertEqual(sum(d["title"].startswith("===") for d in v["tiffinfo"]["directories"]), pages)
                self.assertEqual(v["tiffdump"]["exit"], 0)
                self.assertEqual(v["tiffdump"]["header"]["byte_order"], e["byte_order"])
                self.assertEqual(len(v["tiffdump"]["directories"]), pages)
                for d in v["tiffdump"]["directories"]:
                    self.assertTrue(d["entries"])
                    self.assertEqual(d["notes"], [])
                self.assertIn(v["exiftool"]["File:FileType"], ("TIFF", "BTF"))
                dirs = {r["dir"] for r in v["exifdirs"] if r["ifd"]}
                self.assertIn("IFD0", dirs)
                ifd0 = [r for r in v["exifdirs"] if r["dir"] == "IFD0" and r["ifd"]]
                self.assertEqual([r["tag"] for r in ifd0],
                                 [x["tag"] for x in v["tiffdump"]["directories"][0]["entries"]])
                for feature, directory in self.SUBDIRECTORIES.items():
                    self.assertEqual(feature in e["features"], directory in dirs, directory)

    def test_bit_unpacking_agrees_with_gdal(self):
        """The pixel view unpacks 4-, 10- and 12-bit samples itself; GDAL's
        reader (through libtiff) must find the same values."""
        try:
            from osgeo import gdal
        except ImportError:
            self.skipTest("python3-gdal is not installed")
        import numpy
        gdal.UseExceptions()
        packed = [n for n in ENTRIES if any(f in ENTRIES[n]["features"] for f in ("bits4", "bits10", "bits12"))]
        self.assertGreaterEqual(len(packed), 6)
        for name in packed:
            with self.subTest(name):
                (mine,) = views_of(path_of(name))["pixels"]
                self.assertIn("bit unpacking", mine["decoder"])
                bands = gdal.Open(path_of(name)).ReadAsArray()
                if bands.ndim == 3:
                    bands = numpy.moveaxis(bands, 0, -1)
                self.assertEqual(pv._array_record("0", "", bands.astype(mine["dtype"]))["sha256"], mine["sha256"])


def twin_pairs():
    return [(n, e["twin"]) for n, e in sorted(ENTRIES.items()) if e["twin"] and n.endswith("_le.tif")]


def layout(views):
    """Where the directories and the image data sit, as tiffdump reads them."""
    return [(d["offset"], d["next"], [(e["tag"], e.get("values")) for e in d["entries"] if e["tag"] in pv.LAYOUT_TAGS])
            for d in views["tiffdump"]["directories"]]


class TwinTest(unittest.TestCase):
    def test_twins_decode_to_the_same_pixels(self):
        for le, be in twin_pairs():
            if predictor3_defect(le):
                continue
            with self.subTest(le):
                self.assertEqual(views_of(path_of(le))["pixels"], views_of(path_of(be))["pixels"])

    def test_twins_with_one_layout_read_the_same(self):
        """Twins with one layout (the same directories, strips and tiles at the
        same offsets) differ only in byte order, apart from values whose
        bytes a writer lays out itself and which readers show raw or as numbers:
        a MakerNote (tiffinfo prints its bytes) and an IPTC block stored as LONG
        (tiffdump and exiftool -v3 print its bytes as LONGs)."""
        compared = 0
        for le, be in twin_pairs():
            if layout(views_of(path_of(le))) != layout(views_of(path_of(be))) or predictor3_defect(le):
                continue
            with self.subTest(le):
                found = pv.differences(views_of(path_of(le)), views_of(path_of(be)), ignore=pv.BYTE_ORDER_FIELDS)
                a, b = views_of(path_of(le)), views_of(path_of(be))
                expected = []
                if has(le, "makernote"):
                    expected += [f for f in found if f.startswith("tiffinfo.") and "MakerNote:" in f]
                if has(le, "iptc_long"):
                    iptc_dump = [f"tiffdump.directories[0].entries[{i}]." for i, x in
                                 enumerate(a["tiffdump"]["directories"][0]["entries"]) if x["tag"] == 33723]
                    iptc_dirs = [f"exifdirs[{i}].value" for i, r in enumerate(a["exifdirs"]) if r["tag"] == 33723]
                    expected += [f for f in found if f.startswith(tuple(iptc_dump + iptc_dirs))]
                if le.startswith("magick_") and has(le, "iptc"):
                    continue  # ImageMagick swaps the IPTC block as LONGs in big-endian files; see corpus.md
                self.assertEqual(sorted(set(found) - set(expected)), [])
                compared += 1
        self.assertGreater(compared, 40)


LOSSY = ("compression_jpeg", "compression_webp")


class TiffcpStandInTest(unittest.TestCase):
    """tiffcp -B / -L rewrite a file in big- or little-endian order. It is not
    an in-place converter (it re-encodes, rechooses strips, drops Exif, XMP,
    IPTC, SubIFDs and unknown tags), so the checks are:
    - the -B and -L copies read the same (the normalisation hides byte order
      and nothing else), layout included when both copies have one size;
    - the copies decode to the original's pixels (lossless codecs);
    - every tag a copy has reads as in the original, apart from the layout."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="corpus-test-")
        cls.copies = {}
        for name, e in sorted(ENTRIES.items()):
            if e["format"] != "classic":
                continue
            out = {}
            for flag in ("-B", "-L"):
                dst = os.path.join(cls.tmp, f"{flag[1]}_{name}")
                proc = subprocess.run(["tiffcp", flag, path_of(name), dst], capture_output=True)
                out[flag] = dst if proc.returncode == 0 else proc.stderr.decode(errors="replace")
                if proc.returncode != 0 and os.path.exists(dst):
                    os.remove(dst)
            cls.copies[name] = out
        cls.made = {n: o for n, o in cls.copies.items() if all(os.path.exists(p) for p in o.values())}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_tiffcp_copies_every_classic_file_it_can(self):
        """tiffcp cannot copy tiles of separate planes wider than 8 bits ("image
        raster scan line size is too large"); it copies everything else."""
        for name, out in self.copies.items():
            with self.subTest(name):
                expected = not (has(name, "tiles", "planar_separate") and not has(name, "bits8"))
                for flag in ("-B", "-L"):
                    self.assertEqual(os.path.exists(out[flag]), expected, out[flag])

    def test_big_and_little_endian_copies_read_the_same(self):
        for name, out in self.made.items():
            if predictor3_defect(name):
                continue
            with self.subTest(name):
                big, little = views_of(out["-B"]), views_of(out["-L"])
                self.assertEqual(big["tiffdump"]["header"]["byte_order"], "MM")
                self.assertEqual(little["tiffdump"]["header"]["byte_order"], "II")
                if layout(big) != layout(little):
                    big, little = pv.drop_layout(big), pv.drop_layout(little)
                self.assertEqual(pv.differences(big, little, ignore=pv.BYTE_ORDER_FIELDS), [])

    def test_copies_decode_to_the_original_pixels(self):
        for name, out in self.made.items():
            if predictor3_defect(name) or any(has(name, f) for f in LOSSY):
                continue
            with self.subTest(name):
                # tiffcp does not copy SubIFDs: compare the main chain's images.
                original = [p for p in views_of(path_of(name))["pixels"] if "/" not in p["image"]]
                for flag in ("-B", "-L"):
                    copy = views_of(out[flag])["pixels"]
                    self.assertEqual([(p["shape"], p["dtype"], p["sha256"]) for p in copy],
                                     [(p["shape"], p["dtype"], p["sha256"]) for p in original])
                # tiffcmp reads scanlines, which libtiff cannot do for tiles or JBIG.
                readable = not has(name, "tiles") and not has(name, "compression_jbig")
                self.assertEqual(pv.tiffcmp(path_of(name), out["-B"], tags=False)["same"], True if readable else None)

    def test_tags_a_copy_has_read_as_in_the_original(self):
        for name, out in self.made.items():
            if predictor3_defect(name):
                continue
            with self.subTest(name):
                original = pv.drop_layout(views_of(path_of(name)))["exiftool"]
                copy = pv.drop_layout(views_of(out["-B"]))["exiftool"]
                if any(has(name, f) for f in LOSSY):
                    # exiftool shows a JPEG stream as a preview image: data
                    # that tiffcp re-encodes, not a tag.
                    original, copy = ({k: v for k, v in view.items() if ":PreviewImage" not in k}
                                      for view in (original, copy))
                changed = {k: (original.get(k), v) for k, v in copy.items()
                           if k in original and original[k] != v}
                self.assertEqual(changed, {})
                # tiffcp adds only what it writes by default: Orientation and
                # PlanarConfiguration, and the values exiftool derives from them.
                added = {k for k in set(copy) - set(original)
                         if k.split(":")[-1] not in ("Orientation", "PlanarConfiguration")
                         and not k.startswith("Composite:")}
                self.assertEqual(added, set())


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


class AlterationTest(unittest.TestCase):
    """Views that cannot see a change would pass every comparison above."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="corpus-alter-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def copy(self, name):
        dst = os.path.join(self.tmp, name)
        shutil.copyfile(path_of(name), dst)  # writable, whatever the source's mode
        return dst

    def test_one_pixel_byte_changed_is_seen_by_the_pixel_views_only(self):
        import tifffile
        for name in ("tifffile_u16_rgb_strips_be.tif", "gdal_u16_nbits12_le.tif", "tifffile_f64_gray_le.tif",
                     "tifffile_u16_rgb_planar_tiles_le.tif"):
            with self.subTest(name):
                altered = self.copy(name)
                with tifffile.TiffFile(altered) as tif:
                    where = tif.pages[0].dataoffsets[-1] + 3
                with open(altered, "rb") as f:
                    f.seek(where)
                    byte = f.read(1)[0]
                patch(altered, where, bytes([byte ^ 0x10]))
                before, after = views_of(path_of(name)), pv.all_views(altered)
                self.assertNotEqual(before["pixels"], after["pixels"])
                self.assertEqual(pv.differences({k: v for k, v in before.items() if k != "pixels"},
                                                {k: v for k, v in after.items() if k != "pixels"}), [])
                if not has(name, "tiles"):
                    self.assertFalse(pv.tiffcmp(path_of(name), altered, tags=False)["same"])
                    self.assertTrue(pv.tiffcmp(path_of(name), path_of(name))["same"])

    def test_one_tag_value_changed_is_seen_by_every_tag_view(self):
        import tifffile
        cases = [  # file, tag pointing to the sub-directory (None: page 0), tag, value size, kind
            ("tifffile_u16_rgb_strips_le.tif", None, 282, 4, "int"),              # XResolution, RATIONAL
            ("tifffile_u16_every_tag_type_be.tif", None, 65007, 2, "int"),        # SSHORT
            ("gdal_f64_geotiff_laea_nodata_be.tif", None, 33550, 8, "float"),     # ModelPixelScale, DOUBLE
            ("exiftool_u16_exif_gps_interop_typed_be.tif", 34853, 6, 4, "int"),      # GPSAltitude in GPS
            ("exiftool_u16_exif_gps_interop_typed_le.tif", 34665, 37380, 4, "int"),  # SRATIONAL in Exif
        ]
        for name, sub, tag, size, kind in cases:
            with self.subTest(name=name, tag=tag):
                altered = self.copy(name)
                order = "<" if ENTRIES[name]["byte_order"] == "II" else ">"
                with tifffile.TiffFile(altered) as tif:
                    page = tif.pages[0]
                    if sub:
                        offset = _entry_value_offset(altered, order, _pointer(altered, sub), tag)
                    else:
                        offset = page.tags[tag].valueoffset
                # Change the first value: an integer's least significant bit,
                # or a bit of a float's mantissa near the top (so that printed
                # precision cannot hide it).
                significance = 0 if kind == "int" else size - 2   # 0: least significant byte
                where = offset + (significance if order == "<" else size - 1 - significance)
                with open(altered, "rb") as f:
                    f.seek(where)
                    byte = f.read(1)[0]
                patch(altered, where, bytes([byte ^ (0x01 if kind == "int" else 0x08)]))
                before, after = views_of(path_of(name)), pv.all_views(altered)
                self.assertEqual(before["pixels"], after["pixels"])
                # tiffdump shows the main chain only.
                for view in ("tiffinfo", "exiftool", "exifdirs") + (() if sub else ("tiffdump",)):
                    self.assertNotEqual(pv.differences(before[view], after[view]), [], view)


def _pointer(path, tag):
    """The offset a sub-directory pointer of the first directory holds, as tiffdump reads it."""
    (entry,) = [e for e in pv.tiffdump_structure(path)["directories"][0]["entries"] if e["tag"] == tag]
    return entry["values"][0]


def _entry_value_offset(path, order, ifd_offset, wanted):
    """Where an entry's values sit, in a classic directory at ifd_offset."""
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
    with open(path, "rb") as f:
        f.seek(ifd_offset)
        (count,) = struct.unpack(order + "H", f.read(2))
        for i in range(count):
            tag, typ, n, field = struct.unpack(order + "HHI4s", f.read(12))
            if tag == wanted:
                if sizes[typ] * n <= 4:
                    return ifd_offset + 2 + 12 * i + 8
                return struct.unpack(order + "I", field)[0]
    raise KeyError(wanted)


if __name__ == "__main__":
    missing = pv.missing_peers()
    if missing:
        print(f"skipped: peers missing: {', '.join(missing)}")
        sys.exit(77)
    try:
        result = unittest.main(exit=False, verbosity=1).result
    finally:
        pv.close_exiftool()
    sys.exit(0 if result.wasSuccessful() else 1)
