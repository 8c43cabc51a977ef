#!/usr/bin/python3
"""Normalised views of a TIFF file as the peers read it.

Each view is plain data (dicts, lists, strings, numbers) so that two files can
be compared with `differences(view_a, view_b)`. The views are normalised so
that two files which differ only in byte order give equal views, while any
difference in a decoded pixel, a tag value, a type or a count still shows.

    pixel_view(path)          decoded image of every page and SubIFD (tifffile)
    tiffcmp(a, b)             libtiff's own scanline comparison of two files
    tiffinfo_view(path)       tags as `tiffinfo -c` prints them
    exiftool_tag_view(path)   tags as `exiftool -j -a -G1 -s -u -b` reads them
    tiffdump_structure(path)  header, directories and entries as `tiffdump` prints them
    exiftool_structure(path)  every entry of every directory `exiftool -v3` walks
    all_views(path)           all of the above except tiffcmp, keyed by view name

Command line:
    peer_views.py VIEW FILE       print one view as JSON (VIEW: pixels, tiffinfo,
                                  exiftool, tiffdump, exifdirs, all)
    peer_views.py compare A B     list what differs between the two files' views
                                  (exit status 1 if anything does)
    peer_views.py tiffcmp A B     run the tiffcmp comparison

Runs with the system python (/usr/bin/python3), which has python3-tifffile.
"""

import atexit
import hashlib
import json
import logging
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

# Programs the views run. tifffile and numpy are imported lazily so that a
# caller can ask `missing_peers()` without them installed.
PEER_PROGRAMS = ("tiffinfo", "tiffdump", "tiffcmp", "tiffcp", "exiftool")


def missing_peers():
    """Names of the peers this module needs that are not installed."""
    missing = [p for p in PEER_PROGRAMS if shutil.which(p) is None]
    try:
        import numpy  # noqa: F401
        import tifffile  # noqa: F401
    except ImportError:
        missing.append("python3-tifffile")
    return missing


def _run(args, check=False):
    """Run a peer; its output decoded leniently (a file's bytes may reach it)."""
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.decode("utf-8", "backslashreplace")
    err = proc.stderr.decode("utf-8", "backslashreplace")
    if check and proc.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({proc.returncode}): {err.strip()}")
    return proc.returncode, out, err


def _strip_path(text, path):
    """Peers name the file in their messages; the name is not part of the file."""
    for name in {path, os.path.abspath(path), os.path.basename(path)}:
        text = text.replace(name, "<file>")
    return text


# ---------------------------------------------------------------- pixels

def _decode_pages(path, decoder):
    """Decode every image: each page of the main chain, then each page's SubIFDs
    (depth first). `where` names the image: "3" is page 3, "0/1" the second
    SubIFD of page 0, "0/1/0" a SubIFD of that one."""
    import tifffile

    images = []
    with tifffile.TiffFile(path) as tif:
        def visit(page, where):
            try:
                record = _array_record(where, decoder, page.asarray())
            except Exception as exc:  # a codec tifffile lacks, a broken strip...
                record = {"image": where, "decoder": decoder, "error": f"{type(exc).__name__}: {exc}"}
            images.append(record)
            for k, offset in enumerate(page.subifds or ()):
                tif.filehandle.seek(offset)
                visit(tifffile.TiffPage(tif, index=(0, k)), f"{where}/{k}")

        for i, page in enumerate(tif.pages):
            visit(page, str(i))
    return images


