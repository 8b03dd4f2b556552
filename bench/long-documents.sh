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
#   find near the end         Ctrl+F, the last page's word, Return; from Return to the find dump
#                             holding the hit
#   save                      Ctrl+S; from the press to Save being disabled again (the menu dump)
#                             and the file rewritten
#
# and the process's peak resident memory (VmHWM) beside mupdf's; from the program's own timings
# (LUMO_PERF_STDOUT) the longest menu state as a menu opens, after a command, and the longest frame,
# all on the window's thread. Not a test: it prints one line
# per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
# with the ratio to the 14-page figure, and for the first page and PageDown a second line with
# the ratio to mupdf. The goal: every figure within 1.5x of the 14-page one, the menu within a
# frame, the peak on 20,000 pages within mupdf's + 200 MB.
#
#   bench/long-documents.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_SIZES (page counts; default "14 352 1408 20000"), BENCH_REPEAT (runs per size;
# default 1), BENCH_CPUS (taskset's list the programs run on).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
source="$here/../shared/corpus/pdfjs/tracemonkey.pdf"
if [ ! -f "$source" ]; then echo "no tracemonkey.pdf at $source" >&2; exit 1; fi
for tool in xvfb-run xdotool qpdf mupdf openbox; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$source" "$here" <<'PY'
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

velomark, source, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import BenchScreen, Measure, first_painted_page, own_peak_kib, pinned, write_one_page_pdf  # noqa: E402
import xdrive  # noqa: E402
from xdrive import read_json, xdotool  # noqa: E402

sizes = [int(s) for s in os.environ.get("BENCH_SIZES", "14 352 1408 20000").split()]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "1")))
WORD = "Quixotically"
QUIET, HELD = 1.0, 40
screen = BenchScreen(1600, 1000)
scratch = tempfile.mkdtemp(prefix="velo-bench-long-")
rc = os.path.join(scratch, "openbox-rc.xml")
with open(rc, "w") as f:
    # Openbox binds Ctrl+Alt+arrows to its desktops: these settings bind no key.
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>\n')
manager = subprocess.Popen(["openbox", "--config-file", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1.0)
last_page = os.path.join(scratch, "last.pdf")
write_one_page_pdf(last_page, b"BT /F1 24 Tf 72 700 Td (" + WORD.encode() + b" ends the book) Tj ET",
                   b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")


def book(pages):
    """tracemonkey's pages repeated to `pages` - 1 pages, then the page of the word."""
    out = os.path.join(scratch, "book-%d.pdf" % pages)
    copies, rest = divmod(pages - 1, 14)
    args = []
    for _ in range(copies):
        args += [source, "1-z"]
    if rest:
        args += [source, "1-%d" % rest]
    subprocess.run(["qpdf", "--empty", "--pages"] + args + [last_page, "--", out], check=False,
                   stderr=subprocess.DEVNULL)
    return out


def fresh_env(run, extra):
    os.makedirs(run, exist_ok=True)
    os.chmod(run, 0o700)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": run + "/config", "XDG_DATA_HOME": run + "/data", "XDG_RUNTIME_DIR": run,
                "XDG_DOCUMENTS_DIR": run + "/Documents", "VELO_NO_SINGLE_INSTANCE": "1"})
    env.update(extra)
    return env


def settle(since, before, limit=120):
    """Seconds from `since` to the first read of the screen as it then stays for QUIET seconds."""
    last, changed_at, moved = screen.grab(), time.perf_counter(), False
    moved = last != before
    while time.perf_counter() < since + limit:
        time.sleep(0.005)
        data = screen.grab()
        now = time.perf_counter()
        if data != last:
            last, changed_at, moved = data, now, True
        elif moved and now - changed_at >= QUIET:
            return changed_at - since, last
    return None, last


def until(predicate, limit=600, step=0.002, since=None):
    """Seconds from `since` (or the call) to the predicate's first true answer; None past `limit`."""
    start = time.perf_counter() if since is None else since
    while time.perf_counter() < start + limit:
        try:
            if predicate():
                return time.perf_counter() - start
        except (KeyError, IndexError, TypeError):
            pass
        time.sleep(step)
    return None


