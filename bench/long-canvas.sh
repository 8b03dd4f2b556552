#!/bin/sh
# The page canvas and the pages pane on long documents: tracemonkey.pdf of the corpus (14 pages)
# joined with itself by `qpdf --empty --pages` to 1,408 and 20,000 pages, or the files given in
# BENCH_FILES. For each, velomark under a virtual X server with a window manager (openbox, binding
# no key), driven by real X input:
#
#   first page           from the start to the first of two alike screen reads showing a page
#                        (beside mupdf's start on the same file)
#   PageDown held        40 presses; from the last one to the screen as it then stays (beside
#                        mupdf's); the longest frame meanwhile and the frames over 16 ms
#   rotate               Ctrl+Alt+Right; from the press to the turned page in the status dump
#   pages pane shown     Ctrl+Alt+P (hidden first); from the press to the last change of the
#                        thumbnails ready among the pane's rows (the pages dump)
#   pages pane scrolled  30 wheel clicks over the pane (back up when it shows the last page);
#                        from the last to the last change of the thumbnails ready among its
#                        rows; the longest frame meanwhile
#   Organize             Layout > Organize Pages by keys; from Return to the header dump in
#                        Organize; the longest frame meanwhile
#
# and the process's peak resident memory (VmHWM) beside mupdf's. From the program's own timings
# (LUMO_PERF_STDOUT, read as they arrive), the longest step on the window's thread while each
# measure ran. Not a test: it prints one line per measure and size,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB; window's thread: longest <step> <N> ms
#
# with the ratio to the first file's figure, and for the first page and PageDown a second line
# with the ratio to mupdf.
#
#   bench/long-canvas.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_FILES (PDFs to open, smallest first; default the joined books made here),
# BENCH_SIZES (the books' page counts when made here; default "14 1408 20000"), BENCH_REPEAT (runs
# per file; default 1), BENCH_MUPDF=0 (leaves mupdf out), BENCH_KEEP=1 (keeps the runs' folders).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
source="$here/../shared/corpus/pdfjs/tracemonkey.pdf"
if [ -z "${BENCH_FILES:-}" ] && [ ! -f "$source" ]; then echo "no tracemonkey.pdf at $source" >&2; exit 1; fi
for tool in xvfb-run xdotool qpdf mupdf openbox pdfinfo; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$source" "$here" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, threading, time

velomark, source, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import (BenchScreen, Measure, first_painted_page, fresh_env, own_peak_kib, pdf_page_count,  # noqa: E402
                      pinned, screen_settle, until)
import xdrive  # noqa: E402
from xdrive import read_json, xdotool  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "1")))
mupdf_too = os.environ.get("BENCH_MUPDF", "1") != "0"
QUIET, HELD, WHEEL = 1.0, 40, 30
screen = BenchScreen(1600, 1000)
scratch = tempfile.mkdtemp(prefix="velo-bench-long-canvas-")
manager = xdrive.keyless_openbox(scratch)


def book(pages):
    """tracemonkey's pages repeated to `pages` pages."""
    out = os.path.join(scratch, "book-%d.pdf" % pages)
    copies, rest = divmod(pages, 14)
    args = []
    for _ in range(copies):
        args += [source, "1-z"]
    if rest:
        args += [source, "1-%d" % rest]
    subprocess.run(["qpdf", "--empty", "--pages"] + args + ["--", out], check=False, stderr=subprocess.DEVNULL)
    return out


if os.environ.get("BENCH_FILES"):
    files = os.environ["BENCH_FILES"].split()
else:
    files = [book(int(n)) for n in os.environ.get("BENCH_SIZES", "14 1408 20000").split()]
counts = [pdf_page_count(f) for f in files]


def settle(since, before, limit=120):
    return screen_settle(screen, since, before, limit, QUIET)


def held_keys(pid):
    """PageDown held: seconds from the last press to the screen at rest, and the span it took."""
    xdrive.focus(xdrive.main_window(pid))
    before = screen.grab()
    t0 = time.perf_counter()
    subprocess.run(["xdotool", "key", "--delay", "20", "--repeat", str(HELD), "--repeat-delay", "20", "Next"],
                   check=False)
    sent = time.perf_counter()
    t, _ = settle(t0, before)
    return (None if t is None else max(0.0, t - (sent - t0))), (t0, time.perf_counter())