def _unpack_bits(path):
    """Decode bit-packed samples (4, 10, 12, 14 bits... that tifffile unpacks
    only with imagecodecs) from an uncompressed, stripped file: each row is a
    bit stream filled from the most significant bit, padded to a whole byte,
    in either byte order alike. Returns {image: array} for the pages it can do."""
    import numpy
    import tifffile

    arrays = {}
    with tifffile.TiffFile(path) as tif:
        for i, page in enumerate(tif.pages):
            bits, spp = page.bitspersample, page.samplesperpixel
            if page.is_tiled or int(page.compression) != 1 or bits % 8 == 0 or bits > 32:
                continue
            planes = spp if int(page.planarconfig) == 2 else 1
            per_row = page.imagewidth * (1 if planes > 1 else spp)
            row_bytes = (per_row * bits + 7) // 8
            data = b"".join(_read(tif.filehandle, o, n) for o, n in zip(page.dataoffsets, page.databytecounts))
            rows = planes * page.imagelength
            raw = numpy.frombuffer(data[:rows * row_bytes], numpy.uint8).reshape(rows, row_bytes)
            bitmat = numpy.unpackbits(raw, axis=1)[:, :per_row * bits].reshape(rows, per_row, bits)
            weights = (1 << numpy.arange(bits - 1, -1, -1)).astype(numpy.uint32)
            values = (bitmat.astype(numpy.uint32) * weights).sum(axis=2).astype(
                numpy.uint8 if bits <= 8 else numpy.uint16 if bits <= 16 else numpy.uint32)
            if planes > 1:
                values = values.reshape(planes, page.imagelength, page.imagewidth)
            elif spp > 1:
                values = values.reshape(page.imagelength, page.imagewidth, spp)
            else:
                values = values.reshape(page.imagelength, page.imagewidth)
            arrays[str(i)] = values
    return arrays


def _read(fh, offset, count):
    fh.seek(offset)
    return fh.read(count)


def _array_record(image, decoder, array):
    """Shape, dtype and hash of decoded samples. The samples are hashed in one
    fixed byte order, so the hash is the decoded values' and not the file's."""
    import numpy
    canonical = numpy.ascontiguousarray(array)
    if canonical.dtype.byteorder == ">":
        canonical = canonical.astype(canonical.dtype.newbyteorder("<"))
    return {"image": image, "decoder": decoder, "shape": list(array.shape), "dtype": array.dtype.name,
            "sha256": hashlib.sha256(canonical.tobytes()).hexdigest()}


def pixel_view(path):
    """One record per image (page or SubIFD): shape, dtype and the SHA-256 of the
    decoded samples, or the error that stopped decoding.

    tifffile decodes what it can on its own (no compression, Deflate, LZMA,
    PackBits, bit-packed samples). For the codecs it lacks here (LZW, JPEG,
    CCITT, ZSTD, WebP, LERC, JBIG: they need the imagecodecs package, which
    Debian does not ship), libtiff decodes instead: `tiffcp -c none` writes an
    uncompressed copy that tifffile reads. JPEG in YCbCr comes back as RGB
    that way. tiffcp keeps the main chain's pages but not SubIFDs, so a
    SubIFD in such a codec stays an error record. `decoder` says which path
    each record took. Samples packed in widths other than 8, 16, 32 or 64
    bits, which tifffile also leaves to imagecodecs, are unpacked here from
    libtiff's uncompressed copy (see _unpack_bits)."""
    logging.getLogger("tifffile").setLevel(logging.CRITICAL)
    images = _decode_pages(path, "tifffile")
    if any("error" in r for r in images):
        with tempfile.TemporaryDirectory() as tmp:
            plain = os.path.join(tmp, "plain.tif")
            code, _, err = _run(["tiffcp", "-c", "none", path, plain])
            if code == 0 and os.path.exists(plain):
                via = {r["image"]: r for r in _decode_pages(plain, "libtiff (tiffcp -c none) + tifffile")}
                if any("error" in r for r in via.values()):
                    for image, array in _unpack_bits(plain).items():
                        if "error" in via.get(image, {"error": 1}):
                            via[image] = _array_record(image, "libtiff (tiffcp -c none) + bit unpacking", array)
                images = [via.get(r["image"], r) if "error" in r else r for r in images]
    return images


def tiffcmp(path_a, path_b, tags=True):
    """Compare two files with libtiff's tiffcmp: scanline by scanline after
    decoding, and (unless tags=False) the tags it knows. Returns
    {"same": True/False, or None when tiffcmp cannot compare the files,
     "report": what it printed}; tiffcmp reads scanlines, which libtiff
    cannot do for tiles or JBIG. tiffcmp exits 0 after a tag difference
    (without comparing the data), so with tags "same" also needs an empty
    report."""
    args = ["tiffcmp"] + ([] if tags else ["-t"]) + [path_a, path_b]
    code, out, err = _run(args)
    # libtiff's warnings about tags it does not know are not differences.
    errors = [l for l in err.splitlines() if l.strip() and ": Warning," not in l]
    report = "\n".join(out.splitlines() + errors).strip()
    if ("Can not read scanlines from a tiled image" in report
            or "scanline decoding is not implemented" in report):  # JBIG
        return {"same": None, "report": report}
    if tags:
        return {"same": code == 0 and report == "", "report": report}
    # With -t, tiffcmp still names tags found in one file only, and compares the data.
    return {"same": code == 0 and not errors, "report": report}


