"""ifdprobe --json over the corpus of real-world files (tests/corpus/files)
and the samples in examples/, without and with --full, and with
--validate, each in one process: one line a file, in the order given; each
line valid under docs/ifdprobe-report.schema.json (python3-jsonschema) and
telling what the text of the same file tells (tests/support/report_check.py)
(with --validate, the findings and verdict of --validate's text, after the
walk of --json --full; every file valid but examples/x.tif, the broken
sample, with no warnings but those docs/validation.md explains for the
corpus); each the line that the file gets when given alone; the run's exit
status the highest of the files'.

    json_corpus_test.py IFDPROBE

Exit status 77 (skipped) where python3-jsonschema is not installed.
"""

import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, str(ROOT / "tests" / "support"))
import report_check  # noqa: E402

# The verdict of --validate on each file: valid, but for the broken sample.
BROKEN = {"examples/x.tif": "well-formed, not valid"}
# The warnings docs/validation.md explains on the corpus: resolutions left
# out, and tifffile's pages that share their strips.
CORPUS_WARNINGS = {"RESOLUTION-MISSING", "SHARED-DATA"}


def run(command):
    done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, check=False)
    return done.stdout, done.returncode


def main(ifdprobe):
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        print("python3-jsonschema is not installed: skipped")
        return 77
    check = report_check.validator()
    files = [str(p.relative_to(ROOT)) for p in sorted((ROOT / "tests" / "corpus" / "files").glob("*.tif"))]
    files += [str(p.relative_to(ROOT)) for p in sorted((ROOT / "examples").glob("*.tif"))]
    problems = []
    full_reports = {}  # --json --full's report of each file, the walk --validate's must show
    for options in ([], ["--full"], ["--validate"]):
        output, status = run([ifdprobe, "--json", *options, *files])
        lines = output.split(b"\n")
        if lines[-1] != b"":
            problems.append("%s: the output does not end with a line end" % options)
        lines = lines[:-1]
        if len(lines) != len(files):
            problems.append("%s: %d lines for %d files" % (options, len(lines), len(files)))
            continue
        statuses = []
        for name, line in zip(files, lines):
            where = " ".join(options + [name])
            try:
                report, tokens = report_check.parse(line)
            except ValueError as error:
                problems.append("%s: %s" % (where, error))
                continue
            found = report_check.schema_problems(check, report, len(line))
            if report["file"] != name:
                found.append("names the file %r" % report["file"])
            text, text_status = run([ifdprobe, *options, name])
            statuses.append(text_status)
            if options == ["--full"]:
                full_reports[name] = report
            if found:
                pass
            elif options == ["--validate"]:
                found = report_check.validation_problems(report, text, text_status)
                walked = {key: report[key] for key in ("header", "chains")}
                if walked != {key: full_reports[name][key] for key in ("header", "chains")}:
                    found.append("its walk is not the walk of --json --full")
                verdict = report["validation"]["verdict"]
                if verdict != BROKEN.get(name, "valid"):
                    found.append("verdict %r" % verdict)
                if name not in BROKEN:
                    found += ["a warning %s, not explained for the corpus" % f["id"]
                              for f in report["validation"]["findings"]
                              if f["severity"] == "warning" and f["id"] not in CORPUS_WARNINGS]
            else:
                found = report_check.text_problems(report, tokens, text, text_status, "--full" in options)
            alone, _ = run([ifdprobe, "--json", *options, name])
            if alone != line + b"\n":
                found.append("differs from the line the file gets alone")
            problems += ["%s: %s" % (where, p) for p in found]
        if status != max(statuses):
            problems.append("%s: exit status %d, the files' highest is %d" % (options, status, max(statuses)))
        print("%s: %d files, statuses %s" % (" ".join(["--json"] + options),
                                            len(files), {s: statuses.count(s) for s in sorted(set(statuses))}))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
