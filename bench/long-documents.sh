#!/bin/sh
# Long documents in the window: tracemonkey.pdf of the corpus joined with itself by
# `qpdf --empty --pages` to about 352, 1,408 and 20,000 pages (and its own 14), with one page
# more at the end carrying a word no other page has. For each, velomark under a virtual X server
# with a window manager (openbox, binding no key), driven by real X input:
#
#   open to the first page    from the start to the first of two alike screen reads showing a page
#                             (beside mupdf's start on the same file)
#   PageDown held             40 presses; from the last one to the screen as it then stays (beside
#                             mupdf's)
#   rotate                    Ctrl+Alt+Right; from the press to the turned page in the status dump
#                             and the menus offering to undo it (the menu dump)
#   first menu after the edit Alt+F; from the press to the File menu being a window on the screen
#   undo, redo, select all    Ctrl+Z, Ctrl+Shift+Z, Ctrl+A; from the press to the menu dump showing
#                             it done, each followed by the File menu, timed as above
#   palettes                  Pages, Bookmarks, Annotations, Tags, Document Info, each chosen in
#                             the Window menu by keys; from Return to the palette shown (the
#                             palettes dump), the File menu after it; with the Pages palette open,
#                             a page turned as above
#   pages pane                Ctrl+Alt+P twice; from each press to the pane hidden, shown (the pages
#                             dump), then the File menu
#   Organize                  Layout > Organize Pages by keys; from Return to the header dump in
#                             Organize, the File menu there, and back
#   rectangle                 First Page, a click on the header's Rectangle button (to the header dump showing it
#                             chosen), a rectangle dragged on the first page; from the button's release to
#                             the menus offering to undo it, then the File menu
#   find near the end         Ctrl+F, the last page's word, Return; from Return to the find dump
#                             holding the hit
#   find's first results      a word on every page instead; from Return to the first hit counted
#   save                      Ctrl+S; from the press to Save being disabled again (the menu dump)
#                             and the file rewritten, then the File menu
#   close                     in a window of its own each: Ctrl+W with no edit, to the status dump
#                             showing no document; a page turned then Ctrl+W, to the save question
#                             (the dialog dump), then Don't Save by Tab and Return, to no document;
#                             Alt+F4 with no edit, to the process's end
#   find from a fresh open    in a window of its own each, as soon as it shows the first page:
#                             Ctrl+F, the last page's word, Return; from Return to the find dump
#                             holding the hit (every page's text read for it, none read before);
#                             beside it pdftotext's time for the whole book, and the window's peak
#
# and the process's peak resident memory (VmHWM) beside mupdf's, over the run and up to the Find
# (which reads every page); from the program's own timings
# (LUMO_PERF_STDOUT, read as they arrive) the longest step on the window's thread while each
# measure ran, and over the run the longest menu state as a menu opens, after a command, and the
# longest frame. The state dumps the measures wait on are written on the window's thread inside
# some of these steps (the menu, header and palettes dumps inside the menu state), so they are
# part of what is timed. Not a test: it prints one line per measure and size,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB[; window's thread: longest <step> <N> ms]
#
# (and the longest page's glyph table made meanwhile, on whichever thread, under the document's
# lock),
# with the ratio to the first size's figure (14 pages by default), and for the first page and
# PageDown a second line with the ratio to mupdf; then the lines over 1.5x the first size's
# figure or with a step over one frame (16 ms) on the window's thread. The goal: every figure
# within 1.5x of the 14-page one, the menu within a frame, the peak on 20,000 pages within
# mupdf's + 200 MB.
#
#   bench/long-documents.sh [VELOMARK]        (default: build/app/main/velomark)
#
# The first page is the median of BENCH_FIRST_PAGES starts (default 5) in each run, mupdf's too,
# each start in a fresh home; BENCH_FIRST_PAGE_ONLY=1 measures only that (and its peak).
#
# The find from a fresh open is taken BENCH_FRESH_FINDS times in a run (default 1: at 20,000 pages
# each reads the whole book); BENCH_FRESH_FIND_ONLY=1 measures only that (and pdftotext's time).
#
# Every other measure is taken BENCH_REPEATS times in a run (default 5), at every size alike and
# mupdf's PageDown too, and its figure is the median of them: one short step alone moves with the
# machine more than with the code. The first window takes its steps up to the rectangle in that many
# passes, each from the first page and leaving the document and the window as it found them (the
# turn undone after the undo, redo and menus; the selection dropped; a menu or palette closed again;
# the rectangle undone and the Select tool chosen again), with the screen still for a second after
# each step taken back; then the Finds as many times, the bar closed after each, then the saves,
# each after a turn of its own, the next one turning back. Each close is in a window of its own, as
# many times. A step slower in the passes after the first than in the first is the program's doing:
# each pass finds the document as the first one did. The longest menu states and frame are one
# sample a pass: the longest of the lines that came during a step of the pass or after it, before
# the next step began. The peaks are the run's, as before; a line after them gives the peak after
# the first pass. Only a step's first pass is recorded (BENCH_PROFILE) or followed by a memory line
# (BENCH_STEP_MEMORY; one more, "the other passes", before the Finds).
#
# With BENCH_PROFILE=FOLDER, each step of the first window but the finds runs under `perf record` of the
# window's thread, written to FOLDER/run-<pages>-<k>-<step>.data (`perf report -i` reads them);
# the figures of such a run are slowed by the recording.
# Environment: BENCH_SIZES (page counts; default "14 352 1408 20000"), BENCH_REPEATS (repetitions
# of each step in a run; default 5), BENCH_REPEAT (runs per size; default 1), BENCH_CPUS (taskset's
# list the programs run on), BENCH_MUPDF=0 (leaves mupdf out), BENCH_KEEP=1 (keeps the runs' folders), BENCH_STEP_MEMORY=1 (after each step of the first window,
# once the resident set has stopped moving, a line of what the process then holds:
#   memory after <step>, <pages> pages: resident <R> MB, anonymous <A> MB, <+D> MB since the step before
# from /proc's VmRSS and RssAnon; the anonymous part is the heap with the blocks the allocator
# keeps after they are freed, so a drop shows only where memory went back to the system); a line
# after each pass too, with the peak so far, and the pass's /proc smaps_rollup kept in the run's
# folder (smaps-pass-<k>); BENCH_STEP_MEMORY=2 gives the line after every pass's steps, not the
# first pass's alone); and a line for each step of the first window during which the peak rose
# (or the time before it, the steps taken back included), in every pass:
#   peak rose during <step>, pass <k>, <pages> pages: <P0> to <P1> MB, <+D> MB
# from VmHWM read as each step begins and ends, which tells the step that sets the peak when it
# is heap live only for a moment, gone again before the memory line after it is read.
# BENCH_SETTLE_TRACE=FILE appends, for every wait for the screen to stay still, the times its
# reads changed and the box of pixels that changed (the held PageDown's waits named, with a
# picture of their last change beside the file, FILE.<n>.ppm), to tell what keeps a screen moving
# after a step.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
source="$here/../shared/corpus/pdfjs/tracemonkey.pdf"
if [ ! -f "$source" ]; then echo "no tracemonkey.pdf at $source" >&2; exit 1; fi
for tool in xvfb-run xdotool qpdf mupdf openbox; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$source" "$here" <<'PY'
import bisect, json, os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