# ---------------------------------------------------------------- tiffinfo

_TIFFINFO_DIR = re.compile(r"^TIFF Directory at offset 0x[0-9a-f]+ \((\d+)\)$")


def tiffinfo_view(path):
    """`tiffinfo -c` (with colour maps and transfer curves), cut into its
    directories: each {"title", "offset", "lines"}, plus libtiff's messages.

    Normalised:
    - the file name is replaced by <file> in messages (not the file's content);
    - each directory's offset is lifted out of its header line into "offset",
      so a comparison of a rewritten copy can leave it out; an in-place
      conversion keeps it, so by default it is compared.
    tiffinfo prints no byte order, so there is nothing else to drop."""
    code, out, err = _run(["tiffinfo", "-c", path])
    directories = []
    title = None
    for line in out.splitlines():
        if line.startswith("=== TIFF directory") or line.startswith("--- "):
            title = line.strip()
            continue
        m = _TIFFINFO_DIR.match(line)
        if m:
            directories.append({"title": title, "offset": int(m.group(1)), "lines": []})
            continue
        if not directories:
            if line.strip():  # text before the first directory: keep it visible
                directories.append({"title": None, "offset": None, "lines": []})
            else:
                continue
        directories[-1]["lines"].append(line.rstrip())
    for d in directories:
        while d["lines"] and not d["lines"][-1]:
            d["lines"].pop()
    messages = [_strip_path(l, path) for l in err.splitlines() if l.strip()]
    return {"exit": code, "directories": directories, "messages": messages}


# ---------------------------------------------------------------- exiftool

