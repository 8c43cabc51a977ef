#!/usr/bin/env python3
"""ifdprobe --map opened in a real browser: Debian's chromium, headless.

    map_browser_test.py IFDPROBE MAP_FIXTURES SCREENSHOT [FILE...]

MAP_FIXTURES writes small files (an embedded prefix, unused bytes, an
overlap, pointers past the end, BigTIFF, sub-directories, more regions than
a page draws one by one) and the model's regions of each, and of each FILE
given, as the walk of --map finds them. For each file the page that
`ifdprobe --map` writes is loaded from disk, and what the browser laid out
is held to the model:

- every region of the model is drawn, alone or (only past the page's bound)
  in a group of its kind whose count says how many it holds, and nothing
  else is drawn but the unused stretches and the bytes claimed twice;
- the unused stretches are exactly the bytes of the file no region claims,
  and the overlaps exactly the bytes two regions claim;
- on the band to scale each item lies where its offset puts it and is as
  wide as its length makes it (what begins past the end, to the right of
  the file on a log scale); on the structure band items follow one another
  in file order, row by row, each as wide as the logarithm of its length;
- each item has its kind's colour in the legend, every finding links to a
  row, and the page fetched nothing but itself.

A screenshot of the last page (the last FILE's) is left at SCREENSHOT. The test exits 77 (skipped)
when chromium is not installed. The browser is driven over its DevTools
protocol on a pair of pipes (--remote-debugging-pipe): no port, and every
wait is for an event the browser sends, never for a length of time.
"""

import base64
import bisect
import collections
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
REGION_KINDS = ("prefix", "header", "directory", "values", "image")
# Numbers on the page are written with two decimals; layout keeps them to
# a fraction of a pixel.
TOLERANCE = 0.51


