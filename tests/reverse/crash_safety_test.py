#!/usr/bin/env python3
"""What can happen to ifdflip while it writes, tried on the real program.

Whatever happens, the file must afterwards be exactly the original or
exactly the converted file, or, after a kill or a power cut, the next run
must make it one of the two (it puts the original back, then converts).

    crash_safety_test.py IFDFLIP IFDPROBE [strace|plain]

"strace" runs the cases that need strace (kills, signals and failures
injected at chosen system calls, and the power cut rebuilt from a trace of
every write and sync); it exits with 77 where strace cannot trace. "plain"
runs the others.
"""

import fcntl
import itertools
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import other_user  # noqa: E402

IFDFLIP = IFDPROBE = ""
JOURNAL = ".ifdflip-journal"
# A sanitizer build's leak check cannot run under a second tracer.
ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def build(little, chain=None):
    """Three directories far enough apart to be written separately, with
    values in and out of their entries; or a chain of `chain` small ones."""
    e = "<" if little else ">"
    mark = b"II" if little else b"MM"
    if chain:
        out = bytearray(8 + 18 * chain)
        out[0:8] = mark + struct.pack(e + "HI", 42, 8)
        for i in range(chain):
            at = 8 + 18 * i
            nxt = at + 18 if i + 1 < chain else 0
            struct.pack_into(e + "HHHIHHI", out, at, 1, 256, 3, 1, i & 0xFFFF, 0, nxt)
        return bytes(out)
    out = bytearray(4200)
    out[0:8] = mark + struct.pack(e + "HI", 42, 8)

    def ifd(at, entries, nxt):
        struct.pack_into(e + "H", out, at, len(entries))
        pos = at + 2
        for tag, kind, count, field in entries:
            struct.pack_into(e + "HHI", out, pos, tag, kind, count)
            if isinstance(field, int):
                struct.pack_into(e + "I", out, pos + 8, field)
            else:
                out[pos + 8:pos + 12] = field
            pos += 12
        struct.pack_into(e + "I", out, pos, nxt)

    ifd(8, [(256, 3, 1, struct.pack(e + "HH", 64, 0)), (282, 5, 1, 100), (273, 4, 3, 120)], 2000)
    struct.pack_into(e + "II", out, 100, 72, 1)
    struct.pack_into(e + "III", out, 120, 1, 2, 3)
    ifd(2000, [(257, 4, 1, struct.pack(e + "I", 48)), (258, 3, 3, 2100)], 4000)
    struct.pack_into(e + "HHH", out, 2100, 8, 8, 8)
    ifd(4000, [(259, 3, 1, struct.pack(e + "HH", 1, 0)), (305, 2, 4, b"ab\0\0")], 0)
    return bytes(out)


ORIGINAL = build(True)
CONVERTED = build(False)