class _ExifTool:
    """One exiftool process kept open (-stay_open) for every request: starting
    Perl and exiftool's modules costs far more than reading a small file."""

    def __init__(self):
        self._proc = None
        self._lock = threading.Lock()
        self._serial = 0

    def run(self, args):
        with self._lock:
            if self._proc is None or self._proc.poll() is not None:
                # `-config ""` (only first) leaves out the user's
                # .ExifTool_config, which exiftool looks for in $HOME, or in
                # the working folder when HOME is unset: tags defined there
                # would change the views.
                self._proc = subprocess.Popen(
                    ["exiftool", "-config", "", "-stay_open", "True", "-@", "-", "-charset", "filename=utf8"],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self._serial += 1
            marker = f"{{ready{self._serial}}}"
            request = "\n".join(args) + f"\n-execute{self._serial}\n"
            self._proc.stdin.write(request.encode("utf-8"))
            self._proc.stdin.flush()
            lines = []
            while True:
                raw = self._proc.stdout.readline()
                if not raw:
                    raise RuntimeError("exiftool stopped answering")
                line = raw.decode("utf-8", "backslashreplace")
                if line.rstrip("\r\n") == marker:
                    return "".join(lines)
                lines.append(line)

    def close(self):
        with self._lock:
            if self._proc is not None and self._proc.poll() is None:
                self._proc.stdin.write(b"-stay_open\nFalse\n")
                self._proc.stdin.flush()
                self._proc.wait()
            self._proc = None


_exiftool = _ExifTool()
close_exiftool = _exiftool.close
# With -stay_open, exiftool goes on reading its closed standard input: left
# open, it would outlive every run of every script that uses these views.
atexit.register(close_exiftool)


# Keys of exiftool's view that describe the file on disk or the reader, not
# what the file holds; each is dropped from the view:
_EXIFTOOL_DROPPED = {
    "SourceFile",                # the path it was given
    "ExifTool:ExifToolVersion",  # the reader's version
    "File:ExifByteOrder",        # the byte order itself: the one thing a conversion changes
}
# exiftool's copies of file bytes in the file's own byte order, kept only
# with -b; their content is elsewhere in the view, decoded:
_EXIFTOOL_DROPPED_SUFFIXES = (
    # the GeoTIFF tags' payload with exiftool's byte-order mark ("...9001II")
    # appended; the keys are decoded in the GeoTiff group, the entries are
    # in the structure views
    ":GeoTiffDirectory", ":GeoTiffDoubleParams", ":GeoTiffAsciiParams",
    # a small TIFF exiftool assembles from a SubIFD (header, entries and data
    # in the file's order); the entries and the pixels have views of their own
    ":PreviewTIFF", ":ThumbnailTIFF",
)
# The System group holds the file system's facts: name, folder, size, the
# modification, access and inode-change dates and the permissions. None of
# them is the file's content (and the size is shown rounded, "11 kB").
_EXIFTOOL_DROPPED_GROUPS = ("System:",)


def exiftool_tag_view(path):
    """Every tag exiftool reads, as "Group1:Tag" -> value (`-a` keeps duplicates,
    `-u` adds unknown tags, `-b` gives binary values whole, as "base64:...",
    instead of a "(Binary data N bytes)" placeholder that would hide them).
    Normalised by dropping the keys in _EXIFTOOL_DROPPED(_GROUPS); a key seen
    twice in one group gets " #2", " #3"... in the order exiftool printed them."""
    out = _exiftool.run(["-j", "-a", "-G1", "-s", "-u", "-b", path])
    pairs = json.loads(out, object_pairs_hook=lambda kv: kv)[0]
    types = None
    view = {}
    for key, value in pairs:
        if (key in _EXIFTOOL_DROPPED or key.startswith(_EXIFTOOL_DROPPED_GROUPS)
                or key.endswith(_EXIFTOOL_DROPPED_SUFFIXES)):
            continue
        if isinstance(value, str) and value.startswith("base64:"):
            # -b gives a numeric array that exiftool shows as binary (a
            # ColorMap, a TransferFunction) as the file's bytes; decode them
            # by the entry's type, as the structure view records it.
            if types is None:
                types, order = {}, _file_byte_order(path)
                for r in exiftool_structure(path):
                    if r["ifd"]:
                        types.setdefault(f"{r['dir']}:{r['name']}", r["type"])
            if types.get(key) in _NUMERIC_CODES:
                import base64
                decoded = _decode_numbers(base64.b64decode(value[7:]), types[key], order)
                value = "decoded: " + decoded if decoded is not None else value
        name, n = key, 1
        while name in view:
            n += 1
            name = f"{key} #{n}"
        if isinstance(value, str):
            value = _strip_path(value, path) if "Warning" in key or "Error" in key else value
        view[name] = value
    return view


def _file_byte_order(path):
    """The byte order the header declares, to decode bytes exiftool shows raw."""
    with open(path, "rb") as f:
        return ">" if f.read(2) == b"MM" else "<"


# struct codes of the multi-byte numeric TIFF types (a rational is two).
_NUMERIC_CODES = {3: "H", 4: "I", 5: "II", 8: "h", 9: "i", 10: "ii", 11: "f", 12: "d",
                  13: "I", 16: "Q", 17: "q", 18: "Q"}


def _decode_numbers(raw, type_code, order):
    """The values of a numeric entry from its bytes, as text ("1 2", "1/3"),
    or None when the bytes are not a whole number of values."""
    code = _NUMERIC_CODES[type_code]
    size = struct.calcsize("<" + code)
    if not raw or len(raw) % size:
        return None
    values = struct.unpack(f"{order}{len(raw) // size * len(code)}{code[0]}", raw)
    if len(code) == 2:
        return " ".join(f"{values[i]}/{values[i + 1]}" for i in range(0, len(values), 2))
    return " ".join(repr(v) if isinstance(v, float) else str(v) for v in values)


# exiftool's format names, by TIFF type code (Image::ExifTool::Exif @formatName).
EXIFTOOL_FORMATS = {
    "int8u": 1, "string": 2, "int16u": 3, "int32u": 4, "rational64u": 5,
    "int8s": 6, "undef": 7, "int16s": 8, "int32s": 9, "rational64s": 10,
    "float": 11, "double": 12, "ifd": 13, "unicode": 14, "complex": 15,
    "int64u": 16, "int64s": 17, "ifd64": 18,
}

_V3_LINE = re.compile(r"^  ((?:\| )*)(.*)$")
_V3_DIR = re.compile(r"^\+ \[(?P<dir>\S+) directory(?: with (?P<n>\d+) entries|, (?P<bytes>\d+) bytes)")
_V3_ENTRY = re.compile(r"^(?P<idx>\d+)\)\s+(?P<name>\S+)(?: = (?P<value>.*)| \(SubDirectory\) -->)?$")
_V3_NAMED = re.compile(r"^(?P<name>[A-Za-z0-9_-]+) = (?P<value>.*)$")
_V3_TAG = re.compile(r"^- Tag (?P<tag>0x[0-9a-f]+|'[^']*')(?:, [^(]*)? \((?P<bytes>\d+) bytes, "
                     r"(?P<format>[^)]*)\):?$")
_V3_FORMAT = re.compile(r"^(?P<fmt>[a-z0-9]+)(?:\[(?P<count>\d+)\])?")
_TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4,
               16: 8, 17: 8, 18: 8}