def menu_item(menu, selector):
    for item in read_json(menu) or []:
        if item.get("selector") == selector:
            return item
    return {}


def held_keys(pid):
    xdrive.focus(xdrive.main_window(pid))
    before = screen.grab()
    t0 = time.perf_counter()
    subprocess.run(["xdotool", "key", "--delay", "20", "--repeat", str(HELD), "--repeat-delay", "20", "Next"],
                   check=False)
    sent = time.perf_counter() - t0
    t, _ = settle(t0, before)
    return None if t is None else max(0.0, t - sent)


def mupdf_run(pdf, run):
    """mupdf's start to the first page and its held PageDown; its peak."""
    shown, _ = first_painted_page(pinned(["mupdf", pdf]), fresh_env(run, {}), screen)
    p = subprocess.Popen(pinned(["mupdf", pdf]), env=fresh_env(run, {}), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        settle(time.perf_counter(), None)
        held = held_keys(p.pid)
    finally:
        peak = own_peak_kib(p.pid)
        xdrive.stop(p)
    return shown, held, peak


def velomark_run(pdf, pages, run):
    status, menu, find = run + "/status.json", run + "/menu.json", run + "/find.json"
    rect = run + "/canvas.json"
    env = fresh_env(run, {"VELO_STATUS_DUMP": status, "VELO_MENU_DUMP": menu, "VELO_FIND_DUMP": find,
                          "VELO_CANVAS_RECT": rect, "VELO_ZOOM": "100"})
    trace = run + "/perf.log"
    shown, _ = first_painted_page(pinned([velomark, pdf]), env, screen)
    for f in (status, menu, find, rect):
        if os.path.exists(f):
            os.remove(f)
    out = {"first page": shown / 1000 if shown is not None else None}
    p = subprocess.Popen(pinned([velomark, pdf]), env=dict(env, LUMO_PERF_STDOUT="1"), stdout=subprocess.DEVNULL,
                         stderr=open(trace, "w"))
    try:
        until(lambda: read_json(status)["pages"] == pages and read_json(status)["page"] == 1, 120, 0.02)
        settle(time.perf_counter(), None)
        out["PageDown held"] = held_keys(p.pid)
        window = xdrive.main_window(p.pid)
        xdrive.focus(window)
        # The edit: the current page turned.
        size = read_json(status)["pageSize"]
        t0 = time.perf_counter()
        xdotool("key", "--clearmodifiers", "ctrl+alt+Right")
        out["rotate"] = until(lambda: read_json(status)["pageSize"] != size and menu_item(menu, "undo:").get("enabled"),
                              120, since=t0)
        shown_windows = set(xdotool("search", "--onlyvisible", "--pid", p.pid, "").split())

        def menu_time():
            t0 = time.perf_counter()
            xdotool("key", "--clearmodifiers", "alt+f")
            t = until(lambda: set(xdotool("search", "--onlyvisible", "--pid", p.pid, "").split()) - shown_windows,
                      120, 0.001, since=t0)
            xdotool("key", "--clearmodifiers", "Escape")
            until(lambda: not (set(xdotool("search", "--onlyvisible", "--pid", p.pid, "").split()) - shown_windows),
                  20, 0.01)
            return t

        out["first menu after the edit"] = menu_time()
        # Undo and redo of the turn, Select All, each with the menu after it.
        for name, keys, done in (
                ("undo", "ctrl+z", lambda: not menu_item(menu, "undo:").get("enabled")),
                ("redo", "ctrl+shift+z", lambda: menu_item(menu, "undo:").get("enabled")),
                ("select all", "ctrl+a", lambda: menu_item(menu, "x_deselect_all").get("enabled"))):
            xdrive.focus(window)
            t0 = time.perf_counter()
            xdotool("key", "--clearmodifiers", keys)
            out[name] = until(done, 120, since=t0)
            out["menu after " + name] = menu_time()
        # Find the last page's word.
        xdotool("key", "--clearmodifiers", "ctrl+f")
        until(lambda: read_json(find)["open"], 20, 0.01)
        xdotool("type", "--delay", "20", WORD)
        t0 = time.perf_counter()
        xdotool("key", "--clearmodifiers", "Return")
        t = until(lambda: read_json(find)["count"] >= 1, 600, 0.005, since=t0)
        out["find near the end"] = t
        xdotool("key", "--clearmodifiers", "Escape")
        time.sleep(0.3)
        xdrive.focus(window)
        until(lambda: menu_item(menu, "saveDocument:").get("enabled"), 20, 0.01)
        written = os.stat(pdf).st_mtime_ns
        t0 = time.perf_counter()
        xdotool("key", "--clearmodifiers", "ctrl+s")
        t = until(lambda: not menu_item(menu, "saveDocument:").get("enabled", True) and
                  os.stat(pdf).st_mtime_ns != written, 600, 0.005, since=t0)
        out["save"] = t
    finally:
        out["peak"] = own_peak_kib(p.pid) or 0
        xdrive.stop(p, 30)
    # The program's own timings of the steps on the window's thread, the longest of each.
    for line in xdrive.read_text(trace).splitlines():
        for name, measure in (("menu state (a menu opens)", "menu state as a menu opens, window's thread"),
                              ("menu state ", "menu state after a command, window's thread"),
                              ("FRAME ", "longest frame, window's thread")):
            if line.startswith("[perf]") and line[20:].startswith(name):
                ms = float(line.split()[1])
                out[measure] = max(out.get(measure) or 0, ms / 1000)
    return out


measures = ["first page", "PageDown held", "rotate", "first menu after the edit", "undo", "menu after undo", "redo",
            "menu after redo", "select all", "menu after select all", "find near the end", "save",
            "menu state as a menu opens, window's thread", "menu state after a command, window's thread",
            "longest frame, window's thread"]
ours = {n: {m: [] for m in measures} for n in sizes}
peaks = {n: 0 for n in sizes}
theirs = {n: {"first page": [], "PageDown held": []} for n in sizes}
their_peaks = {n: 0 for n in sizes}
for n in sizes:
    pdf = book(n)
    for k in range(repeat):
        got = velomark_run(pdf, n, os.path.join(scratch, "run-%d-%d" % (n, k)))
        for m in measures:
            if got.get(m) is not None:
                ours[n][m].append(got[m])
        peaks[n] = max(peaks[n], got["peak"])
        shown, held, peak = mupdf_run(pdf, os.path.join(scratch, "mupdf-%d-%d" % (n, k)))
        if shown is not None:
            theirs[n]["first page"].append(shown / 1000)
        if held is not None:
            theirs[n]["PageDown held"].append(held)
        their_peaks[n] = max(their_peaks[n], peak or 0)
    os.remove(pdf)

base = sizes[0]
for m in measures:
    for n in sizes:
        line = Measure()
        for t in ours[n][m]:
            line.add(t, peaks[n])
        if ours[n][m] and ours[base][m]:
            ref = statistics.median(ours[base][m])
            line.ratios = [statistics.median(ours[n][m]) / ref if ref else 1.0]
        print(line.line("%s, %d pages" % (m, n), "%d pages" % base))
        if m in theirs[n] and theirs[n][m] and ours[n][m]:
            peer = Measure()
            for t in ours[n][m]:
                peer.add(t, peaks[n])
            ref = statistics.median(theirs[n][m])
            peer.ratios = [statistics.median(ours[n][m]) / ref if ref else 1.0]
            print(peer.line("%s, %d pages" % (m, n), "mupdf (peak %.1f MB)" % (their_peaks[n] / 1024.0)))
for n in sizes:
    print("peak memory, %d pages: %.1f MB, mupdf %.1f MB, %+.1f MB" % (
        n, peaks[n] / 1024.0, their_peaks[n] / 1024.0, (peaks[n] - their_peaks[n]) / 1024.0))
xdrive.stop(manager, 5)
shutil.rmtree(scratch, ignore_errors=True)
PY