def image16(little, width, height, rows_per_strip):
    """A 16-bit grey image, uncompressed, in strips: what ifdflip --full
    converts with its image data, a piece at a time."""
    e = "<" if little else ">"
    data_at = 512
    strips = (height + rows_per_strip - 1) // rows_per_strip
    row = 2 * width
    offsets_at, counts_at = 200, 200 + 4 * strips
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, strips, offsets_at if strips > 1 else data_at), (277, 3, 1, 1),
               (278, 4, 1, rows_per_strip), (279, 4, strips, counts_at if strips > 1 else row * height)]
    data_at = max(data_at, counts_at + 4 * strips)
    if strips == 1:
        entries[5] = (273, 4, 1, data_at)
    out = bytearray(data_at + row * height)
    out[0:8] = (b"II" if little else b"MM") + struct.pack(e + "HI", 42, 8)
    struct.pack_into(e + "H", out, 8, len(entries))
    for i, (tag, kind, count, value) in enumerate(entries):
        field = struct.pack(e + ("HH" if kind == 3 else "I"), *((value, 0) if kind == 3 else (value,)))
        struct.pack_into(e + "HHI", out, 10 + 12 * i, tag, kind, count)
        out[18 + 12 * i:22 + 12 * i] = field
    struct.pack_into(e + "I", out, 10 + 12 * len(entries), 0)
    if strips > 1:
        for k in range(strips):
            rows = min(rows_per_strip, height - k * rows_per_strip)
            struct.pack_into(e + "I", out, offsets_at + 4 * k, data_at + k * rows_per_strip * row)
            struct.pack_into(e + "I", out, counts_at + 4 * k, rows * row)
    pixels = bytes((i * 7 + i // 997) & 0xFF for i in range(row * height))
    if little:
        out[data_at:] = pixels
    else:
        swapped = bytearray(pixels)
        swapped[0::2], swapped[1::2] = pixels[1::2], pixels[0::2]
        out[data_at:] = swapped
    return bytes(out)


def bigtiff16(little):
    """A BigTIFF 16-bit grey image, uncompressed, in one strip whose
    position and byte count are LONG8, with an Exif directory far enough
    from the first to be written on its own, holding 64-bit values."""
    e = "<" if little else ">"
    width, height, data_at, exif_at = 64, 48, 4096, 2000
    out = bytearray(data_at + 2 * width * height)
    out[0:16] = (b"II" if little else b"MM") + struct.pack(e + "HHHQ", 43, 8, 0, 16)

    def ifd(at, entries, nxt):
        struct.pack_into(e + "Q", out, at, len(entries))
        for i, (tag, kind, count, field) in enumerate(entries):
            struct.pack_into(e + "HHQ", out, at + 8 + 20 * i, tag, kind, count)
            out[at + 20 + 20 * i:at + 28 + 20 * i] = field
        struct.pack_into(e + "Q", out, at + 8 + 20 * len(entries), nxt)

    def short(v):
        return struct.pack(e + "H", v).ljust(8, b"\0")

    def long8(v):
        return struct.pack(e + "Q", v)

    ifd(16, [(256, 3, 1, short(width)), (257, 3, 1, short(height)), (258, 3, 1, short(16)),
             (259, 3, 1, short(1)), (262, 3, 1, short(1)), (273, 16, 1, long8(data_at)),
             (278, 3, 1, short(height)), (279, 16, 1, long8(2 * width * height)), (34665, 18, 1, long8(exif_at))], 0)
    ifd(exif_at, [(33434, 5, 1, struct.pack(e + "II", 1, 125)), (65000, 17, 3, long8(exif_at + 100))], 0)
    struct.pack_into(e + "qqq", out, exif_at + 100, -1, 2, -3)
    for i in range(width * height):
        struct.pack_into(e + "H", out, data_at + 2 * i, (i * 7 + i // 97) & 0xFFFF)
    return bytes(out)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, env=ENV, timeout=60, **kwargs)


class Scratch:
    def __init__(self, content=ORIGINAL, within=None):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="ifdflip-safety-", dir=within))
        self.file = os.path.join(self.dir, "f.tif")
        self.journal = self.file + JOURNAL
        with open(self.file, "wb") as f:
            f.write(content)

    def bytes(self):
        with open(self.file, "rb") as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Case(unittest.TestCase):
    # What the cases run on: the options, and the file before and after.
    options = ()
    original, converted = ORIGINAL, CONVERTED

    def setUp(self):
        self.scratch = Scratch(self.original)

    def tearDown(self):
        self.scratch.close()

    def fresh(self):
        self.scratch.close()
        self.scratch = Scratch(self.original)

    def flip(self, *prefix, **kwargs):
        return run(list(prefix) + [IFDFLIP, *self.options, self.scratch.file], **kwargs)

    def assertUntouched(self, result, last_line):
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(self.scratch.bytes(), self.original)
        self.assertFalse(os.path.exists(self.scratch.journal))
        self.assertTrue(result.stdout.decode().endswith(last_line), result.stdout)

    def assertNextRunSettles(self, before, journal_left):
        """The run after an interrupted one. With a journal left it puts the
        original back (or finds the journal unfinished, and then the file
        untouched) and converts; without, the file must be one of the two and
        is simply converted."""
        result = self.flip()
        lines = result.stdout.decode().splitlines()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse(os.path.exists(self.scratch.journal))
        if journal_left:
            prefix = "journal " + self.scratch.journal + ": the interrupted conversion "
            self.assertIn(lines[1], (prefix + "is undone, the file is as it was before it",
                                     prefix + "had not changed the file"))
            if lines[1].endswith("had not changed the file"):
                self.assertEqual(before, self.original)
            self.assertEqual(self.scratch.bytes(), self.converted)
        else:
            self.assertIn(before, (self.original, self.converted))
            self.assertTrue(lines[1].startswith("TiffStart="), lines[1])
            self.assertEqual(self.scratch.bytes(), self.converted if before == self.original else self.original)

    def killAtEveryWrite(self, calls):
        """Kills the run at every call that creates, writes, syncs or removes
        something, in turn, until the run goes through; the next run must
        settle the file each time."""
        s = self.scratch
        for call in calls:
            for when in itertools.count(1):
                with self.subTest(call=call, when=when):
                    self.fresh()
                    s = self.scratch
                    result = self.flip(*strace(f"{call}:signal=SIGKILL:when={when}", paths=[s.file, s.journal, s.dir]))
                    if result.returncode == 0:
                        self.assertEqual(self.scratch.bytes(), self.converted)
                        break
                    self.assertEqual(result.returncode, -signal.SIGKILL, result.stdout)
                    self.assertNextRunSettles(self.scratch.bytes(), os.path.exists(self.scratch.journal))
                self.assertLess(when, 60)


def strace(*injections, paths=None):
    """strace running the program with the injections, restricted to system
    calls on the file, its journal and their folder."""
    args = ["strace", "-f", "-o", "/dev/null"]
    for path in paths:
        args += ["-P", path]
    for injection in injections:
        args += ["-e", "inject=" + injection]
    return args


class StraceCases(Case):
    def traced(self, *injections):
        s = self.scratch
        return self.flip(*strace(*injections, paths=[s.file, s.journal, s.dir]))

    def test_kill_at_every_write(self):
        self.killAtEveryWrite(("openat", "write", "pwrite64", "fsync", "unlink"))

    def test_signals_while_writing_put_the_file_back(self):
        interrupted = "interrupted: the file is left as it was\n"
        for sig in ("SIGINT", "SIGTERM", "SIGHUP"):
            # The journal's first write, the file's first and second, the
            # journal's sync.
            for call, when in (("pwrite64", 1), ("pwrite64", 3), ("pwrite64", 4), ("fsync", 1)):
                with self.subTest(sig=sig, call=call, when=when):
                    self.fresh()
                    result = self.traced(f"{call}:signal={sig}:when={when}")
                    self.assertEqual(result.returncode, -getattr(signal, sig), result.stdout)
                    self.assertTrue(result.stdout.decode().endswith(interrupted), result.stdout)
                    self.assertEqual(self.scratch.bytes(), ORIGINAL)
                    self.assertFalse(os.path.exists(self.scratch.journal))

    def test_signal_while_reading_ends_the_run(self):
        result = self.traced("pread64:signal=SIGINT:when=1")
        self.assertEqual(result.returncode, -signal.SIGINT)
        self.assertEqual(self.scratch.bytes(), ORIGINAL)
        self.assertFalse(os.path.exists(self.scratch.journal))

    def test_failed_writes_and_syncs(self):
        journal = "can't convert: can't write the journal {}: "
        # Writes: the journal's header and record, then the file's three
        # extents. Syncs: the journal, its folder, the file's mark, the file.
        cases = [
            ("pwrite64:error=EIO:when=1", journal + "Input/output error\n"),
            ("pwrite64:error=ENOSPC:when=2", journal + "No space left on device\n"),
            ("pwrite64:error=EIO:when=3", "can't write converted file\n"),
            ("pwrite64:error=EIO:when=4", "can't write converted file\n"),
            ("pwrite64:error=ENOSPC:when=5", "can't write converted file\n"),
            ("fsync:error=EIO:when=1", journal + "Input/output error\n"),
            ("fsync:error=EIO:when=3", journal + "Input/output error\n"),  # the mark's
            ("fsync:error=EIO:when=4", "can't write converted file\n"),  # the file's
            # The second open of the journal's name creates it; the first
            # looks for one left behind.
            ("openat:error=EROFS:when=2", journal + "Read-only file system\n"),
        ]
        for injection, line in cases:
            with self.subTest(injection):
                self.fresh()
                s = self.scratch
                paths = [s.journal] if injection.startswith("openat") else [s.file, s.journal, s.dir]
                result = self.flip(*strace(injection, paths=paths))
                self.assertUntouched(result, line.format(s.journal))

    def test_failed_reads_never_pass_for_the_end(self):
        clean = run([IFDPROBE, self.scratch.file])
        for when in itertools.count(1):
            result = run(strace(f"pread64:error=EIO:when={when}", paths=[self.scratch.file]) +
                         [IFDPROBE, self.scratch.file])
            if result.returncode == 0:
                self.assertEqual(result.stdout, clean.stdout)
            if result.stdout == clean.stdout and result.returncode == clean.returncode:
                break
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertLess(when, 40)
        for when in itertools.count(1):
            self.fresh()
            result = run(strace(f"pread64:error=EIO:when={when}", paths=[self.scratch.file]) +
                         [IFDFLIP, self.scratch.file])
            self.assertFalse(os.path.exists(self.scratch.journal))
            if result.returncode == 0:
                self.assertEqual(self.scratch.bytes(), CONVERTED)
                if b"Input/output" not in result.stdout and when > 3:
                    break
            else:
                self.assertEqual(result.returncode, 1)
                self.assertEqual(self.scratch.bytes(), ORIGINAL)
            self.assertLess(when, 40)

    def test_file_changed_during_the_walk(self):
        s = self.scratch
        # Stopped just after the journal is created (its name's second open,
        # after the look for one left behind): after the walk, before
        # anything is read again. Meanwhile the file grows by a byte; then
        # the run goes on, however long the machine took to get there.
        proc = subprocess.Popen(strace("openat:signal=SIGSTOP:when=2", paths=[s.journal]) + [IFDFLIP, s.file],
                                stdout=subprocess.PIPE, env=ENV, start_new_session=True)
        while not os.path.exists(s.journal) and proc.poll() is None:
            time.sleep(0.001)
        with open(s.file, "ab") as f:
            f.write(b"\0")
        # A SIGCONT sent before the stop is lost: sent again until the run ends.
        while True:
            os.killpg(proc.pid, signal.SIGCONT)
            try:
                out, _ = proc.communicate(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass
        self.assertEqual(proc.returncode, 1, out)
        self.assertTrue(out.decode().endswith("can't convert: the file changed while it was read\n"), out)
        self.assertEqual(s.bytes(), ORIGINAL + b"\0")
        self.assertFalse(os.path.exists(s.journal))


class PowerCut(Case):
    """Rebuilds, from a trace of every write and sync of one conversion,
    what the disk may hold after a power cut at each point: each file as of
    its last sync plus any of the writes made since, the journal's name as of
    the folder's last sync (or as it is), and the journal, a new file, with
    zeros where its length reached the disk before its bytes. Bytes written
    over the file's own stay old or become new. The run that follows must
    settle every one."""

    def test_every_point_of_a_conversion(self):
        s = self.scratch
        log = os.path.join(s.dir, "trace")
        result = run(["strace", "-f", "-o", log, "-xx", "-s", "16777216", "-e",
                      "trace=openat,write,pwrite64,fsync,fdatasync,unlink,close", IFDFLIP, *self.options, s.file])
        self.assertEqual(result.returncode, 0, result.stdout)
        ops = list(self.operations(log))
        self.assertTrue(any(op[0] == "sync" and op[1] == "dir" for op in ops))

        content = {s.file: bytearray(self.original)}
        durable = {s.file: bytes(self.original)}
        pending = {s.file: []}
        journal_named, journal_named_durable = False, False
        states = set()
        for point in range(len(ops) + 1):
            for state in self.disk_states(s, durable, pending, journal_named, journal_named_durable):
                states.add(state)
            if point == len(ops):
                break
            op = ops[point]
            if op[0] == "create":
                journal_named = True
                content[s.journal], durable[s.journal], pending[s.journal] = bytearray(), b"", []
            elif op[0] == "write":
                _, path, offset, data = op
                buf = content[path]
                buf[len(buf):offset + len(data)] = bytes(max(0, offset + len(data) - len(buf)))
                buf[offset:offset + len(data)] = data
                pending[path].append((offset, data))
            elif op[0] == "sync" and op[1] == "dir":
                journal_named_durable = journal_named
            elif op[0] == "sync":
                durable[op[1]], pending[op[1]] = bytes(content[op[1]]), []
            elif op[0] == "unlink":
                journal_named = False
        self.assertGreater(len(states), 5)
        print(f"{len(ops)} writes and syncs, {len(states)} states on disk", file=sys.stderr)
        for tiff, journal in sorted(states, key=lambda st: (st[0], st[1] or b"")):
            with self.subTest(journal=journal is not None):
                # The same file, rewritten in place: after a power cut it is
                # still the file its journal was written for.
                with open(s.file, "r+b") as f:
                    f.write(tiff)
                    f.truncate()
                if journal is not None:
                    with open(s.journal, "wb") as f:
                        f.write(journal)
                self.assertNextRunSettles(tiff, journal is not None)

    @staticmethod
    def disk_states(s, durable, pending, named, named_durable):
        def variants(path):
            base = durable.get(path, b"")
            writes = pending.get(path, [])
            subsets = (itertools.chain.from_iterable(itertools.combinations(writes, k) for k in range(len(writes) + 1))
                       if len(writes) <= 6 else [writes[:k] for k in range(len(writes) + 1)])
            for subset in subsets:
                for zeros in ((False, True) if path == s.journal else (False,)):
                    buf = bytearray(base)
                    for offset, data in subset:
                        buf[len(buf):offset + len(data)] = bytes(max(0, offset + len(data) - len(buf)))
                        buf[offset:offset + len(data)] = bytes(len(data)) if zeros else data
                    yield bytes(buf)
                    if not subset:
                        break

        for tiff in set(variants(s.file)):
            for journal_there in {named, named_durable}:
                if not journal_there:
                    yield tiff, None
                else:
                    for journal in set(variants(s.journal)):
                        yield tiff, journal

    def operations(self, log):
        """(create), (write, path, offset, data), (sync, path|'dir'),
        (unlink) from the trace, for the file, its journal and the folder."""
        s = self.scratch
        names, offsets = {}, {}
        line_re = re.compile(r'^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)')
        text_re = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')
        decode = lambda m: bytes.fromhex(m.replace("\\x", ""))
        with open(log) as f:
            for line in f:
                m = line_re.match(line)
                if not m or int(m.group(3)) < 0:
                    continue
                call, args, ret = m.group(1), m.group(2), int(m.group(3))
                texts = [decode(t) for t in text_re.findall(args)]
                fd = args.split(",")[0].strip()
                if call == "openat":
                    path = texts[0].decode()
                    names[ret] = {s.file: s.file, s.journal: s.journal, s.dir: "dir"}.get(path)
                    if path.startswith("/proc/self/fd/"):  # the file again, for writes straight to the disk
                        names[ret] = names.get(int(path.rsplit("/", 1)[1]))
                    offsets[ret] = 0
                    if path == s.journal and "O_CREAT" in args:
                        yield ("create",)
                elif call == "close":
                    names.pop(int(fd), None)
                elif call in ("write", "pwrite64") and names.get(int(fd)) in (s.file, s.journal):
                    data = texts[0][:ret]
                    if call == "pwrite64":
                        offset = int(args.rsplit(",", 1)[1])
                    else:
                        offset = offsets[int(fd)]
                        offsets[int(fd)] += ret
                    yield ("write", names[int(fd)], offset, data)
                elif call in ("fsync", "fdatasync") and names.get(int(fd)):
                    yield ("sync", names[int(fd)])
                elif call == "unlink" and texts[0].decode() == s.journal:
                    yield ("unlink",)


class FullImageCases(Case):
    """--full with image data of three pieces: each piece's slot in the
    journal, its write and its sync are killed in turn."""
    options = ("--full",)
    original = image16(True, 1024, 4352 * 2, 256)
    converted = image16(False, 1024, 4352 * 2, 256)

    def test_kill_at_every_write(self):
        self.killAtEveryWrite(("write", "pwrite64", "fdatasync", "fsync", "unlink"))

    def test_signal_while_the_image_is_written_puts_the_file_back(self):
        s = self.scratch
        # The file's first write: its structure and image in one extent.
        result = self.flip(*strace("pwrite64:signal=SIGTERM:when=3", paths=[s.file, s.journal, s.dir]))
        self.assertEqual(result.returncode, -signal.SIGTERM, result.stdout[-300:])
        self.assertEqual(s.bytes(), self.original)
        self.assertFalse(os.path.exists(s.journal))


class FullBigTiffCases(Case):
    """--full on a BigTIFF file: its structure in two writes and its image
    in one piece, each write, sync and removal killed in turn."""
    options = ("--full",)
    original = bigtiff16(True)
    converted = bigtiff16(False)

    def test_kill_at_every_write(self):
        self.killAtEveryWrite(("write", "pwrite64", "fdatasync", "fsync", "unlink"))


class FullPowerCut(PowerCut):
    """The power cut with --full, on an image of one piece."""
    options = ("--full",)
    original = image16(True, 64, 48, 16)
    converted = image16(False, 64, 48, 16)


class PlainCases(Case):
    def test_file_size_limit_refuses_instead_of_killing(self):
        """A write past the limit would be cut short at any byte: a file
        larger than the limit is left alone, with SIGXFSZ never sent; one
        within it is converted, its journal too."""
        import resource

        for limit in (len(ORIGINAL) - 1, len(ORIGINAL)):
            with self.subTest(limit=limit):
                self.fresh()
                result = self.flip(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                if limit < len(ORIGINAL):
                    self.assertUntouched(result, "can't convert: the file is larger than the file-size limit (ulimit -f)\n")
                else:
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertEqual(self.scratch.bytes(), CONVERTED)

    def test_address_space_limits(self):
        """Under every address-space limit from 4 to 40 MiB, a --full run
        converts the file or leaves it as it was: out of memory is a line
        and status 1 (in the walk or before the first write), never a signal;
        a limit too small for the program to start it in leaves the file too."""
        import resource

        with open(IFDFLIP, "rb") as program:
            if b"__asan_" in program.read():  # the sanitizer's own functions, linked in or called
                self.skipTest("a sanitizer's shadow memory takes more address space than any limit here")
        original, converted = build(True, chain=200000), build(False, chain=200000)
        ends = set()
        for mib in range(4, 41):
            with self.subTest(mib=mib):
                self.scratch.close()
                self.scratch = Scratch(original)
                limit = mib << 20
                result = run([IFDFLIP, "--full", self.scratch.file],
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                after = self.scratch.bytes()
                self.assertGreaterEqual(result.returncode, 0, "ended by a signal")
                self.assertIn(after, (original, converted))
                self.assertFalse(os.path.exists(self.scratch.journal))
                lines = result.stdout.decode().splitlines()
                if result.returncode == 0:
                    self.assertEqual(after, converted)
                    ends.add("converted")
                elif result.returncode == 1:
                    self.assertEqual(after, original)
                    self.assertEqual(lines[-1], "can't convert: out of memory")
                    ends.add("after the walk" if lines[-2] == "ifd at 0. quit." else "in the walk")
                else:
                    self.assertEqual((result.returncode, result.stdout), (127, b""))  # could not start
                    self.assertEqual(after, original)
        self.assertEqual(ends, {"converted", "after the walk", "in the walk"})

    def test_read_only_folder(self):
        ifdflip, drop = IFDFLIP, None
        if os.geteuid() == 0:
            # Root writes anywhere: run as nobody, who may still write the
            # file, a copy of the program and the file in a folder it reaches.
            try:
                other = other_user.OtherUser([IFDFLIP])
            except other_user.Unreachable as reason:
                self.skipTest(str(reason))
            self.addCleanup(other.close)
            ifdflip, drop = other.program(IFDFLIP), other.become
            self.scratch.close()
            self.scratch = Scratch(self.original, within=other.folder)
        s = self.scratch
        os.chmod(s.file, 0o666)
        os.chmod(s.dir, 0o555)
        try:
            result = run([ifdflip, *self.options, s.file], preexec_fn=drop)
        finally:
            os.chmod(s.dir, 0o755)
        self.assertUntouched(result, f"can't convert: can't write the journal {s.journal}: Permission denied\n")

    def test_closed_standard_streams(self):
        s = self.scratch
        result = run(["sh", "-c", 'exec "$0" "$1" <&- >&- 2>&-', IFDFLIP, s.file])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(s.bytes(), CONVERTED)
        result = run(["sh", "-c", 'exec "$0" "$1" <&- >&- 2>&-', IFDPROBE, s.file])
        self.assertEqual(s.bytes(), CONVERTED)

    def test_probe_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([IFDPROBE, self.scratch.file], stdout=full, env=ENV, timeout=60)
        self.assertEqual(result.returncode, 1)

    def test_two_runs_at_once(self):
        s = self.scratch
        with open(s.file, "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            self.assertUntouched(self.flip(), "can't convert: another ifdflip is converting this file\n")
        # Two real runs started together on a longer file: never both at work.
        big, big_converted = build(True, chain=30000), build(False, chain=30000)
        for _ in range(4):
            self.scratch.close()
            self.scratch = Scratch(big)
            runs = [subprocess.Popen([IFDFLIP, self.scratch.file], stdout=subprocess.PIPE, env=ENV) for _ in range(2)]
            outputs = [p.communicate(timeout=60)[0] for p in runs]
            codes = [(p.returncode, out) for p, out in zip(runs, outputs)]
            done = sum(1 for code, _ in codes if code == 0)
            for code, out in codes:
                self.assertIn(code, (0, 1))
                if code == 1:
                    self.assertTrue(out.endswith(b"another ifdflip is converting this file\n"), out[-200:])
            self.assertEqual(self.scratch.bytes(), big_converted if done == 1 else big)


def strace_works():
    if shutil.which("strace") is None:
        return False
    return subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


if __name__ == "__main__":
    IFDFLIP, IFDPROBE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    group = sys.argv[3] if len(sys.argv) > 3 else "plain"
    if group == "strace" and not strace_works():
        print("strace cannot trace here: skipped")
        sys.exit(77)
    loader = unittest.TestLoader()
    classes = ((StraceCases, PowerCut, FullImageCases, FullBigTiffCases, FullPowerCut) if group == "strace"
               else (PlainCases,))
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A case that could not run here makes the whole group count as skipped
    # (the reasons are listed above), never as passed.
    sys.exit(1 if not result.wasSuccessful() else 77 if result.skipped else 0)