def mupdf_run(pdf, run):
    """mupdf's start to the first page and its held PageDown; its peak."""
    shown, _ = first_painted_page(pinned(["mupdf", pdf]), fresh_env(run, {}), screen)
    p = subprocess.Popen(pinned(["mupdf", pdf]), env=fresh_env(run, {}), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        settle(time.perf_counter(), None)
        held, _ = held_keys(p.pid)
    finally:
        peak = own_peak_kib(p.pid)
        xdrive.stop(p)
    return shown, held, peak


# The program ends the lines of steps timed on its workers with this; the rest are the window's thread's.
WORKER_MARK = " (worker)"


class PerfLines:
    """The program's [perf] lines, each with the moment it arrived, read as they come."""

    def __init__(self, stream, copy):
        self.lines, self._stream, self._copy = [], stream, copy
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self._stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append((time.perf_counter(), line))
            self._copy.write(line + "\n")

    def steps(self, since, until_t):
        for at, line in list(self.lines):
            if not line.startswith("[perf]") or at < since or at > until_t:
                continue
            parts = line.split(None, 3)
            try:
                ms = float(parts[1])
            except (ValueError, IndexError):
                continue
            name = line[20:].split("  ")[0].strip()
            if not line.endswith(WORKER_MARK):
                yield ms, name

    def longest(self, since, until_t):
        return max(self.steps(since, until_t), default=None)

    def frames(self, since, until_t):
        return [ms for ms, name in self.steps(since, until_t) if name.startswith("FRAME")]


def pane_rest(pane, since, first_before=None, limit=120):
    """Seconds from `since` to the pane's last change of its ready thumbnails among its rows (the
    pages dump) once it lists pages (other rows than from `first_before` on), as it then stays
    for QUIET seconds; None past `limit`."""
    last, changed_at = None, None
    while time.perf_counter() < since + limit:
        d = read_json(pane) or {}
        rows = d.get("rows") or []
        now = time.perf_counter()
        listed = d.get("visible") and rows and (first_before is None or rows[0]["index"] != first_before)
        state = (rows[0]["index"], d.get("thumbs_visible")) if listed else None
        if state != last:
            last, changed_at = state, now
        elif state is not None and now - changed_at >= QUIET:
            return changed_at - since
        time.sleep(0.005)
    return None


def velomark_run(pdf, pages, run):
    env = fresh_env(run, {"VELO_STATUS_DUMP": run + "/status.json", "VELO_ZOOM": "100"})
    shown, _ = first_painted_page(pinned([velomark, pdf]), env, screen)
    out = {"first page": shown / 1000 if shown is not None else None}
    dumps = {"VELO_STATUS_DUMP": "status", "VELO_HEADER_DUMP": "header", "VELO_PAGES_DUMP": "pages",
             "VELO_CANVAS_RECT": "canvas"}
    f = {v: run + "/" + v + ".json" for v in dumps.values()}
    for path in f.values():
        if os.path.exists(path):
            os.remove(path)
    env = fresh_env(run, dict({k: f[v] for k, v in dumps.items()}, VELO_ZOOM="100", LUMO_PERF_STDOUT="1"))
    p = subprocess.Popen(pinned([velomark, pdf]), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    perf = PerfLines(p.stderr, open(run + "/perf.log", "a"))
    until(lambda: read_json(f["status"])["pages"] == pages and read_json(f["status"])["page"] == 1, 300, 0.02)
    settle(time.perf_counter(), None)
    spans = {}

    def timed(name, press, done, limit=120, step=0.002):
        t0 = time.perf_counter()
        press()
        out[name] = until(done, limit, step, since=t0)
        spans[name] = (t0, time.perf_counter())

    def keys(*k):
        return lambda: xdotool("key", "--clearmodifiers", *k)

    try:
        out["PageDown held"], spans["PageDown held"] = held_keys(p.pid)
        window = xdrive.main_window(p.pid)
        xdrive.focus(window)
        size = read_json(f["status"])["pageSize"]
        timed("rotate", keys("ctrl+alt+Right"), lambda: read_json(f["status"])["pageSize"] != size)
        settle(time.perf_counter(), None)
        xdrive.focus(window)
        if (read_json(f["pages"]) or {}).get("visible"):
            xdotool("key", "--clearmodifiers", "ctrl+alt+p")
            until(lambda: not read_json(f["pages"])["visible"], 60, 0.01)
            settle(time.perf_counter(), None)
        t0 = time.perf_counter()
        xdotool("key", "--clearmodifiers", "ctrl+alt+p")
        out["pages pane shown"] = pane_rest(f["pages"], t0)
        spans["pages pane shown"] = (t0, time.perf_counter() - QUIET)
        settle(time.perf_counter(), None)
        rows = read_json(f["pages"])["rows"]
        if rows:
            # Over the pane's column, then the wheel; timed from the last click.
            # (the middle row: the first may lie above the screen)
            over = rows[len(rows) // 2]
            xdotool("mousemove", over["x"] + over["w"] // 2, over["y"] + over["h"] // 2)
            time.sleep(0.2)
            first = rows[0]["index"]
            t0 = time.perf_counter()
            # Towards the end, unless the pane shows it already (a short document paged down).
            button = "4" if rows[-1]["index"] >= pages - 1 else "5"
            xdotool("click", "--delay", "1", "--repeat", str(WHEEL), button)
            sent = time.perf_counter()
            out["pages pane scrolled"] = pane_rest(f["pages"], sent, first)
            spans["pages pane scrolled"] = (t0, time.perf_counter() - QUIET)
        settle(time.perf_counter(), None)
        xdrive.focus(window)
        xdotool("key", "--clearmodifiers", "alt+l")
        timed("Organize", keys("Return"), lambda: read_json(f["header"])["organize"])
        settle(time.perf_counter(), None)
    finally:
        out["peak"] = own_peak_kib(p.pid) or 0
        xdrive.stop(p, 30)
    for name, (t0, t1) in spans.items():
        out["longest: " + name] = perf.longest(t0, t1 + 0.05)
        frames = perf.frames(t0, t1 + 0.05)
        out["frames: " + name] = (max(frames, default=0), sum(1 for ms in frames if ms > 16), len(frames))
    return out


measures = ["first page", "PageDown held", "rotate", "pages pane shown", "pages pane scrolled", "Organize"]
ours = {n: {m: [] for m in measures} for n in counts}
longest = {n: {m: [] for m in measures} for n in counts}
frames = {n: {m: [] for m in measures} for n in counts}
peaks = {n: 0 for n in counts}
theirs = {n: {"first page": [], "PageDown held": []} for n in counts}
their_peaks = {n: 0 for n in counts}
for pdf, n in zip(files, counts):
    for k in range(repeat):
        got = velomark_run(pdf, n, os.path.join(scratch, "run-%d-%d" % (n, k)))
        for m in measures:
            if got.get(m) is not None:
                ours[n][m].append(got[m])
            if got.get("longest: " + m):
                longest[n][m].append(got["longest: " + m])
            if got.get("frames: " + m):
                frames[n][m].append(got["frames: " + m])
        peaks[n] = max(peaks[n], got["peak"])
        if mupdf_too:
            shown, held, peak = mupdf_run(pdf, os.path.join(scratch, "mupdf-%d-%d" % (n, k)))
            if shown is not None:
                theirs[n]["first page"].append(shown / 1000)
            if held is not None:
                theirs[n]["PageDown held"].append(held)
            their_peaks[n] = max(their_peaks[n], peak or 0)

base = counts[0]
for m in measures:
    for n in counts:
        line = Measure()
        for t in ours[n][m]:
            line.add(t, peaks[n])
        if ours[n][m] and ours[base][m]:
            ref = statistics.median(ours[base][m])
            line.ratios = [statistics.median(ours[n][m]) / ref if ref else 1.0]
        text = line.line("%s, %d pages" % (m, n), "%d pages" % base)
        if longest[n][m]:
            step = max(longest[n][m])
            text += "; window's thread: longest %s %.1f ms" % (step[1], step[0])
        if frames[n][m] and m != "first page" and max(frames[n][m])[2]:
            worst = max(frames[n][m])
            text += "; longest frame %.1f ms, %d of %d frames over 16 ms" % worst
        print(text, flush=True)
        if m in theirs[n] and theirs[n][m] and ours[n][m]:
            peer = Measure()
            for t in ours[n][m]:
                peer.add(t, peaks[n])
            ref = statistics.median(theirs[n][m])
            peer.ratios = [statistics.median(ours[n][m]) / ref if ref else 1.0]
            print(peer.line("%s, %d pages" % (m, n), "mupdf (peak %.1f MB)" % (their_peaks[n] / 1024.0)))
for n in counts:
    print("peak memory, %d pages: %.1f MB, mupdf %.1f MB, %+.1f MB" % (
        n, peaks[n] / 1024.0, their_peaks[n] / 1024.0, (peaks[n] - their_peaks[n]) / 1024.0))
xdrive.stop(manager, 5)
if os.environ.get("BENCH_KEEP", "0") != "0":
    print("runs kept in %s (the program's [perf] lines in run-*/perf.log)" % scratch)
else:
    shutil.rmtree(scratch, ignore_errors=True)
PY
