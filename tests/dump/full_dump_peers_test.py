#!/usr/bin/python3
"""ifdprobe --full against the peers, on every classic and BigTIFF file of the
corpus.

For each directory that tiffdump shows (the main chain) and each directory
that exiftool -v3 walks off it (Exif, GPS, Interoperability, SubIFDs), every
entry's tag, type and count must appear in --full's dump, in order, and the
values the dump shows (at most 100 bytes of them) must be the peer's
numbers.

    full_dump_peers_test.py IFDPROBE

Exit status 77 when the peers are not installed.
"""

import json
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, CORPUS)
import peer_views  # noqa: E402

SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8, 17: 8, 18: 8}
# A classic entry's value field shows 8 hexadecimal digits, a BigTIFF one's 16.
ENTRY = re.compile(r"^ *(\d+)  tag= *(\d+) \[.{20}\] type=(\d+) length=(\d+) val=0x([0-9a-f]{8}|[0-9a-f]{16})$")
ENTRIES = re.compile(r"^ *(\d+)  Entries = (-?\d+)$")
INTRO = re.compile(r"^(SubIFD|Exif ifd|GPS ifd|Interoperability ifd) at (\d+), from tag (\d+) in the ifd at (\d+)$")


def dump(ifdprobe, path):
    """The --full dump as directories: {offset, kind, entries: [{tag, type,
    count, line}]}, kind None for the main chain."""
    out = subprocess.run([ifdprobe, "--full", path], capture_output=True, timeout=60).stdout
    lines = out.decode("latin-1").split("\n")
    directories, kind = [], None
    i = 0
    while i < len(lines):
        line = lines[i]
        m = INTRO.match(line)
        if m:
            kind = m.group(1)
        m = ENTRIES.match(line)
        if m:
            directories.append({"offset": int(m.group(1)), "kind": kind, "entries": []})
        m = ENTRY.match(line)
        if m:
            entry = {"tag": int(m.group(2)), "type": int(m.group(3)), "count": int(m.group(4)), "line": None,
                     "left_out": 0}
            # The value line; ASCII text may itself hold line ends.
            value = []
            while i + 1 < len(lines) and not ENTRY.match(lines[i + 1]) and not re.match(r"^ *\d+  next ifd", lines[i + 1]):
                value.append(lines[i + 1])
                i += 1
                if entry["type"] != 2:
                    break
            if value:
                entry["line"], entry["left_out"] = cut_mark("\n".join(value), entry["type"])
            directories[-1]["entries"].append(entry)
        i += 1
    return directories


CUT = re.compile(r"^(.*)\((\d+) values? left out\)$", re.S)


def cut_mark(line, type_code):
    """A value line without the mark that ends a list cut short (and the
    blank that parts it from a text), and the number of values the mark
    says were left out (0 without one)."""
    m = CUT.match(line)
    if not m:
        return line, 0
    return (m.group(1)[:-1] if type_code == 2 else m.group(1)), int(m.group(2))


