"""Checks the reports of ifdprobe --json.

Each line must be ASCII, parse as JSON and be valid under
docs/ifdprobe-report.schema.json (python3-jsonschema). A report can also be
held against the text that ifdprobe prints for the same file, with the same
options, and the exit status of that run: drawn back as text, the report's
walk must be that text byte for byte; the check's lines, every warning and
the failed requirement must be the text's, and the status the run's.

As a program:
    report_check.py DIR
checks every DIR/*.json (JSON lines) against the schema, and each DIR/N.json
that has a DIR/N.txt (the text, as bytes) and a DIR/N.status (the exit
status) against them: the text of the same options without --json, or,
for a report of --validate, the text of --validate. A DIR/N.full beside
them says that the text is --full's. It prints each problem
and exits with 1 if there is any.
"""

import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCHEMA_PATH = ROOT / "docs" / "ifdprobe-report.schema.json"

WARNING = re.compile(r"^warning #(\d+)(?:: (.*))?$", re.S)


def validator():
    try:
        import jsonschema
    except ImportError:
        sys.exit("report_check: python3-jsonschema is needed (apt-get install python3-jsonschema)")
    schema = json.loads(SCHEMA_PATH.read_text())
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema)


def parse(line):
    """The report as data, and again with every number kept as its text (so
    that 4e+06 and -0 stay as printed). Raises ValueError if it is not one
    line of ASCII JSON."""
    if isinstance(line, bytes):
        line = line.decode("ascii")
    if not line.isascii() or "\n" in line:
        raise ValueError("not one line of ASCII")
    return json.loads(line), json.loads(line, parse_int=str, parse_float=str)


# jsonschema takes some 40 microseconds a keyword: a report of the 65,536
# items or more that a walk stopped by its bound on entries prints would take
# a minute. In a report larger than this, every array longer than 2 x
# KEEP_ENDS items is validated by its first and last KEEP_ENDS items (the
# text check still reads all of it).
WHOLE_BYTES = 2 << 20
KEEP_ENDS = 100


def ends_only(node):
    if isinstance(node, list):
        kept = node if len(node) <= 2 * KEEP_ENDS else node[:KEEP_ENDS] + node[-KEEP_ENDS:]
        return [ends_only(item) for item in kept]
    if isinstance(node, dict):
        return {key: ends_only(value) for key, value in node.items()}
    return node


def schema_problems(check, report, size=0):
    if size > WHOLE_BYTES:
        report = ends_only(report)
    return ["schema: %s at /%s" % (error.message, "/".join(str(p) for p in error.absolute_path))
            for error in sorted(check.iter_errors(report), key=lambda e: list(map(str, e.path)))]


def signed16(n):
    return n - 65536 if n >= 32768 else n


# Bytes of one value of each type that shows values; at most 100 bytes of
# values are shown.
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8, 17: 8, 18: 8}
SHOWN_BYTES = 100