def exiftool_structure(path):
    """Every entry of every directory `exiftool -v3` walks, as records:
    {"dir": directory name (IFD0, IFD1, SubIFD, SubIFD1, ExifIFD, GPS,
             InteropIFD, MakerNotes..., or a block such as IPTC, XMP, ICC_Profile),
     "ifd": True for an entry of a TIFF directory (a numbered entry with a
            numeric tag and a TIFF format),
     "index": position in the directory (numbered entries only),
     "name": exiftool's tag name, "tag": the tag number (or the block's own key),
     "format": exiftool's format text ("int32u[7] read as undef[28]": stored as
            LONG, read as bytes), "type": the TIFF type code of the stored
            format, "count": its count,
     "value": the value as -v3 prints it; for a pointer to a sub-directory,
            which -v3 prints without a value, the offset(s) decoded from the
            entry's bytes}.
    Normalised: the hex dumps (file positions, and bytes in the file's own
    order) and the top-level file facts (name, size, dates, byte order) are
    left out; the values exiftool decodes stay."""
    out = _exiftool.run(["-v3", path])
    records = []
    stack = {}  # depth -> directory name
    byte_order = _file_byte_order(path)  # maker notes may differ; they are shown decoded
    current = None
    for line in out.splitlines():
        m = _V3_LINE.match(line)
        if not m:
            continue
        depth, body = len(m.group(1)) // 2, m.group(2).lstrip()
        d = _V3_DIR.match(body)
        if d:
            stack[depth + 1] = d.group("dir")
            for deeper in [k for k in stack if k > depth + 1]:
                del stack[deeper]
            current = None
            continue
        if depth == 0:
            continue  # the file facts before the first directory
        t = _V3_TAG.match(body)
        if t and current is not None:
            tag = t.group("tag")
            current["tag"] = int(tag, 16) if tag.startswith("0x") else tag.strip("'")
            current["format"] = t.group("format")
            f = _V3_FORMAT.match(t.group("format"))
            current["type"] = EXIFTOOL_FORMATS.get(f.group("fmt")) if f else None
            current["count"] = None
            if f and f.group("count"):
                current["count"] = int(f.group("count"))
            elif f and current["type"] in _TYPE_SIZES:  # BigTIFF: "int16u" without a count
                current["count"] = int(t.group("bytes")) // _TYPE_SIZES[current["type"]]
            current["ifd"] = (current["index"] is not None and isinstance(current["tag"], int)
                              and current["type"] is not None)
            continue
        h = _V3_HEX.match(body)
        if h and current is not None:
            current.setdefault("_bytes", []).extend(int(x, 16) for x in h.group(1).split())
            continue
        if body.startswith("[snip") and current is not None:
            current["_snipped"] = True
            continue
        e = _V3_ENTRY.match(body)
        n = None if e else _V3_NAMED.match(body)
        if e or n:
            current = {"dir": stack.get(depth, "?"), "ifd": False,
                       "index": int(e.group("idx")) if e else None,
                       "name": (e or n).group("name"), "tag": None,
                       "format": None, "type": None, "count": None,
                       "value": (e or n).group("value")}
            records.append(current)
    for r in records:
        raw = r.pop("_bytes", None)
        snipped = r.pop("_snipped", False)
        # A numeric entry that -v3 prints without a value (a pointer to a
        # sub-directory) or as raw characters ("double[7] read as undef[56]",
        # as it does for GeoTIFF's parameters): take the values from the
        # entry's bytes, or none when the dump of them was cut short.
        if r["ifd"] and r["type"] in _NUMERIC_CODES and (r["value"] is None or " read as undef" in r["format"]):
            decoded = None if snipped or not raw else _decode_numbers(bytes(raw), r["type"], byte_order)
            r["value"] = decoded
    return records
