#!/usr/bin/python3
"""Compare the --full dump's tag table with the names two peers know.

Reads the rows of dump/tag_table.cpp and lists, per directory space:
  - tags both know under different names,
  - tags a peer knows that the table does not,
  - tags the table names that a peer does not list,
  - tags met in the TIFF directories of the corpus (tests/corpus/files, as
    `exiftool -v3` walks them) that the table does not name.
The peers are exiftool (`exiftool -listx`, libimage-exiftool-perl) and, when
it can be imported, tifffile (python3-tifffile). Each peer renames some tags
for its own users, so this is a report for a person to read, not a test: it
always exits 0 when it could run.

usage: /usr/bin/python3 compare_tag_names.py [path/to/dump/tag_table.cpp]
"""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

ROW = re.compile(r'(DefaultRow|ImageRow|GpsRow|InteropRow)\((\d+), "([^"]+)"')
SPACE_OF_HELPER = {"DefaultRow": "image", "ImageRow": "image", "GpsRow": "gps", "InteropRow": "interop"}


def table_rows(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for helper, tag, name in ROW.findall(f.read()):
            rows[(SPACE_OF_HELPER[helper], int(tag))] = name
    return rows


def exiftool_names():
    """(space, tag) -> set of names from exiftool's EXIF and GPS tables."""
    names = {}
    for group, table in (("EXIF:All", "Exif::Main"), ("GPS:All", "GPS::Main")):
        xml = subprocess.run(["exiftool", "-listx", "-" + group], check=True,
                             capture_output=True).stdout
        for tb in ET.fromstring(xml).findall("table"):
            if tb.get("name") != table:
                continue
            for tag in tb.findall("tag"):
                if not tag.get("id", "").isdigit():
                    continue
                if table == "GPS::Main":
                    space = "gps"
                else:
                    space = "interop" if tag.get("g1") == "InteropIFD" else "image"
                names.setdefault((space, int(tag.get("id"))), set()).add(tag.get("name"))
    return names


def tifffile_names():
    try:
        import tifffile
    except ImportError:
        return None
    names = {}
    tiff = tifffile.TIFF
    for space, registry in (("image", tiff.TAGS), ("gps", tiff.GPS_TAGS), ("interop", tiff.IOP_TAGS)):
        for key, value in registry.items():
            if isinstance(key, int):
                names.setdefault((space, key), set()).add(value)
    return names


def report(peer, ours, theirs):
    differ = sorted(k for k in ours if k in theirs and ours[k] not in theirs[k])
    missing = sorted(k for k in theirs if k not in ours)
    unlisted = sorted(k for k in ours if k not in theirs)
    print(f"== {peer}: {len(differ)} named differently, {len(missing)} not in the table, "
          f"{len(unlisted)} not listed by {peer}")
    for space, tag in differ:
        print(f"  differ   {space:7} {tag:5}  table {ours[(space, tag)]:32} {peer} {', '.join(sorted(theirs[(space, tag)]))}")
    for space, tag in unlisted:
        print(f"  unlisted {space:7} {tag:5}  table {ours[(space, tag)]}")
    for space, tag in missing:
        print(f"  missing  {space:7} {tag:5}  {peer} {', '.join(sorted(theirs[(space, tag)]))}")


def corpus_tags(corpus_dir):
    """(space, tag) -> corpus files with that entry in a TIFF directory."""
    sys.path.insert(0, os.path.join(corpus_dir, ".."))
    import peer_views  # the corpus's own reader of exiftool -v3
    spaces = {"GPS": "gps", "InteropIFD": "interop"}
    tiff_dir = re.compile(r"^(IFD\d+|SubIFD\d*|ExifIFD|GPS|InteropIFD)$")
    seen = {}
    for name in sorted(os.listdir(corpus_dir)):
        for record in peer_views.exiftool_structure(os.path.join(corpus_dir, name)):
            if record["ifd"] and tiff_dir.match(record["dir"]):
                key = (spaces.get(record["dir"], "image"), record["tag"])
                seen.setdefault(key, set()).add(name)
    return seen


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "dump", "tag_table.cpp")
    ours = table_rows(path)
    print(f"table: {len(ours)} rows")
    report("exiftool", ours, exiftool_names())
    peer = tifffile_names()
    if peer is None:
        print("== tifffile: not importable by this python, skipped")
    else:
        report("tifffile", ours, peer)
    corpus_dir = os.path.join(here, "..", "corpus", "files")
    if os.path.isdir(corpus_dir):
        seen = corpus_tags(corpus_dir)
        unnamed = sorted(k for k in seen if k not in ours)
        print(f"== corpus: {len(seen)} tags in TIFF directories, {len(unnamed)} without a name")
        for space, tag in unnamed:
            files = sorted(seen[(space, tag)])
            print(f"  unnamed  {space:7} {tag:5}  {files[0]}" + (f" and {len(files) - 1} more" if len(files) > 1 else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