def value_lines(entry, full):
    """The line printed below an entry line, as a list of none or one. With
    --full, bytes are written 0x.. and a list cut short ends with how many
    values were left out."""
    if "instead" in entry:
        return [entry["instead"]]
    values = entry["values"]
    kind = int(entry["type"])
    if values is None or (kind == 2 and entry["count"] == "0"):
        return []
    left_out = int(entry["count"]) - min(int(entry["count"]), SHOWN_BYTES // SIZES[kind])
    mark = ("(%d value left out)" if left_out == 1 else "(%d values left out)") % left_out if full and left_out else ""
    if kind == 2:
        return [values + (" " + mark if mark else "")]
    if kind in (1, 7):
        line = "".join(("0x%02x " if full else "%x") % int(b) for b in values)
    elif values and isinstance(values[0], list):
        line = "".join("%s %s " % (a, b) for a, b in values)
    else:
        line = "".join("%s " % v for v in values)
    return [line + mark]


def draw_walk(tokens, full=False):
    """The text of everything up to the end of the walk (of --full's walk
    when full), the lines of the failures printed in it, and whether the
    walk ended normally."""
    header = tokens["header"]
    lines = ["FILE: " + tokens["file"], "TiffStart=" + header["tiffStart"], "ByteOrder=" + header["byteOrderWord"]]
    failures = []
    big = "offsetSize" in header  # a BigTIFF header (--full)
    if header["byteOrder"] is not None:
        lines += ["     0  ByteOrder = " + header["byteOrder"], "     2  Version = " + header["version"]]
        if big:
            lines.append("     4  OffsetSize = " + header["offsetSize"])
        if header["ifdOffset"] is not None:
            lines.append(("     8  IfdOffset = " if big else "     4  IfdOffset = ") + header["ifdOffset"])
    for chain in tokens["chains"]:
        if "kind" in chain:
            lines += ["", "%s at %s, from tag %s in the ifd at %s" % (chain["kind"], chain["at"], chain["tag"],
                                                                        chain["holder"])]
        for directory in chain["directories"]:
            count = directory["entryCount"] if big else signed16(int(directory["entryCount"]))
            lines += ["", "%6s  Entries = %s" % (directory["offset"], count)]
            for entry in directory["entries"]:
                lines.append("%6s  tag=%5s [%-20s] type=%s length=%s val=%s" % (
                    entry["pos"], entry["tag"], entry["name"], entry["type"], entry["count"], entry["field"]))
                lines += value_lines(entry, full)
            if directory["next"] is not None:
                lines.append("%6s  next ifd at %s" % (directory["next"]["pos"], directory["next"]["offset"]))
        if chain["end"] is not None:
            lines += chain["end"]["trail"] + [chain["end"]["line"]]
            failures += chain["end"]["trail"]
    normal = tokens["walkEnd"]["normal"]
    if not normal:
        last = tokens["chains"][-1]["end"] if tokens["chains"] else None
        failure_lines = [line for line in last["trail"] if not warning_of(line)] + [last["line"]] if last else None
        ended_in_chain = failure_lines == tokens["failureLines"]
        if not ended_in_chain:
            # The walk ended outside any chain: before the first, or while
            # following the positions an entry gives.
            lines += tokens["failureLines"]
            failures += tokens["failureLines"]
    return "\n".join(lines) + "\n", failures, normal


def warning_of(line):
    match = WARNING.match(line)
    return None if match is None else {"number": int(match.group(1)), "text": match.group(2)}


def text_problems(report, tokens, text, status, full=False):
    """How the report differs from the text (bytes) and exit status of the
    same file's run (with --full when full)."""
    problems = []
    text = text.decode("latin-1")
    if report["status"] != status:
        problems.append("status %d, but the run exits with %d" % (report["status"], status))
    if report["header"] is None:
        if text != report["failureLines"][0] + "\n":
            problems.append("the text is %r, the report's line %r" % (text, report["failureLines"][0]))
        return problems
    walk, walk_failures, normal = draw_walk(tokens, full)
    if not text.startswith(walk):
        at = next((i for i, (a, b) in enumerate(zip(text, walk)) if a != b), min(len(text), len(walk)))
        problems.append("the walk differs from byte %d: text %r, report %r" % (at, text[at:at + 80], walk[at:at + 80]))
        return problems
    rest = text[len(walk):]
    warnings = [w for w in map(warning_of, walk_failures) if w]
    if not normal:
        if rest:
            problems.append("text after an abnormal end of the walk: %r" % rest[:80])
    elif not rest.startswith("\n\n"):
        problems.append("no check after a normal end of the walk: %r" % rest[:80])
    else:
        check = rest[2:].split("\n")[:-1] if rest[2:] else []
        failure_lines = [line for line in check if not warning_of(line) and not line.startswith("CheckTiff: ")]
        requirement = [line for line in check if line.startswith("CheckTiff: ")]
        warnings += [w for w in map(warning_of, check) if w]
        if failure_lines != report["failureLines"]:
            problems.append("failureLines %r, the check printed %r" % (report["failureLines"], failure_lines))
        failed = report["failedRequirement"]
        if failed is not None and failed["line"] is not None and failed["line"] != (check[-1] if check else None):
            problems.append("failedRequirement.line %r is not the check's last line" % failed["line"])
        shown = [failed["line"]] if failed is not None and (failed["line"] or "").startswith("CheckTiff: ") else []
        if requirement != shown:
            problems.append("requirement lines %r, the report shows %r" % (requirement, shown))
    if warnings != report["warnings"]:
        problems.append("warnings %r, the text prints %r" % (report["warnings"], warnings))
    return problems


def validation_lines(report):
    """The text that ifdprobe --validate prints for the file, drawn from the
    report of ifdprobe --validate --json: a line for each finding, and the
    verdict."""
    name, validation = report["file"], report["validation"]
    lines = ["%s: %s %s at %s: %s (%s)" % (name, f["severity"], f["id"], f["where"], f["text"], f["source"])
             for f in validation["findings"]]
    verdict = validation["verdict"]
    if verdict != "valid":
        counts = ["%d %s%s" % (n, word, "" if n == 1 else "s")
                  for n, word in ((validation["errors"], "error"), (validation["warnings"], "warning"))]
        verdict += " (%s)" % ", ".join(counts)
    return "".join(line + "\n" for line in lines + ["%s: %s" % (name, verdict)])


def validation_problems(report, text, status):
    """How the report of --validate --json differs from the text (bytes) and
    exit status of --validate on the same file: the same findings in the same
    order, the same verdict, counts that add up."""
    problems = []
    if report["status"] != status:
        problems.append("status %d, but --validate exits with %d" % (report["status"], status))
    if "validation" not in report:
        if report["header"] is not None:
            problems.append("no validation in the report of a file that was opened")
        return problems
    drawn, text = validation_lines(report), text.decode("latin-1")
    if drawn != text:
        at = next((i for i, (a, b) in enumerate(zip(text, drawn)) if a != b), min(len(text), len(drawn)))
        problems.append("the findings differ from byte %d: text %r, report %r" % (at, text[at:at + 80], drawn[at:at + 80]))
    validation = report["validation"]
    shown = {severity: sum(1 for f in validation["findings"] if f["severity"] == severity and f["id"] != "FINDINGS-CUT")
             for severity in ("error", "warning", "info")}
    cut = any(f["id"] == "FINDINGS-CUT" for f in validation["findings"])
    for severity, key in (("error", "errors"), ("warning", "warnings"), ("info", "infos")):
        if shown[severity] > validation[key] or (not cut and shown[severity] != validation[key]):
            problems.append("%d %s counted, %d shown" % (validation[key], key, shown[severity]))
    return problems


def check_dir(directory):
    check = validator()
    problems = []
    for path in sorted(pathlib.Path(directory).glob("*.json")):
        lines = path.read_bytes().split(b"\n")
        if lines[-1] != b"":
            problems.append("%s: the last line has no line end" % path.name)
        lines = lines[:-1]
        text_path, status_path = path.with_suffix(".txt"), path.with_suffix(".status")
        for number, line in enumerate(lines, 1):
            where = "%s:%d" % (path.name, number)
            try:
                report, tokens = parse(line)
            except ValueError as error:
                problems.append("%s: %s" % (where, error))
                continue
            found = schema_problems(check, report, len(line))
            if not found and text_path.exists():
                if len(lines) != 1:
                    found.append("%d lines held against one text" % len(lines))
                elif "validation" in report:
                    found = validation_problems(report, text_path.read_bytes(), int(status_path.read_text()))
                else:
                    found = text_problems(report, tokens, text_path.read_bytes(), int(status_path.read_text()),
                                          path.with_suffix(".full").exists())
            problems += ["%s: %s" % (where, p) for p in found]
    return problems


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = check_dir(sys.argv[1])
    for problem in found:
        print(problem)
    sys.exit(1 if found else 0)
