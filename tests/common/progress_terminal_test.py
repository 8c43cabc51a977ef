#!/usr/bin/python3
"""Progress on a real terminal: both programs, run with standard error on a
pseudo-terminal, draw the progress line there (PROGRAM: FILE: bytes of
total, rate, time left), redraw it as the run goes on and wipe it at the
end; standard output is what it is without a terminal, and --quiet, or
standard error on a pipe, shows nothing.

The run of a small file takes far less than the second after which progress
shows, so the program's clock is the stepping one that
IFD_PROGRESS_TEST_STEP=1 puts in its place: each reading of it is a second
later. Nothing here depends on the machine's speed.

    progress_terminal_test.py IFDPROBE IFDFLIP
"""

import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile

LINE = re.compile(r"^(ifdprobe|ifdflip): (.+): (\d+(?:\.\d)? (?:B|KiB|MiB)) of (\d+\.\d (?:KiB|MiB)), "
                  r"\d+(?:\.\d)? (?:B|KiB|MiB)/s(, \d+ s left)?$")


def gray16(path, side):
    """An uncompressed 16-bit grey image of side x side pixels, little-endian,
    its directory after the samples: a conversion with --full writes all the
    file."""
    samples = bytes(range(256)) * (side * side * 2 // 256)
    ifd_at = 8 + len(samples)
    entries = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8), (277, 3, 1, 1), (278, 4, 1, side), (279, 4, 1, len(samples))]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    ifd += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + samples + ifd)


def run(argv, terminal, env):
    """Standard output, what standard error showed, and the exit status."""
    master = slave = None
    if terminal:
        master, slave = pty.openpty()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=slave if terminal else subprocess.PIPE, env=env)
    shown = b""
    if terminal:
        os.close(slave)
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal is gone with the program
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        out = p.stdout.read()
    else:
        out, shown = p.communicate()
    p.wait(timeout=120)
    # The file's name comes back as the file system spells it: decoded as
    # Python decodes paths, it compares with the path the test made.
    return out, os.fsdecode(shown), p.returncode


def drawn_lines(shown, problems, where):
    """The progress lines drawn, each without the blanks that wipe a longer
    one; each is drawn from the line's start, and the last is wiped at the
    end (blanks as wide as it, back at the start)."""
    if not shown.startswith("\r") or not re.search(r"\r +\r$", shown):
        problems.append("%s: not a line drawn from its start and wiped at the end: %r" % (where, shown[-120:]))
        return []
    lines = [part.rstrip(" ") for part in shown.split("\r") if part.strip(" ")]
    if lines and len(shown) - len(shown.rstrip("\r").rstrip(" ")) - 1 < len(lines[-1]):
        problems.append("%s: the wipe at the end is narrower than the last line" % where)
    return lines


def main():
    ifdprobe, ifdflip = sys.argv[1:3]
    problems = []
    work = tempfile.mkdtemp()
    try:
        path = os.path.join(work, "gray16.tif")
        gray16(path, 512)  # 512 KiB of samples
        stepping = dict(os.environ, IFD_PROGRESS_TEST_STEP="1")
        for program, options in ((ifdprobe, ["--full"]), (ifdflip, ["--full", "--check"]), (ifdflip, ["--full"])):
            name = os.path.basename(program)
            where = " ".join([name] + options)
            before = open(path, "rb").read()
            out, shown, status = run([program] + options + [path], True, stepping)
            lines = drawn_lines(shown, problems, where)
            parsed = [LINE.match(line) for line in lines]
            if not lines or not all(parsed):
                problems.append("%s: lines not of the progress form: %r" % (where, lines[:3]))
                continue
            if any(m.group(1) != name or m.group(2) != path for m in parsed):
                problems.append("%s: a line names another program or file: %r" % (where, lines[0]))
            if not any(m.group(5) for m in parsed):
                problems.append("%s: no line before the end says how long is left: %r" % (where, lines))
            if options == ["--full"] and name == "ifdflip":
                # The conversion itself: the file is converted and given back.
                if status != 0 or open(path, "rb").read() == before:
                    problems.append("%s: not converted (status %d)" % (where, status))
                run([program, "--full", path], False, dict(os.environ))
                if open(path, "rb").read() != before:
                    problems.append("%s: the second conversion did not give the file back" % where)
                print("%s: %d progress lines, last %r" % (where, len(lines), lines[-1]))
                continue
            # Standard output as without a terminal, where standard error
            # shows nothing, even with the stepping clock.
            plain_out, plain_shown, plain_status = run([program] + options + [path], False, stepping)
            if (out, status) != (plain_out, plain_status):
                problems.append("%s: the output on a terminal differs from the output without one" % where)
            if plain_shown:
                problems.append("%s: standard error on a pipe shows %r" % (where, plain_shown[:80]))
            quiet_out, quiet_shown, _ = run([program, "--quiet"] + options + [path], True, stepping)
            if quiet_shown or quiet_out != out:
                problems.append("%s --quiet: standard error on a terminal shows %r" % (where, quiet_shown[:80]))
            print("%s: %d progress lines, first %r, last %r" % (where, len(lines), lines[0], lines[-1]))
    finally:
        shutil.rmtree(work)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
