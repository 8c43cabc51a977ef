"""ifdprobe --validate when the system fails a read of the file: strace
makes one read of the file fail with EIO, and the findings must say so
(READ-FAILED), the walk that stopped at it too (WALK-STOPPED), and the file
must not be found valid.

    validate_read_failure_test.py IFDPROBE

The file is a 100 x 100 greyscale image whose strip fills the first page
the program reads, so that its directory lies on the second: the failed
read is the one of the directory. Exit status 77 (skipped) where strace is
not installed.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile


def image():
    strip = bytes(range(100)) * 100
    at = 8 + len(strip)
    entries = [(256, 3, 1, 100), (257, 3, 1, 100), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8), (277, 3, 1, 1), (278, 3, 1, 100), (279, 4, 1, len(strip))]
    table = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        field = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        table += struct.pack("<HHI", tag, kind, count) + field
    return b"II*\0" + struct.pack("<I", at) + strip + table + struct.pack("<I", 0)


# A sanitizer build's leak check cannot run under strace, a tracer of its own.
ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV, check=False)
    return done.returncode, done.stdout.decode("latin-1")


def main(ifdprobe):
    strace = shutil.which("strace")
    if strace is None:
        print("strace is not installed: skipped")
        return 77
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "x.tif")
        with open(path, "wb") as out:
            out.write(image())
        status, text = run([ifdprobe, "--validate", path])
        if status != 0 or not text.endswith(": valid\n"):
            problems.append("without a failed read: exit %d, %r" % (status, text))
        # The program's second read of the file (after the first page) fails;
        # the loader's reads of the libraries come first, so the count of
        # preads is found from a trace of a run without injection.
        trace = subprocess.run([strace, "-qq", "-e", "trace=pread64,openat", ifdprobe, "--validate", path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=ENV, check=False).stderr.decode()
        lines = [line for line in trace.splitlines() if line.startswith(("pread64", "openat"))]
        # strace escapes bytes outside ASCII in the names it prints, and the
        # temporary folder may hold some: the file is known by its last part.
        opened = next(i for i, line in enumerate(lines) if line.startswith("openat") and '/x.tif"' in line)
        before = sum(1 for line in lines[:opened] if line.startswith("pread64"))
        status, text = run([strace, "-qq", "-o", os.devnull, "-e", "trace=pread64",
                            "-e", "inject=pread64:error=EIO:when=%d" % (before + 2), ifdprobe, "--validate", path])
        for wanted in (" error WALK-STOPPED at ", " error READ-FAILED at file: ", ": not well-formed ("):
            if wanted not in text:
                problems.append("no %r in %r" % (wanted, text))
        if status != 1:
            problems.append("exit status %d after a failed read" % status)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