_V3_HEX = re.compile(r"^[0-9a-f]{4,}: ((?:[0-9a-f]{2} ?)+)")


# ---------------------------------------------------------------- tiffdump

_DUMP_MAGIC = re.compile(r"^Magic: (0x[0-9a-f]+) <(\S+)> Version: (0x[0-9a-f]+) <(\w+)>")
_DUMP_BIG = re.compile(r"^OffsetSize: (0x[0-9a-f]+) Unused: (\d+)")
_DUMP_DIR = re.compile(r"^Directory (\d+): offset (\d+) \((?:0x)?[0-9a-f]+\) next (\d+) \((?:0x)?[0-9a-f]+\)")
_DUMP_ENTRY = re.compile(r"^(?P<label>.+?) \((?P<paren>0x[0-9a-f]+|\d+)\) (?P<typename>.+?) "
                         r"\((?P<type>\d+)\) (?P<count>\d+)<(?P<values>.*)>$")


def _dump_number(token):
    """tiffdump prints BYTE, UNDEFINED and IFD values in hex ("00", "0x1f"),
    integers in decimal and RATIONAL, FLOAT and DOUBLE with %g."""
    if token.startswith("0x") or (len(token) == 2 and token == "00"):
        return int(token, 16)
    try:
        return int(token)
    except ValueError:
        return float(token)  # also "inf", "-inf", "nan"


def tiffdump_structure(path):
    """The header and every directory of the main chain as `tiffdump` prints
    them (it does not follow SubIFD, Exif or GPS pointers): for each directory
    its offset and next offset, then each entry's tag, type, count and values.
    Values are parsed into numbers; ASCII values stay text (with tiffdump's
    escapes); RATIONAL values are tiffdump's quotient, to %g precision.
    Normalised: the byte order is lifted into header["byte_order"], which a
    byte-order comparison leaves out (see BYTE_ORDER_FIELDS); the file name is
    dropped. Every value is printed (-m with a large limit), so "truncated"
    only shows when a count exceeds even that."""
    code, out, err = _run(["tiffdump", "-m", "100000000", path])
    header, directories = {}, []
    for line in out.splitlines():
        m = _DUMP_MAGIC.match(line)
        if m:
            header.update(byte_order={"little-endian": "II", "big-endian": "MM"}.get(m.group(2), m.group(2)),
                          version=int(m.group(3), 16), format=m.group(4))
            continue
        m = _DUMP_BIG.match(line)
        if m:
            header.update(offset_size=int(m.group(1), 16), unused=int(m.group(2)))
            continue
        m = _DUMP_DIR.match(line)
        if m:
            directories.append({"index": int(m.group(1)), "offset": int(m.group(2)),
                                "next": int(m.group(3)), "entries": [], "notes": []})
            continue
        m = _DUMP_ENTRY.match(line)
        if m and directories:
            label, paren = m.group("label"), m.group("paren")
            if paren.startswith("0x"):   # an unknown tag: "700 (0x2bc)"
                tag, name = int(label), None
            else:                        # a known one: "ImageWidth (256)"
                tag, name = int(paren), label
            type_code = int(m.group("type"))
            text = m.group("values")
            truncated = text.endswith(" ...")
            if truncated:
                text = text[:-4]
            entry = {"tag": tag, "name": name, "type": type_code, "type_name": m.group("typename"),
                     "count": int(m.group("count")), "truncated": truncated}
            if type_code == 2:
                entry["text"] = text
            else:
                try:
                    entry["values"] = [_dump_number(t) for t in text.split()]
                except ValueError:
                    entry["text"] = text  # an unknown type: kept as printed
            directories[-1]["entries"].append(entry)
            continue
        if directories and line.strip() and not line.endswith(":"):
            directories[-1]["notes"].append(_strip_path(line.strip(), path))
    messages = [_strip_path(l, path) for l in err.splitlines() if l.strip()]
    return {"exit": code, "header": header, "directories": directories, "messages": messages}


# ---------------------------------------------------------------- all views