velomark, source, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import (BenchScreen, Measure, first_painted_page, fresh_env, joined_book, own_memory_kib,  # noqa: E402
                      own_peak_kib, pinned, screen_settle, settle_label, until, write_one_page_pdf)
import xdrive  # noqa: E402
from xdrive import read_json, xdotool  # noqa: E402

sizes = [int(s) for s in os.environ.get("BENCH_SIZES", "14 352 1408 20000").split()]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "1")))
mupdf_too = os.environ.get("BENCH_MUPDF", "1") != "0"
step_memory = os.environ.get("BENCH_STEP_MEMORY", "0") != "0"
# BENCH_STEP_MEMORY=2: the memory line after every pass's steps, not the first pass's alone.
every_step_memory = os.environ.get("BENCH_STEP_MEMORY", "0") == "2"
# The start to the first page is one short wall time, noisy alone: each run takes its median of
# several starts, ours and mupdf's alike.
FIRST_PAGES = max(1, int(os.environ.get("BENCH_FIRST_PAGES", "5")))
FIRST_PAGE_ONLY = os.environ.get("BENCH_FIRST_PAGE_ONLY", "0") != "0"
FRESH_FINDS = max(1, int(os.environ.get("BENCH_FRESH_FINDS", "1")))
FRESH_FIND_ONLY = os.environ.get("BENCH_FRESH_FIND_ONLY", "0") != "0"
# A short step is a few frames long, near the machine's own noise: each is taken several times in
# the run, and its figure is the median of them.
REPEATS = max(1, int(os.environ.get("BENCH_REPEATS", "5")))
WORD = "Quixotically"
QUIET, HELD = 1.0, 40
screen = BenchScreen(1600, 1000)
scratch = tempfile.mkdtemp(prefix="velo-bench-long-")
manager = xdrive.keyless_openbox(scratch)
last_page = os.path.join(scratch, "last.pdf")
write_one_page_pdf(last_page, b"BT /F1 24 Tf 72 700 Td (" + WORD.encode() + b" ends the book) Tj ET",
                   b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")


def book(pages):
    """tracemonkey's pages repeated to `pages` - 1 pages, then the page of the word."""
    return joined_book(source, pages, os.path.join(scratch, "book-%d.pdf" % pages), last_page)


def menu_item(menu, selector):
    for item in read_json(menu) or []:
        if item.get("selector") == selector:
            return item
    return {}


def settle(since, before, limit=120):
    return screen_settle(screen, since, before, limit, QUIET)


def held_keys(pid):
    xdrive.focus(xdrive.main_window(pid))
    before = screen.grab()
    t0 = time.perf_counter()
    subprocess.run(["xdotool", "key", "--delay", "20", "--repeat", str(HELD), "--repeat-delay", "20", "Next"],
                   check=False)
    sent = time.perf_counter() - t0
    settle_label("PageDown held (keys sent in %.3f s)" % sent)
    t, _ = settle(t0, before)
    return None if t is None else max(0.0, t - sent)


def first_pages(cmd, run, extra):
    """The median of FIRST_PAGES starts of `cmd` to its first page, each in a fresh folder of its
    own under `run` (as a first start on the machine), and the highest peak of them."""
    shown, peak = [], 0
    for i in range(FIRST_PAGES):
        home = os.path.join(run, "first-%d" % i)
        t, kib = first_painted_page(cmd, fresh_env(home, extra(home)), screen)
        if t is not None:
            shown.append(t)
        peak = max(peak, kib or 0)
    return (statistics.median(shown) if shown else None), peak


def held_repeated(pid, first_page):
    """`held_keys` REPEATS times, each but the first from the first page again (`first_page`
    takes the program there and waits for it)."""
    held = []
    for k in range(REPEATS):
        if k:
            xdrive.focus(xdrive.main_window(pid))
            first_page()
            settle(time.perf_counter(), None)
        held.append(held_keys(pid))
    return held


def mupdf_run(pdf, run):
    """mupdf's start to the first page and its held PageDown (its samples); its peak."""
    shown, first_peak = first_pages(pinned(["mupdf", pdf]), run, lambda home: {})
    if FIRST_PAGE_ONLY:
        return shown, None, first_peak
    p = subprocess.Popen(pinned(["mupdf", pdf]), env=fresh_env(run, {}), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        settle(time.perf_counter(), None)
        held = held_repeated(p.pid, lambda: xdotool("key", "g"))  # mupdf's key for the first page
    finally:
        peak = own_peak_kib(p.pid)
        xdrive.stop(p)
    return shown, held, peak


# The program ends the lines of steps timed on its workers with WORKER_MARK; the rest are the window's
# thread's. Steps timed on whichever thread asks (a page's glyph table, made under the document's
# lock) are told apart as steps that hold the lock the window's thread takes, on any thread.
WORKER_MARK = " (worker)"
EITHER_THREAD = ("glyph table (lock held)",)


class PerfLines:
    """The program's [perf] lines (LUMO_PERF_STDOUT on its standard error), each with the moment it
    arrived, read as they come, so that a step's lines are those that arrived while it ran."""

    def __init__(self, stream, copy):
        self.lines, self._stream, self._copy = [], stream, copy
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for raw in self._stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append((time.perf_counter(), line))
            self._copy.write(line + "\n")

    def note(self, line):
        self._copy.write(line + "\n")
        self._copy.flush()

    def longest_on_window_thread(self, ranges, either=False):
        """The longest window-thread step that ended within one of the ranges ((from, to) moments,
        each with 50 ms more after it; the lines sorted by their arrival): (ms, name), or None;
        with `either`, the longest of those that may run on any thread."""
        best = None
        arrivals = [at for at, _ in self.lines]
        for since, until_t in ranges:
            for _, line in self.lines[bisect.bisect_left(arrivals, since):
                                      bisect.bisect_right(arrivals, until_t + 0.05)]:
                if line.startswith("[perf]"):
                    best = self._longer(best, line, either)
        return best

    @staticmethod
    def _longer(best, line, either):
        """`best` or the line's step when that is the longer one of the kind asked for."""
        parts = line.split(None, 3)
        if len(parts) < 3:
            return best
        try:
            ms = float(parts[1])
        except ValueError:
            return best
        name = line[20:].split("  ")[0].strip()
        if name.startswith(EITHER_THREAD) != either or (not either and line.endswith(WORKER_MARK)):
            return best
        return (ms, name) if best is None or ms > best[0] else best


def palette_downs(menu, title):
    """Down presses from the Window menu's first item (highlighted as it opens) to `title`."""
    items = [i for i in read_json(menu) or [] if i.get("path", "").startswith("Window > ") and i.get("title")
             and i.get("enabled")]
    return [i["title"] for i in items].index(title)


def palette_shown(palettes, pid):
    for entry in (read_json(palettes) or {}).get("palettes", []):
        if entry.get("id") == pid:
            return entry.get("shown")
    return False


def header_item(header, item_id):
    for it in (read_json(header) or {}).get("items", []):
        if it.get("id") == item_id:
            return it
    return {}


# Where the header's Rectangle and Select buttons are in the maximized 1600 x 1000 window (Annotate tab); the
# header dump tells whether the click chose it.
RECTANGLE_BUTTON = (393, 69)
SELECT_BUTTON = (42, 69)
PALETTES = (("Pages", "pages"), ("Bookmarks", "bookmarks"), ("Annotations", "annotations"), ("Tags", "tags"),
            ("Document Info", "doc_info"))


def profile_start(pid, run, name):
    """With BENCH_PROFILE (a folder), `perf record` of the window's thread (the process's first)
    under the step, to <folder>/<pages>-<step>.data; the step's figures are then not to be read."""
    folder = os.environ.get("BENCH_PROFILE", "")
    if not folder or not shutil.which("perf") or name.startswith("find"):
        return None  # a Find over every page runs for minutes: its recording would fill the disk
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "%s-%s.data" % (os.path.basename(run), "".join(
        c if c.isalnum() else "-" for c in name)))
    recorder = subprocess.Popen(["perf", "record", "-q", "-F", "997", "--call-graph", "dwarf,16384", "-t", str(pid),
                                 "-o", out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # perf starts sampling once it has read the process's maps
    return recorder


def profile_stop(recorder):
    if recorder is not None:
        time.sleep(0.2)
        recorder.send_signal(signal.SIGINT)
        recorder.wait(120)


def start_velomark(pdf, pages, run, extra=None):
    dumps = {"VELO_STATUS_DUMP": "status", "VELO_MENU_DUMP": "menu", "VELO_FIND_DUMP": "find",
             "VELO_CANVAS_RECT": "canvas", "VELO_HEADER_DUMP": "header", "VELO_PALETTES_DUMP": "palettes",
             "VELO_PAGES_DUMP": "pages", "VELO_DIALOG_DUMP": "dialog"}
    files = {v: run + "/" + v + ".json" for v in dumps.values()}
    env = fresh_env(run, dict({k: files[v] for k, v in dumps.items()}, VELO_ZOOM="100", LUMO_PERF_STDOUT="1",
                              **(extra or {})))
    for f in files.values():
        if os.path.exists(f):
            os.remove(f)
    p = subprocess.Popen(pinned([velomark, pdf]), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    perf = PerfLines(p.stderr, open(run + "/perf.log", "a"))
    until(lambda: read_json(files["status"])["pages"] == pages and read_json(files["status"])["page"] == 1, 300, 0.02)
    settle(time.perf_counter(), None)
    return p, perf, files


def fresh_finds(pdf, pages, run, sample, perf_lines):
    """The last page's word found in a window just opened, each time a window of its own; the
    window's peak over them."""
    peak = 0
    for _ in range(FRESH_FINDS):
        p, perf, f = start_velomark(pdf, pages, run)
        try:
            xdrive.focus(xdrive.main_window(p.pid))
            xdotool("key", "--clearmodifiers", "ctrl+f")
            until(lambda: read_json(f["find"])["open"], 20, 0.01)
            xdotool("type", "--delay", "20", WORD)
            t0 = time.perf_counter()
            xdotool("key", "--clearmodifiers", "Return")
            sample("find from a fresh open", t0,
                   until(lambda: read_json(f["find"])["query"] == WORD and read_json(f["find"])["count"] >= 1,
                         900, 0.005, since=t0))
            peak = max(peak, own_peak_kib(p.pid) or 0)
        finally:
            xdrive.stop(p, 30)
        perf_lines += perf.lines
    return peak


def pdftotext_ms(pdf, run):
    """pdftotext's wall time for the whole book, pinned as the window is."""
    t0 = time.perf_counter()
    subprocess.run(pinned(["pdftotext", "-q", pdf, os.path.join(run, "book.txt")]), check=False)
    return (time.perf_counter() - t0) * 1000


def velomark_run(pdf, pages, run):
    if FRESH_FIND_ONLY:
        out, spans = {}, {}

        def sample_only(name, t0, t):
            out.setdefault(name, []).append(t)
            spans.setdefault(name, []).append((t0, time.perf_counter()))

        lines = []
        out["fresh find peak"] = fresh_finds(pdf, pages, run, sample_only, lines)
        out["peak"] = out["fresh find peak"]
        perf = PerfLines.__new__(PerfLines)  # the lines read, none to read more
        perf.lines = sorted(lines, key=lambda line: line[0])
        for name, ranges in spans.items():
            out["longest step: " + name] = perf.longest_on_window_thread(ranges)
            out["longest locked step: " + name] = perf.longest_on_window_thread(ranges, either=True)
        return out
    shown, first_peak = first_pages(pinned([velomark, pdf]), run,
                                    lambda home: {"VELO_STATUS_DUMP": home + "/status.json", "VELO_ZOOM": "100"})
    out = {"first page": [shown / 1000] if shown is not None else []}
    if FIRST_PAGE_ONLY:
        out["peak"] = first_peak
        return out
    spans = {}  # measure: [(from, to)], one a pass, in the order they ran
    p, perf, f = start_velomark(pdf, pages, run)
    memory = []  # (step, resident KiB, anonymous KiB) in the order the steps ran
    rises = []  # (what ran, peak KiB before, peak KiB after) wherever the peak rose
    last_peak = [own_peak_kib(p.pid) or 0]

    def peak_rose(what):
        """With BENCH_STEP_MEMORY, whether the peak (VmHWM) rose since the last look, told as the
        span `what` names (a step, or the time between two): the short-lived heap that sets the peak
        is gone again by the time the resident set is read after the step."""
        if not step_memory:
            return
        now = own_peak_kib(p.pid) or 0
        if now >= last_peak[0] + 512:
            rises.append((what, last_peak[0], now))
        last_peak[0] = max(last_peak[0], now)

    def note_memory(name):
        """With BENCH_STEP_MEMORY, what the process holds once its resident set stays within 1 MB
        for half a second (work a step leaves to other threads included), at most 20 s on."""
        if not step_memory:
            return
        last, steady, end = own_memory_kib(p.pid), time.perf_counter(), time.perf_counter() + 20
        while last is not None and time.perf_counter() < end:
            time.sleep(0.05)
            now = own_memory_kib(p.pid)
            if now is None:
                break
            if abs(now[0] - last[0]) > 1024:
                last, steady = now, time.perf_counter()
            elif time.perf_counter() - steady >= 0.5:
                last = now
                break
        if last is not None:
            memory.append((name, last[0], last[1]))
            # Among the program's lines, so that the work between two steps is read beside them.
            perf.note("[memory] after %s: resident %d KiB, anonymous %d KiB" % (name, last[0], last[1]))

    note_memory("open")
    status, menu, find, header, palettes, pane, canvas = (f["status"], f["menu"], f["find"], f["header"],
                                                         f["palettes"], f["pages"], f["canvas"])

    def sample(name, t0, t):
        out.setdefault(name, []).append(t)
        spans.setdefault(name, []).append((t0, time.perf_counter()))

    def timed(name, press, done, limit=120, step=0.01):
        """Presses (a function sending the input) and times from it to `done`, one sample of the
        measure. Only its first pass is recorded (BENCH_PROFILE) and followed by the memory
        line (BENCH_STEP_MEMORY)."""
        first = not spans.get(name)
        recorder = profile_start(p.pid, run, name) if first else None
        peak_rose("before %s, pass %d" % (name, len(spans.get(name, [])) + 1))
        t0 = time.perf_counter()
        press()
        t = until(done, limit, step, since=t0)
        sample(name, t0, t)
        peak_rose("%s, pass %d" % (name, len(spans[name])))
        profile_stop(recorder)
        if first:
            note_memory(name)
        elif every_step_memory:
            note_memory("%s, pass %d" % (name, len(spans[name])))
        return t

    def keys(*k):
        return lambda: xdotool("key", "--clearmodifiers", *k)

    def quiet():
        """After a step taken back: the screen as it then stays, so that no step starts while the
        drawing of the one before goes on."""
        settle(time.perf_counter(), None)

    try:
        window = xdrive.main_window(p.pid)
        xdrive.focus(window)

        def visible_windows():
            return set(xdotool("search", "--onlyvisible", "--pid", p.pid).split())

        def menu_time(name):
            """Alt+F; from the press to the File menu being a window on the screen; closed again by
            Escape. The windows shown before the press (palettes among them) are not the menu."""
            xdrive.focus(window)
            shown = visible_windows()
            visible = lambda: visible_windows() - shown
            t = timed(name, keys("alt+f"), visible, 120, 0.001)
            xdotool("key", "--clearmodifiers", "Escape")
            until(lambda: not visible(), 20, 0.01)
            return t

        def menu_open(k):
            """A menu opened by its keys (alt+w, alt+l), waited for as a window on the screen: keys
            sent before it is would go to the document."""
            xdrive.focus(window)
            before = visible_windows()
            xdotool("key", "--clearmodifiers", k)
            until(lambda: visible_windows() - before, 20, 0.002)

        def palette_chosen(title):
            """The Window menu open, `title` highlighted in it."""
            menu_open("alt+w")
            for _ in range(palette_downs(menu, title)):
                xdotool("key", "Down")

        def undone(done, limit=60):
            """Ctrl+Z, untimed, to `done`: an edit of the pass taken back; then the screen still."""
            xdrive.focus(window)
            xdotool("key", "--clearmodifiers", "ctrl+z")
            until(done, limit, 0.01)
            quiet()

        def first_page():
            xdrive.focus(window)
            xdotool("key", "--clearmodifiers", "ctrl+shift+Prior")
            until(lambda: read_json(status)["page"] == 1, 60, 0.02)
            settle(time.perf_counter(), None)

        def one_pass(k):
            """Every step once, in a user's order; the document left as the pass found it."""
            peak_rose("before PageDown held, pass %d" % (k + 1))
            out.setdefault("PageDown held", []).append(held_keys(p.pid))
            peak_rose("PageDown held, pass %d" % (k + 1))
            # The edit: the current page turned; then its undo and redo, each with the menu after it.
            xdrive.focus(window)
            size = read_json(status)["pageSize"]
            timed("rotate", keys("ctrl+alt+Right"),
                  lambda: read_json(status)["pageSize"] != size and menu_item(menu, "undo:").get("enabled"))
            menu_time("first menu after the edit")
            # The turn left nothing to redo; the passes before left edits to undo.
            for name, key, done in (
                    ("undo", "ctrl+z", lambda: menu_item(menu, "redo:").get("enabled")),
                    ("redo", "ctrl+shift+z", lambda: not menu_item(menu, "redo:").get("enabled"))):
                xdrive.focus(window)
                timed(name, keys(key), done)
                menu_time("menu after " + name)
            undone(lambda: menu_item(menu, "redo:").get("enabled") and read_json(status)["pageSize"] == size)
            # Select All with the menu after it, and the selection dropped again.
            xdrive.focus(window)
            timed("select all", keys("ctrl+a"), lambda: menu_item(menu, "x_deselect_all").get("enabled"))
            menu_time("menu after select all")
            xdrive.focus(window)
            xdotool("key", "--clearmodifiers", "ctrl+shift+a")
            until(lambda: not menu_item(menu, "x_deselect_all").get("enabled"), 20, 0.01)
            quiet()
            # The palettes, each chosen in the Window menu by keys; from Return to its window
            # shown, then closed the same way.
            for title, pid in PALETTES:
                palette_chosen(title)
                timed("%s palette shown" % title, keys("Return"), lambda: palette_shown(palettes, pid))
                if title == "Pages":
                    # An edit with the palette open, which lists every page; undone after the menu.
                    xdrive.focus(window)
                    size = read_json(status)["pageSize"]
                    timed("rotate, Pages palette open", keys("ctrl+alt+Right"),
                          lambda: read_json(status)["pageSize"] != size)
                menu_time("menu after the %s palette" % title)
                if title == "Pages":
                    undone(lambda: read_json(status)["pageSize"] == size)
                palette_chosen(title)
                xdotool("key", "Return")
                until(lambda: not palette_shown(palettes, pid), 60, 0.01)
                if k == 0:
                    note_memory("%s palette closed" % title)
                quiet()
            # The pages pane hidden and shown again (Ctrl+Alt+P).
            xdrive.focus(window)
            timed("pages pane hidden", keys("ctrl+alt+p"), lambda: not read_json(pane)["visible"])
            timed("pages pane shown", keys("ctrl+alt+p"), lambda: read_json(pane)["visible"])
            menu_time("menu after the pages pane")
            # Organize (the Layout menu's first item) and back.
            menu_open("alt+l")
            timed("Organize", keys("Return"), lambda: read_json(header)["organize"])
            menu_time("menu in Organize")
            menu_open("alt+l")
            timed("Organize left", keys("Return"), lambda: not read_json(header)["organize"])
            # An edit that draws: the Rectangle tool, then a rectangle dragged by the mouse, on the
            # first page at every size (PageDown held leaves the short book on its last, near-blank
            # page, and the long ones on a full one). First Page by its menu key: back from
            # Organize, Home left the view where PageDown had (the status already reading page 1),
            # and the sizes drew on pages unlike.
            first_page()
            # Chosen unless a window of the run before left it so (the tool is a setting).
            if not header_item(header, "tool_pdf_square").get("checked"):
                xdotool("mousemove", RECTANGLE_BUTTON[0] + 40, RECTANGLE_BUTTON[1] + 40)
                xdotool("mousemove", *RECTANGLE_BUTTON)
                time.sleep(0.2)  # not a press where the pointer arrived: that can read as half a double click
                timed("Rectangle tool chosen", lambda: xdotool("click", "1"),
                      lambda: header_item(header, "tool_pdf_square").get("checked"))
            r = read_json(canvas)
            x0, y0 = r["x"] + r["w"] // 2 - 120, r["y"] + 220
            undo_title = menu_item(menu, "undo:").get("title")
            xdotool("mousemove", x0, y0)
            xdotool("mousedown", "1")
            for step in range(1, 9):
                xdotool("mousemove", x0 + 30 * step, y0 + 20 * step)
            timed("rectangle drawn", lambda: xdotool("mouseup", "1"),
                  lambda: menu_item(menu, "undo:").get("title") != undo_title)
            menu_time("menu after the rectangle")
            xdrive.focus(window)
            xdotool("key", "--clearmodifiers", "Escape")
            undone(lambda: menu_item(menu, "undo:").get("title") == undo_title)
            # Back to the Select tool the window opened with, by its button.
            xdotool("mousemove", SELECT_BUTTON[0] + 40, SELECT_BUTTON[1] + 40)
            xdotool("mousemove", *SELECT_BUTTON)
            time.sleep(0.2)
            xdotool("click", "1")
            until(lambda: not header_item(header, "tool_pdf_square").get("checked"), 20, 0.01)
            quiet()

        def find_once(k):
            """The last page's word found, then a word on every page; the bar closed again."""
            xdrive.focus(window)
            xdotool("key", "--clearmodifiers", "ctrl+f")
            until(lambda: read_json(find)["open"], 20, 0.01)
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "20", WORD)
            timed("find near the end", keys("Return"),
                  lambda: read_json(find)["query"] == WORD and read_json(find)["count"] >= 1, 600, 0.005)
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "20", "trace")
            timed("find's first results", keys("Return"),
                  lambda: read_json(find)["query"] == "trace" and read_json(find)["count"] >= 1, 600, 0.005)
            xdotool("key", "--clearmodifiers", "Escape")
            until(lambda: not read_json(find)["open"], 20, 0.01)
            if k == 0:
                note_memory("find closed")
            quiet()

        def save(k):
            """Save after an edit of its own: the page turned, the next time back."""
            xdrive.focus(window)
            size = read_json(status)["pageSize"]
            xdotool("key", "--clearmodifiers", "ctrl+alt+Left" if k % 2 else "ctrl+alt+Right")
            if until(lambda: read_json(status)["pageSize"] != size and
                     menu_item(menu, "saveDocument:").get("enabled"), 60, 0.01) is None:
                return
            quiet()
            xdrive.focus(window)
            written = os.stat(pdf).st_mtime_ns
            timed("save", keys("ctrl+s"), lambda: not menu_item(menu, "saveDocument:").get("enabled", True) and
                  os.stat(pdf).st_mtime_ns != written, 600, 0.005)
            menu_time("menu after save")

        for k in range(REPEATS):
            if k:
                # As the window opened: the keys to the page's view (the steps before left them
                # elsewhere, and PageDown moved nothing), by a click on its margin; the first page.
                r = read_json(canvas)
                xdotool("mousemove", r["x"] + 30, r["y"] + r["h"] // 2)
                xdotool("click", "1")
                first_page()
            one_pass(k)
            if k == 0:
                out["first pass peak"] = own_peak_kib(p.pid) or 0
            # What each pass left, and the peak so far: a pass that finds the document as the one
            # before did and still ends higher tells memory kept across passes.
            note_memory("pass %d (peak so far %.1f MB)" % (k + 1, (own_peak_kib(p.pid) or 0) / 1024.0))
            if step_memory:
                try:
                    shutil.copyfile("/proc/%d/smaps_rollup" % p.pid, os.path.join(run, "smaps-pass-%d" % (k + 1)))
                except OSError:
                    pass
        # The Finds and the saves after every pass, as a Find read every page and a save wrote the
        # file after the other steps when each was taken once. The peak so far, and the run's peak
        # after the Finds, tell that step.
        out["peak before find"] = own_peak_kib(p.pid) or 0
        # The passes after the first take the steps again: what they left is told apart from the
        # Find's own share.
        if REPEATS > 1:
            note_memory("the other passes")
        for k in range(REPEATS):
            find_once(k)
        for k in range(REPEATS):
            save(k)
            quiet()
    finally:
        out["peak"] = own_peak_kib(p.pid) or 0
        peak_rose("the rest of the run")
        out["memory"] = memory
        out["peak rises"] = rises
        xdrive.stop(p, 30)
    for k in range(REPEATS):
        for how in ("close", "close after an edit", "quit"):
            p, perf2, f = start_velomark(pdf, pages, run)
            try:
                window = xdrive.main_window(p.pid)
                xdrive.focus(window)
                if how == "close after an edit":
                    size = read_json(f["status"])["pageSize"]
                    xdotool("key", "--clearmodifiers", "ctrl+alt+Right")
                    until(lambda: read_json(f["status"])["pageSize"] != size and
                          menu_item(f["menu"], "undo:").get("enabled"), 120)
                    settle(time.perf_counter(), None)
                    xdrive.focus(window)
                    t0 = time.perf_counter()
                    xdotool("key", "--clearmodifiers", "ctrl+w")
                    sample("close question shown", t0, until(lambda: read_json(f["dialog"])["open"], 120, since=t0))
                    # The dump tells of the question as it opens, before its window takes the keys: a Tab
                    # before then is lost, and the Return answers Save. Given the keys as the tests do.
                    question = xdrive.wait_for(lambda: xdrive.visible_window("Velomark", p.pid), 120, step=0.01)
                    if question:
                        xdrive.focus(question, 0)
                    # Don't Save is the button after Save: Tab, then Return, as a user answers.
                    xdotool("key", "Tab")
                    t0 = time.perf_counter()
                    xdotool("key", "Return")
                    sample("closed after Don't Save", t0,
                           until(lambda: read_json(f["status"])["pages"] == 0, 120, since=t0))
                elif how == "close":
                    t0 = time.perf_counter()
                    xdotool("key", "--clearmodifiers", "ctrl+w")
                    sample("close", t0, until(lambda: read_json(f["status"])["pages"] == 0, 120, since=t0))
                else:
                    t0 = time.perf_counter()
                    xdotool("key", "--clearmodifiers", "alt+F4")
                    sample("quit", t0, until(lambda: p.poll() is not None, 120, since=t0))
            finally:
                xdrive.stop(p, 30)
            perf.lines += perf2.lines
    out["fresh find peak"] = fresh_finds(pdf, pages, run, sample, perf.lines)
    perf.lines.sort(key=lambda line: line[0])
    # The program's own timings on the window's thread: the longest during any pass of each
    # step.
    for name, ranges in spans.items():
        out["longest step: " + name] = perf.longest_on_window_thread(ranges)
        out["longest locked step: " + name] = perf.longest_on_window_thread(ranges, either=True)
    # The longest menu state as a menu opens, after a command, and the longest frame: one sample a
    # pass, the longest of the lines that came during a step of that pass or after it, before the
    # next step began (the start of the window before the first step counts with the first pass;
    # the k-th close windows with the k-th pass). With it, the longest over the run and when it
    # came.
    ordered = sorted((t0, t1, name, k) for name, ranges in spans.items() for k, (t0, t1) in enumerate(ranges))
    starts = [r[0] for r in ordered]

    def when(at):
        """The pass a line belongs to and the measure during which it arrived, or the last
        one before it."""
        i = bisect.bisect_right(starts, at) - 1
        if i < 0:
            return 0, "before the first step"
        t0, t1, name, k = ordered[i]
        if at <= t1 + 0.05:
            return k, "during " + name
        return k, "after " + name

    derived = (("menu state (a menu opens)", "menu state as a menu opens, window's thread"),
               ("menu state ", "menu state after a command, window's thread"),
               ("FRAME ", "longest frame, window's thread"))
    longest_of = {measure: {} for _, measure in derived}
    for at, line in perf.lines:
        if not line.startswith("[perf]"):
            continue
        for name, measure in derived:
            if line[20:].startswith(name):
                ms = float(line.split()[1])
                k, where = when(at)
                if ms > longest_of[measure].get(k, -1.0):
                    longest_of[measure][k] = ms
                best = out.get("longest step: " + measure)
                if best is None or ms > best[0]:
                    out["longest step: " + measure] = (ms, name.strip() + ", " + where)
                break  # "menu state (a menu opens)" begins as "menu state " does
    for _, measure in derived:
        out[measure] = [ms / 1000 for _, ms in sorted(longest_of[measure].items())]
    return out


measures = ["first page", "PageDown held", "rotate", "first menu after the edit", "undo", "menu after undo", "redo",
            "menu after redo", "select all", "menu after select all"]
for title, _ in PALETTES:
    measures += ["%s palette shown" % title] + (["rotate, Pages palette open"] if title == "Pages" else []) + \
        ["menu after the %s palette" % title]
measures += ["pages pane hidden", "pages pane shown", "menu after the pages pane", "Organize", "menu in Organize",
             "Organize left", "Rectangle tool chosen", "rectangle drawn", "menu after the rectangle",
             "find near the end", "find's first results", "save", "menu after save", "close", "close question shown",
             "closed after Don't Save", "quit", "find from a fresh open", "menu state as a menu opens, window's thread",
             "menu state after a command, window's thread", "longest frame, window's thread"]
if FIRST_PAGE_ONLY:
    measures = ["first page"]
if FRESH_FIND_ONLY:
    measures = ["find from a fresh open"]
fresh_peaks = {n: 0 for n in sizes}
text_ms = {n: [] for n in sizes}
ours = {n: {m: [] for m in measures} for n in sizes}
longest = {n: {m: [] for m in measures} for n in sizes}
locked = {n: {m: [] for m in measures} for n in sizes}
peaks = {n: 0 for n in sizes}
run_peaks = {n: 0 for n in sizes}
step_memories = {n: [] for n in sizes}
peak_rises = {n: [] for n in sizes}
peaks_before_find = {n: 0 for n in sizes}
theirs = {n: {"first page": [], "PageDown held": []} for n in sizes}
their_peaks = {n: 0 for n in sizes}
peaks_before_find = {n: 0 for n in sizes}
for n in sizes:
    pdf = book(n)
    for k in range(repeat):
        got = velomark_run(pdf, n, os.path.join(scratch, "run-%d-%d" % (n, k)))
        for m in measures:
            ours[n][m] += [t for t in got.get(m) or [] if t is not None]
            if got.get("longest step: " + m):
                longest[n][m].append(got["longest step: " + m])
            if got.get("longest locked step: " + m):
                locked[n][m].append(got["longest locked step: " + m])
        peaks[n] = max(peaks[n], got["peak"])
        run_peaks[n] = max(run_peaks[n], got.get("first pass peak", 0))
        if k == 0:
            step_memories[n] = got.get("memory", [])
            peak_rises[n] = got.get("peak rises", [])
        peaks_before_find[n] = max(peaks_before_find[n], got.get("peak before find", 0))
        fresh_peaks[n] = max(fresh_peaks[n], got.get("fresh find peak", 0))
        if not FIRST_PAGE_ONLY and shutil.which("pdftotext"):
            text_ms[n].append(pdftotext_ms(pdf, os.path.join(scratch, "run-%d-%d" % (n, k))))
        if mupdf_too and not FRESH_FIND_ONLY:
            shown, held, peak = mupdf_run(pdf, os.path.join(scratch, "mupdf-%d-%d" % (n, k)))
            if shown is not None:
                theirs[n]["first page"].append(shown / 1000)
            theirs[n]["PageDown held"] += [t for t in held or [] if t is not None]
            their_peaks[n] = max(their_peaks[n], peak or 0)
    os.remove(pdf)

base = sizes[0]
flagged = []
for m in measures:
    for n in sizes:
        line = Measure()
        for t in ours[n][m]:
            line.add(t, peaks[n])
        ratio = None
        if ours[n][m] and ours[base][m]:
            ref = statistics.median(ours[base][m])
            ratio = statistics.median(ours[n][m]) / ref if ref else 1.0
            line.ratios = [ratio]
        text = line.line("%s, %d pages" % (m, n), "%d pages" % base)
        step = max(longest[n][m]) if longest[n][m] else None
        if step:
            text += "; window's thread: longest %s %.1f ms" % (step[1], step[0])
        if locked[n][m]:
            held = max(locked[n][m])
            text += "; document lock held (any thread): longest %s %.1f ms" % (held[1], held[0])
        print(text, flush=True)
        if n != base and ((ratio is not None and ratio > 1.5) or
                          (step and step[0] > 16)):
            flagged.append(text)
        if m in theirs[n] and theirs[n][m] and ours[n][m]:
            peer = Measure()
            for t in ours[n][m]:
                peer.add(t, peaks[n])
            ref = statistics.median(theirs[n][m])
            peer.ratios = [statistics.median(ours[n][m]) / ref if ref else 1.0]
            print(peer.line("%s, %d pages" % (m, n), "mupdf (peak %.1f MB)" % (their_peaks[n] / 1024.0)))
        if m == "find from a fresh open" and ours[n][m]:
            print("find from a fresh open, %d pages: window's peak %.1f MB%s" % (
                n, fresh_peaks[n] / 1024.0,
                "; pdftotext of the whole book %.0f ms" % statistics.median(text_ms[n]) if text_ms[n] else ""))
print("over 1.5x the %d-page figure, or a step over 16 ms on the window's thread:" % base)
for text in flagged:
    print("  " + text)
for n in sizes:
    before = 0
    for name, resident, anonymous in step_memories[n]:
        print("memory after %s, %d pages: resident %.1f MB, anonymous %.1f MB, %+.1f MB since the step before" % (
            name, n, resident / 1024.0, anonymous / 1024.0, (resident - before) / 1024.0))
        before = resident
for n in sizes:
    for what, before, after in peak_rises[n]:
        print("peak rose during %s, %d pages: %.1f to %.1f MB, %+.1f MB" % (
            what, n, before / 1024.0, after / 1024.0, (after - before) / 1024.0))
for n in sizes:
    if FRESH_FIND_ONLY:
        continue
    if FIRST_PAGE_ONLY:
        print("peak memory to the first page, %d pages: %.1f MB, mupdf %.1f MB" % (
            n, peaks[n] / 1024.0, their_peaks[n] / 1024.0))
        continue
    print("peak memory, %d pages: %.1f MB, mupdf %.1f MB, %+.1f MB; before the Find: %.1f MB, %+.1f MB" % (
        n, peaks[n] / 1024.0, their_peaks[n] / 1024.0, (peaks[n] - their_peaks[n]) / 1024.0,
        peaks_before_find[n] / 1024.0, (peaks_before_find[n] - their_peaks[n]) / 1024.0))
if not FIRST_PAGE_ONLY and not FRESH_FIND_ONLY:
    for n in sizes:
        print("peak memory after the first pass (the steps once, before the Find), %d pages: %.1f MB" % (
            n, run_peaks[n] / 1024.0))
xdrive.stop(manager, 5)
if os.environ.get("BENCH_KEEP", "0") != "0":
    print("runs kept in %s (the program's [perf] lines in run-*/perf.log)" % scratch)
else:
    shutil.rmtree(scratch, ignore_errors=True)
PY