class Browser:
    """A headless chromium and its DevTools protocol, over two pipes."""

    def __init__(self, chromium, scratch):
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        self._log_path = os.path.join(scratch, "chromium.log")
        ours_read, theirs_write = os.pipe()
        theirs_read, ours_write = os.pipe()

        def give_pipes():
            # The browser reads commands on descriptor 3 and answers on 4.
            a, b = os.dup(theirs_read), os.dup(theirs_write)
            os.dup2(a, 3)
            os.dup2(b, 4)

        # A home, settings and caches of its own: nothing of the user's.
        env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=profile, XDG_CACHE_HOME=profile)
        with open(self._log_path, "wb") as log:
            self._process = subprocess.Popen(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", "--force-device-scale-factor=1", "--user-data-dir=" + profile,
                 "--remote-debugging-pipe", "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env, preexec_fn=give_pipes,
                close_fds=False)
        os.close(theirs_read)
        os.close(theirs_write)
        self._in, self._out = ours_read, ours_write
        self._buffer = b""
        self._next_id = 0
        self.events = []

    def _receive(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._in, 1 << 16)
            if not chunk:
                with open(self._log_path, errors="replace") as log:
                    raise RuntimeError("chromium closed its pipe:\n" + log.read()[-4000:])
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._out, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._receive()
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def wait_for(self, method, session):
        for i, event in enumerate(self.events):
            if event.get("method") == method and event.get("sessionId") == session:
                return self.events.pop(i)
        while True:
            event = self._receive()
            if event.get("method") == method and event.get("sessionId") == session:
                return event
            self.events.append(event)

    def open(self, path, width, height):
        """Loads a page from disk in a new tab; returns the tab, its
        session and the URLs it requested until the page's load event."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session)
        self.call("Page.enable", session=session)
        self.call("Network.enable", session=session)
        self.events.clear()
        url = pathlib.Path(path).resolve().as_uri()
        self.call("Page.navigate", {"url": url}, session)
        self.wait_for("Page.loadEventFired", session)
        requested = [e["params"]["request"]["url"] for e in self.events
                     if e.get("method") == "Network.requestWillBeSent" and e.get("sessionId") == session]
        return target, session, requested

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"]))
        return result["result"]["value"]

    def screenshot(self, session, path, width, height):
        shot = self.call("Page.captureScreenshot",
                         {"format": "png", "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}},
                         session)
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    def close(self):
        self.call("Browser.close")
        os.close(self._out)
        os.close(self._in)
        self._process.wait()


# What the page holds, as the browser laid it out: each row of the table
# with its item on both bands (boxes relative to their band), the legend's
# colours, the findings' links.
READ_PAGE = """(() => {
  const box = e => e.getBoundingClientRect();
  const scale = document.getElementById('scale'), structure = document.getElementById('structure');
  const sa = box(scale), sb = box(structure);
  const rows = [...document.querySelectorAll('#regions tbody tr')].map(tr => {
    const i = tr.id.slice(1), a = document.getElementById('a' + i), b = document.getElementById('b' + i);
    const ra = box(a), rb = box(b);
    return {id: tr.id, kind: tr.dataset.kind, start: tr.dataset.start, length: tr.dataset.length,
            members: tr.dataset.members ?? null, directory: tr.dataset.directory ?? null,
            tag: tr.dataset.tag ?? '0', a: [ra.left - sa.left, ra.top - sa.top, ra.width, ra.height],
            b: [rb.left - sb.left, rb.top - sb.top, rb.width, rb.height], fill: getComputedStyle(a).fill,
            fillB: getComputedStyle(b).fill, titled: !!a.querySelector('title') && !!b.querySelector('title')};
  });
  const legend = {};
  for (const r of document.querySelectorAll('.legend rect')) legend[r.classList[1]] = getComputedStyle(r).fill;
  return JSON.stringify({scale: {...scale.dataset}, structure: {...structure.dataset}, rows, legend,
                         links: [...document.querySelectorAll('.findings a')].map(a => a.getAttribute('href'))});
})()"""


def merged(intervals):
    """Intervals (start, end) joined where they touch or overlap, in order."""
    out = []
    for start, end in sorted(i for i in intervals if i[1] > i[0]):
        if out and start <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], end))
        else:
            out.append((start, end))
    return out


def claimed_twice(intervals):
    """The bytes that at least two of the intervals hold, as intervals."""
    events = sorted([(s, 1) for s, e in intervals if e > s] + [(e, -1) for s, e in intervals if e > s])
    out, depth, since = [], 0, None
    for at, step in events:
        before = depth
        depth += step
        if before < 2 <= depth:
            since = at
        elif before >= 2 > depth and at > since:
            out.append((since, at))
    return merged(out)


def check_page(name, entry, page, problems):
    def fail(text):
        problems.append(f"{name}: {text}")

    size = entry["size"]
    rows = page["rows"]
    for row in rows:
        row["start"], row["length"] = int(row["start"]), int(row["length"])
        row["end"] = row["start"] + row["length"]
    if [r["start"] for r in rows] != sorted(r["start"] for r in rows):
        fail("the table is not in file order")

    # Every region of the model drawn alone, or counted in its group.
    def key(r):
        return (r["kind"], r["start"], r["length"], None if r["directory"] is None else int(r["directory"]), int(r["tag"]))

    model = collections.Counter(key(r) for r in entry["regions"])
    alone = collections.Counter(key(r) for r in rows if r["kind"] in REGION_KINDS and r["members"] is None)
    if alone - model:
        fail(f"drawn but not in the model: {sorted(alone - model)[:5]}")
    groups = [r for r in rows if r["members"] is not None]
    counted = collections.Counter()
    for region in (model - alone).elements():
        kind, start, length = region[:3]
        # The group of its kind whose first region is the last to start at
        # or before it: the groups of a kind hold stretches one after another.
        firsts = [g for g in groups if g["kind"] == kind and g["start"] <= start]
        if not firsts or start + length > firsts[-1]["end"]:
            fail(f"the {kind} region at {start} of {length} bytes is drawn nowhere")
            continue
        counted[firsts[-1]["id"]] += 1
    for group in groups:
        if counted[group["id"]] != int(group["members"]):
            fail(f"group {group['id']} says {group['members']} regions, holds {counted[group['id']]}")

    # Unused bytes: the file's bytes that nothing drawn claims.
    drawn = [(r["start"], min(r["end"], size)) for r in rows if r["kind"] in REGION_KINDS]
    used = merged(drawn)
    unused, at = [], 0
    for start, end in used:
        if start > at:
            unused.append((at, start))
        at = max(at, end)
    if at < size:
        unused.append((at, size))
    gaps = [(r["start"], r["end"]) for r in rows if r["kind"] == "gap"]
    if gaps != unused:
        fail(f"unused stretches drawn {gaps[:6]}, not {unused[:6]}")
    # Bytes claimed twice, sought where regions are drawn alone.
    if not groups:
        overlaps = merged((r["start"], r["end"]) for r in rows if r["kind"] == "overlap")
        expected = claimed_twice([(r["start"], r["start"] + r["length"]) for r in entry["regions"]])
        if overlaps != expected:
            fail(f"overlaps drawn {overlaps[:6]}, not {expected[:6]}")

    # The band to scale.
    scale = page["scale"]
    file_width, past_x, past_width = float(scale["fileWidth"]), float(scale["pastX"]), float(scale["pastWidth"])
    if int(scale["bytes"]) != size:
        fail(f"the band is drawn for {scale['bytes']} bytes, the file has {size}")
    lane_bottom = max(r["a"][1] + r["a"][3] for r in rows if r["kind"] != "overlap")
    for r in rows:
        start, end = r["start"], r["end"]
        if start < size or (start == size and r["length"] == 0):
            x = start * file_width / size
            width = max((min(end, size) - start) * file_width / size, 1)
        else:
            x = past_x + past_width * math.log2(1 + start - size) / 64
            width = max(past_x + past_width * math.log2(1 + end - size) / 64 - x, 1)
        ax, ay, aw, _ = r["a"]
        if abs(ax - x) > TOLERANCE or abs(aw - width) > TOLERANCE:
            fail(f"{r['id']} ({r['kind']} at {start}) lies at x {ax:.2f} width {aw:.2f} on the band to scale, "
                 f"not {x:.2f} width {width:.2f}")
        if r["kind"] == "overlap" and ay < lane_bottom:
            fail(f"{r['id']}: an overlap is drawn over the regions, not below them")

    # The structure band: file order, row by row, log widths.
    unit, row_step = float(page["structure"]["unit"]), float(page["structure"]["rowStep"])
    previous = None
    for r in rows:
        bx, by, bw, _ = r["b"]
        width = unit * (1 + math.log2(1 + r["length"]))
        if abs(bw - width) > TOLERANCE:
            fail(f"{r['id']} is {bw:.2f} wide on the structure band, not {width:.2f}")
        if bx + bw > file_width + TOLERANCE:
            fail(f"{r['id']} runs past the structure band's width")
        if previous is None:
            ok = abs(bx) <= TOLERANCE and abs(by) <= TOLERANCE
        elif abs(by - previous[1]) <= TOLERANCE:
            ok = abs(bx - (previous[0] + previous[2])) <= TOLERANCE
        else:
            ok = abs(bx) <= TOLERANCE and abs(by - previous[1] - row_step) <= TOLERANCE
        if not ok:
            fail(f"{r['id']} at ({bx:.2f}, {by:.2f}) does not follow the item before it on the structure band")
        previous = r["b"]

    for r in rows:
        colour = page["legend"].get("k-" + r["kind"])
        if colour is None or r["fill"] != colour or r["fillB"] != colour:
            fail(f"{r['id']} ({r['kind']}) is filled {r['fill']}, the legend says {colour}")
        if not r["titled"]:
            fail(f"{r['id']} names nothing on hover")
    ids = {"#" + r["id"] for r in rows}
    for link in page["links"]:
        if link not in ids:
            fail(f"a finding links to {link}, which is no row")


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    ifdprobe, fixtures, screenshot = sys.argv[1:4]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("skipped: chromium is not installed (apt-get install chromium)")
        return SKIP
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([fixtures, scratch] + sys.argv[4:], check=True)
        with open(os.path.join(scratch, "manifest.json")) as manifest:
            entries = json.load(manifest)
        for entry in entries:
            # The manifest writes each byte of a path as the character of its number.
            entry["file"] = os.fsdecode(entry["file"].encode("latin-1"))
        browser = Browser(chromium, scratch)
        try:
            for entry in entries:
                name = os.path.basename(entry["file"])
                page_path = os.path.join(scratch, name + ".html")
                with open(page_path, "wb") as page_file:
                    run = subprocess.run([ifdprobe, "--map", entry["file"]], stdout=page_file, stderr=subprocess.PIPE)
                if run.returncode not in (0, 1) or run.stderr:
                    problems.append(f"{name}: exit status {run.returncode}, {run.stderr[-500:]!r}")
                    continue
                target, session, requested = browser.open(page_path, 1280, 900)
                if requested != [pathlib.Path(page_path).resolve().as_uri()]:
                    problems.append(f"{name}: the page fetched {requested}")
                page = json.loads(browser.evaluate(session, READ_PAGE))
                check_page(name, entry, page, problems)
                print(f"{name}: {len(entry['regions'])} regions, {len(page['rows'])} items drawn")
                if entry is entries[-1]:
                    browser.screenshot(session, screenshot, 1280, 900)
                browser.call("Target.closeTarget", {"targetId": target})
        finally:
            browser.close()
    for problem in problems:
        print(problem)
    print(f"{len(entries)} pages, {len(problems)} problems; screenshot: {screenshot}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