VIEW_FUNCTIONS = {
    "pixels": pixel_view,
    "tiffinfo": tiffinfo_view,
    "exiftool": exiftool_tag_view,
    "tiffdump": tiffdump_structure,
    "exifdirs": exiftool_structure,
}

# The places where a byte-order conversion must differ: left out by
# differences(..., ignore=BYTE_ORDER_FIELDS). Each view already leaves out
# the byte order it reads; tiffdump's header keeps it, for tests that want it.
BYTE_ORDER_FIELDS = ("tiffdump.header.byte_order",)


# Where a program that rewrites a file (rather than converting it in place)
# may put things elsewhere: the strips' and tiles' offsets and byte counts
# (compressed data of wide samples is not the same size in both byte orders),
# the rows per strip it chooses, and the directories' own offsets.
LAYOUT_TAGS = {273: "StripOffsets", 278: "RowsPerStrip", 279: "StripByteCounts",
               324: "TileOffsets", 325: "TileByteCounts"}


def drop_layout(views):
    """A copy of all_views() output without the layout facts above, for
    comparing a rewritten copy with its original."""
    views = json.loads(json.dumps(views))
    names = set(LAYOUT_TAGS.values())
    if "tiffinfo" in views:
        for d in views["tiffinfo"]["directories"]:
            d["offset"] = None
            d["lines"] = [l for l in d["lines"] if not l.lstrip().startswith("Rows/Strip:")]
    if "tiffdump" in views:
        for d in views["tiffdump"]["directories"]:
            d["offset"] = d["next"] = None
            d["entries"] = [e for e in d["entries"] if e["tag"] not in LAYOUT_TAGS]
    if "exiftool" in views:
        views["exiftool"] = {k: v for k, v in views["exiftool"].items() if k.split(":")[-1] not in names}
    if "exifdirs" in views:
        views["exifdirs"] = [dict(r, index=None) for r in views["exifdirs"]
                             if not (r["ifd"] and r["tag"] in LAYOUT_TAGS)]
    return views


def all_views(path):
    return {name: fn(path) for name, fn in VIEW_FUNCTIONS.items()}


def differences(a, b, path="", ignore=()):
    """Where two views differ, as a list of "path: a != b" texts. `ignore`
    holds paths (or path prefixes ending in ".") to leave out; a path is
    written view.key.key[index]..."""
    if path in ignore or any(i.endswith(".") and path.startswith(i) for i in ignore):
        return []
    if isinstance(a, dict) and isinstance(b, dict):
        found = []
        for key in list(a) + [k for k in b if k not in a]:
            sub = f"{path}.{key}" if path else str(key)
            if key not in a or key not in b:
                if not (sub in ignore or any(i.endswith(".") and sub.startswith(i) for i in ignore)):
                    found.append(f"{sub}: only in {'second' if key not in a else 'first'}")
                continue
            found += differences(a[key], b[key], sub, ignore)
        return found
    if isinstance(a, list) and isinstance(b, list):
        found = []
        if len(a) != len(b):
            found.append(f"{path}: {len(a)} items != {len(b)} items")
        for i, (x, y) in enumerate(zip(a, b)):
            found += differences(x, y, f"{path}[{i}]", ignore)
        return found
    if a != b and not (isinstance(a, float) and isinstance(b, float) and a != a and b != b):
        return [f"{path}: {a!r:.120} != {b!r:.120}"]
    return []


def main(argv):
    if len(argv) == 3 and argv[0] in ("compare", "tiffcmp"):
        if argv[0] == "tiffcmp":
            result = tiffcmp(argv[1], argv[2])
            print(json.dumps(result, indent=1))
            return 0 if result["same"] else 1
        found = differences(all_views(argv[1]), all_views(argv[2]), ignore=BYTE_ORDER_FIELDS)
        print("\n".join(found) if found else "same")
        return 1 if found else 0
    if len(argv) == 2 and (argv[0] in VIEW_FUNCTIONS or argv[0] == "all"):
        view = all_views(argv[1]) if argv[0] == "all" else VIEW_FUNCTIONS[argv[0]](argv[1])
        print(json.dumps(view, indent=1))
        return 0
    print(__doc__.split("Command line:")[1].split("Runs with")[0].rstrip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    finally:
        close_exiftool()