def shown(type_code, count):
    return min(count, 100 // SIZES[type_code])


def hex_bytes(values):
    return "".join("0x%02x " % v for v in values)


def close(a, b):
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    return a == b or math.isclose(a, b, rel_tol=2e-5, abs_tol=1e-300)


def dumped_numbers(entry):
    """The numbers of the value line: quotients for the rationals."""
    tokens = entry["line"].split()
    if entry["type"] in (5, 10):
        pairs = zip(tokens[0::2], tokens[1::2])
        return [int(n) / int(d) if int(d) else None for n, d in pairs]
    if entry["type"] in (11, 12):
        return [float(t) for t in tokens]
    return [int(t) for t in tokens]


def check_values(entry, peer_values, where, problems):
    """peer_values: the peer's numbers (quotients for rationals), or bytes
    for BYTE and UNDEFINED; None when the peer's form gives none."""
    if peer_values is None or entry["type"] == 2:
        return
    k = shown(entry["type"], entry["count"])
    if entry["line"] is None:
        problems.append(f"{where}: no value line")
        return
    if entry["left_out"] != entry["count"] - k:
        problems.append(f"{where}: {entry['left_out']} values said to be left out of {entry['count']}")
    if entry["type"] in (1, 7):
        if entry["line"] != hex_bytes(peer_values[:k]):
            problems.append(f"{where}: bytes {entry['line']!r} against {hex_bytes(peer_values[:k])!r}")
        return
    mine = dumped_numbers(entry)
    theirs = list(peer_values[:k])
    if len(mine) != len(theirs) or not all(a is None or close(float(a) if isinstance(b, float) else a, b)
                                           for a, b in zip(mine, theirs)):
        problems.append(f"{where}: values {mine[:8]} against {theirs[:8]}")


def check_text(entry, text, where, problems):
    if entry["left_out"] != entry["count"] - shown(2, entry["count"]):
        problems.append(f"{where}: {entry['left_out']} bytes of text said to be left out of {entry['count']}")
    expected = text.split("\0")[0][:100]
    if (entry["line"] or "") != expected:
        problems.append(f"{where}: text {entry['line']!r} against {expected!r}")


def unescape_dump(text):
    """tiffdump's escapes in ASCII values back to characters."""
    return re.sub(r"\\(\d{3}|.)", lambda m: chr(int(m.group(1), 8)) if m.group(1).isdigit()
                  else {"n": "\n", "t": "\t", "r": "\r", "0": "\0"}.get(m.group(1), m.group(1)), text)


def compare_main_chain(mine, peer, name, problems):
    by_offset = {d["offset"]: d for d in mine}
    for directory in peer["directories"]:
        ours = by_offset.get(directory["offset"])
        if ours is None:
            problems.append(f"{name}: directory at {directory['offset']} not dumped")
            continue
        if len(ours["entries"]) != len(directory["entries"]):
            problems.append(f"{name}: directory at {directory['offset']}: {len(ours['entries'])} entries "
                            f"against {len(directory['entries'])}")
            continue
        for index, (a, b) in enumerate(zip(ours["entries"], directory["entries"])):
            where = f"{name}: ifd at {directory['offset']} entry {index} tag {b['tag']}"
            if (a["tag"], a["type"], a["count"]) != (b["tag"], b["type"], b["count"]):
                problems.append(f"{where}: {(a['tag'], a['type'], a['count'])} against "
                                f"{(b['tag'], b['type'], b['count'])}")
            elif b["type"] == 2:
                check_text(a, unescape_dump(b.get("text", "")), where, problems)
            elif "values" in b and a["type"] in SIZES:
                check_values(a, b["values"], where, problems)


def exiftool_values(record):
    """The numbers of an exiftool -v3 record, or bytes for BYTE and
    UNDEFINED; None where its form does not give them back."""
    value, type_code = record["value"], record["type"]
    if isinstance(value, list):  # decoded by the view from the entry's bytes
        return value
    if value is None:
        return None
    if type_code in (5, 10):
        inner = re.search(r"\(([-\d/ ]+)\)$", value)
        if not inner:
            return None
        return [int(n) / int(d) if int(d) else None
                for n, d in (part.split("/") for part in inner.group(1).split())]
    if type_code == 7:
        if "read as int8u" in record["format"]:
            return [int(t) for t in value.split()]
        data = value.encode("latin-1", "replace")
        return list(data) if len(data) == record["count"] else None
    try:
        numbers = [float(t) if type_code in (11, 12) else int(t) for t in value.split()]
    except ValueError:
        return None  # a value exiftool prints as words
    return numbers if len(numbers) == min(record["count"], len(numbers)) else None


def compare_sub_directories(mine, records, name, problems):
    # exiftool's directories off the chain, one group each time it walks one
    # (it walks a directory reached twice twice); not the main chain (IFDn),
    # not maker notes or GeoTIFF's keys, which are no directories the dump
    # follows.
    # A directory's records may be interrupted by those of one it points
    # to, so each name keeps its open group until its index starts again.
    groups, open_groups = [], {}
    for record in records:
        if not record["ifd"] or record["dir"].startswith(("IFD", "MakerNote")) or record["dir"] in ("?", "GeoTiff"):
            continue
        group = open_groups.get(record["dir"])
        if group is None or record["index"] <= group[1][-1]["index"]:
            group = (record["dir"], [])
            groups.append(group)
            open_groups[record["dir"]] = group
        group[1].append(record)
    subs = [d for d in mine if d["kind"] is not None]
    for directory, entries in groups:
        shape = [(r["tag"], r["type"], r["count"]) for r in entries]
        match = [d for d in subs if [(e["tag"], e["type"], e["count"]) for e in d["entries"]] == shape]
        if not match:
            problems.append(f"{name}: {directory} ({len(shape)} entries) not dumped as such")
            continue
        for index, (a, record) in enumerate(zip(match[0]["entries"], entries)):
            where = f"{name}: {directory} entry {index} tag {record['tag']}"
            if record["type"] == 2:
                if isinstance(record["value"], str):
                    check_text(a, record["value"], where, problems)
            else:
                check_values(a, exiftool_values(record), where, problems)


def main():
    ifdprobe = os.path.abspath(sys.argv[1])
    if peer_views.missing_peers():
        print("peers missing:", peer_views.missing_peers())
        return 77
    with open(os.path.join(CORPUS, "manifest.json")) as f:
        files = [e for e in json.load(f)["files"] if e["format"] in ("classic", "bigtiff")]
    problems, checked, big = [], 0, 0
    for entry in files:
        path = os.path.join(CORPUS, "files", entry["name"])
        mine = dump(ifdprobe, path)
        compare_main_chain(mine, peer_views.tiffdump_structure(path), entry["name"], problems)
        compare_sub_directories(mine, peer_views.exiftool_structure(path), entry["name"], problems)
        checked += 1
        big += entry["format"] == "bigtiff"
    for problem in problems:
        print(problem)
    print(f"{checked} files ({big} BigTIFF), {len(problems)} differences")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
