#!/usr/bin/python3
"""ifdflip --full on every file of the corpus, classic and BigTIFF, as real
decoders see it.

For each file: a converted copy must read the same to the peers (decoded
pixels of every page and SubIFD with tifffile, libtiff's tiffcmp, every tag
as tiffinfo and exiftool -a -G1 read it), apart from the byte order; a
second conversion must give back the original bytes exactly; a refused file
must be left byte for byte as it was. A file whose compressed samples
wider than a byte are re-encoded compares the same except for where its
pieces lie and their byte counts (the decoded samples among what is
compared); converted back, it decodes and reads as the original.
Prints the share converted and the
refusals by reason.

    full_conversion_peers_test.py IFDFLIP

Exit status 77 when the peers are not installed.
"""

import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, CORPUS)
import peer_views  # noqa: E402

# Files whose pixels the peers themselves cannot read back the same in both
# byte orders (see the corpus's notes: libtiff writes big-endian Predictor 3
# data that neither it nor GDAL decodes right): their pixel views are not
# compared, everything else is.
PEER_CANNOT_DECODE = re.compile(r"pred3_be")


def iptc_as_numbers(views):
    """IPTC (33723) written as LONG is a stream of bytes, which a conversion
    leaves as it is, so that exiftool (and every IPTC reader) reads the same
    records: exiftool's IPTC tags are compared. What is not compared is the
    LONG numbers tiffdump and exiftool -v3 make of those bytes, which change
    with the byte order as any bytes read as numbers do."""
    ignore = []
    for d, directory in enumerate(views["tiffdump"]["directories"]):
        for e, entry in enumerate(directory["entries"]):
            if entry["tag"] == 33723 and entry["type"] == 4:
                ignore.append(f"tiffdump.directories[{d}].entries[{e}].values")
    for r, record in enumerate(views["exifdirs"]):
        if record.get("tag") == 33723 and record.get("type") == 4:
            ignore.append(f"exifdirs[{r}].value")
    return tuple(ignore)


# The compressions ifdflip --full re-encodes samples wider than a byte of.
REENCODED = {5, 8, 32773, 32946, 34925, 50000}


def reencoded(path):
    """Whether some image of the file has samples of whole bytes wider than
    one compressed with one of REENCODED, other than by byte planes
    (Predictor 3), which read the same in either order."""
    import tifffile
    with tifffile.TiffFile(path) as tif:
        pages = list(tif.pages)
        for page in tif.pages:
            pages += list(page.pages or [])
        for page in pages:
            bits = page.tags.valueof(258, 1)
            bits = bits[0] if isinstance(bits, tuple) else bits
            if (page.tags.valueof(259, 1) in REENCODED and bits >= 16 and bits % 8 == 0
                    and page.tags.valueof(317, 1) != 3):
                return True
    return False


def flip(ifdflip, path):
    return subprocess.run([ifdflip, "--full", path], capture_output=True, timeout=120)


def main():
    ifdflip = os.path.abspath(sys.argv[1])
    if peer_views.missing_peers():
        print("peers missing:", peer_views.missing_peers())
        return 77
    with open(os.path.join(CORPUS, "manifest.json")) as f:
        files = json.load(f)["files"]
    work = tempfile.mkdtemp(prefix="ifdflip-corpus-")
    problems, converted, refusals = [], [], collections.Counter()
    try:
        for entry in files:
            name = entry["name"]
            original = os.path.join(CORPUS, "files", name)
            copy = os.path.join(work, name)
            shutil.copyfile(original, copy)
            with open(original, "rb") as f:
                before = f.read()
            result = flip(ifdflip, copy)
            lines = result.stdout.decode("latin-1").splitlines()
            with open(copy, "rb") as f:
                after = f.read()
            if result.returncode == 1:
                if after != before:
                    problems.append(f"{name}: refused but changed")
                reason = re.sub(r"\d+", "N", lines[-1]) if lines else "?"
                refusals[reason] += 1
                continue
            if result.returncode != 0:
                problems.append(f"{name}: exit status {result.returncode}")
                continue
            converted.append(name)
            if after == before:
                problems.append(f"{name}: converted but unchanged")
            ignore = peer_views.BYTE_ORDER_FIELDS
            if PEER_CANNOT_DECODE.search(name):
                ignore = ignore + ("pixels.",)
            views = (peer_views.all_views(original), peer_views.all_views(copy))
            # Compressed samples wider than a byte are re-encoded: where
            # the pieces lie and their byte counts change (the file may
            # grow), and the samples must still decode the same.
            recoded = reencoded(original)
            if recoded:
                views = tuple(peer_views.drop_layout(v) for v in views)
            for difference in peer_views.differences(*views, ignore=ignore + iptc_as_numbers(views[0])):
                problems.append(f"{name}: {difference}")
            # tiffcmp reports some things (the directories of a multi-page
            # file) even for a file against itself; what it says of the
            # copy must be just that.
            if not PEER_CANNOT_DECODE.search(name):
                compared = peer_views.tiffcmp(original, copy)
                if compared["same"] is False and compared["report"] != peer_views.tiffcmp(original, original)["report"]:
                    problems.append(f"{name}: tiffcmp: {compared['report'][:200]}")
            back = flip(ifdflip, copy)
            with open(copy, "rb") as f:
                again = f.read()
            if recoded:
                # Re-encoded twice: the same samples and tags in the first
                # order, wherever the pieces now lie.
                same = back.returncode == 0 and again[:2] == before[:2] and not peer_views.differences(
                    views[0], peer_views.drop_layout(peer_views.all_views(copy)), ignore=iptc_as_numbers(views[0]))
            else:
                same = back.returncode == 0 and again == before
            if not same:
                problems.append(f"{name}: a second conversion does not give the original back")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        peer_views.close_exiftool()
    for problem in problems:
        print(problem)
    for kind in ("classic", "bigtiff"):
        of_kind = [e["name"] for e in files if e["format"] == kind]
        print(f"{sum(name in converted for name in of_kind)} of {len(of_kind)} {kind} files converted")
    print("refused:")
    for reason, count in refusals.most_common():
        print(f"  {count:3d}  {reason}")
    bigtiff_converted = [e for e in files if e["format"] == "bigtiff" and e["name"] in converted]
    return 1 if problems or not converted or not bigtiff_converted else 0


if __name__ == "__main__":
    sys.exit(main())
