#!/usr/bin/env python3
"""What ifdprobe --map costs on files of a million regions and more, and
what its page costs a browser.

    bench/map_page.py [RUNS]      (default 3)

Builds ifdprobe in release mode (build-bench/), writes with
bench/make_big_tiff.cpp into bench/out/ a file of 123 pages of 8,191 strips
each (about a million regions) and one of a million pages of a strip each
(about three million), and prints for each:

- the CPU time (user + system, median of RUNS) and peak memory of
  `ifdprobe --map` against the bounds for the file's size (1 s + 1 us a
  byte, 64 MiB + 2 bytes a byte), beside the same walk's text
  (`ifdprobe --full`), tiffdump (libtiff-tools; on the strips only) and
  cat (the floor);
- the page's size and how many items it draws;
- the wall time headless chromium takes from the page's navigation to its
  load event, and to a screenshot of the laid-out and painted page (median
  of RUNS, each in a fresh tab).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "dump"))
from map_browser_test import Browser  # noqa: E402  the test's driver of chromium


def run(command, **kwargs):
    subprocess.run(command, check=True, cwd=ROOT, **kwargs)


def measure(command, out):
    """CPU seconds and peak KiB of one run of command, its output to out."""
    with tempfile.NamedTemporaryFile("r") as times, open(out, "wb") as sink:
        subprocess.run(["/usr/bin/time", "-o", times.name, "-f", "%U %S %M"] + command, stdout=sink,
                       stderr=subprocess.DEVNULL, cwd=ROOT)
        user, system, peak = times.read().split()[-3:]
    return float(user) + float(system), int(peak)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    missing = [package for tool, package in (("/usr/bin/time", "time"), ("tiffdump", "libtiff-tools"),
                                             ("chromium", "chromium")) if shutil.which(tool) is None]
    if missing:
        run(["apt-get", "update", "-q"])
        run(["apt-get", "install", "-y", "-q"] + missing)
    run(["cmake", "-S", ".", "-B", "build-bench", "-DCMAKE_BUILD_TYPE=Release", "-DIFD_BUILD_TESTS=OFF"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "build-bench", "-j2", "--target", "ifdprobe"], stdout=subprocess.DEVNULL)
    out = os.path.join(ROOT, "bench", "out")
    os.makedirs(out, exist_ok=True)
    generator = os.path.join(out, "make_big_tiff")
    run(["g++", "-O2", "-std=c++20", "-o", generator, "bench/make_big_tiff.cpp"])
    # tiffdump's time grows with the square of the directories (docs/benchmarks.md:
    # 4.5 s on 100,000), so it is run beside the strips only.
    files = [("strips123.tif", ["strips", "123", "le"], True), ("chain1m.tif", ["chain", "1000000", "le"], False)]
    for name, arguments, _ in files:
        path = os.path.join(out, name)
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            run([generator] + arguments + [path], stdout=subprocess.DEVNULL)

    probe = os.path.join(ROOT, "build-bench", "bin", "ifdprobe")
    load = open("/proc/loadavg").read().split()[:3]
    print(f"ifdprobe --map: CPU medians of {runs} runs, peak memory the largest; load: {' '.join(load)}")
    with tempfile.TemporaryDirectory() as scratch:
        browser = Browser(shutil.which("chromium"), scratch)
        try:
            for name, _, with_peer in files:
                path = os.path.join(out, name)
                size = os.path.getsize(path)
                page = os.path.join(scratch, name + ".html")
                print(f"\n{name}: {size} bytes; bounds {1 + size / 1e6:.2f} s, {64 + 2 * size / 2**20:.1f} MiB")
                commands = [("ifdprobe --map", [probe, "--map", path], page),
                            ("ifdprobe --full (text)", [probe, "--full", path], os.devnull),
                            ("tiffdump (peer)", ["tiffdump", path], os.devnull),
                            ("cat (floor)", ["cat", path], os.devnull)]
                for label, command, target in commands if with_peer else commands[:2] + commands[3:]:
                    cpu, peak = [], 0
                    for _ in range(runs):
                        seconds, kib = measure(command, target)
                        cpu.append(seconds)
                        peak = max(peak, kib)
                    print(f"  {label:<24} cpu {statistics.median(cpu):8.2f} s   peak {peak / 1024:8.1f} MiB")
                with open(page, "rb") as html:
                    items = html.read().count(b"<tr id=\"r")
                print(f"  page: {os.path.getsize(page)} bytes, {items} items drawn")
                loaded, painted = [], []
                for _ in range(runs):
                    started = time.monotonic()
                    target, session, _ = browser.open(page, 1280, 900)
                    loaded.append(time.monotonic() - started)
                    browser.screenshot(session, os.path.join(scratch, "shot.png"), 1280, 900)
                    painted.append(time.monotonic() - started)
                    browser.call("Target.closeTarget", {"targetId": target})
                print(f"  chromium: load event {statistics.median(loaded):.2f} s, "
                      f"painted {statistics.median(painted):.2f} s (wall, median)")
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
