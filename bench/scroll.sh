#!/bin/sh
# Scrolling a book: velomark beside Debian's mupdf in one run, under a virtual X server, on the book
# of 300 pages or more that bench/window.sh joins from the pdfjs corpus (`qpdf --empty --pages`).
# Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/scroll.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_REPEAT (runs per program; default 3), BENCH_BOOK (a book joined before),
# BENCH_CPUS (processors both programs are pinned to, taskset's list), BENCH_GRAB (socket: read
# the screen through the X socket, as before).
#
# velomark runs twice in each round: as it starts (its pages pane shown, which follows the current
# page after a pause of its own) and with the pane hidden, a bare viewer as mupdf is. Each run
# starts the program on the book and waits until the screen shows the first page and has stood
# still for a second. Then, with real X input (xdotool, through XTest, to the program's
# window, given the input focus):
# - "next page's picture": PageDown pressed alone, ten times, each once the screen has stood still
#   again; the measure is the time from the press to the first read of the screen as it then
#   stays (a blank page or a picture still coming does not count as shown);
# - "40 PageDown held": PageDown pressed 40 times, 25 a second as a held key repeats; the measure is
#   the time from the last press (the end of xdotool) to the first read of the screen as it then
#   stays (0 when it stood still before);
# - "40 PageUp at once": PageUp pressed 40 times as fast as xdotool sends them, back from where the
#   held key stopped; measured as the held key is, and with the time, from the first press to the
#   settled screen, that the screen showed no page (a blank page, or none): each read without a
#   page counts until the next read.
# The screen is read every 5 ms, over shared memory (MIT-SHM) so that the poller and Xvfb load
# the machine little (see bench/window.sh), else through the X socket; it "stays" when it has not
# changed for QUIET seconds (1.0). The runs of the programs alternate, so a busy machine slows
# both alike; a ratio is the median of ours over the median of mupdf's. The peak is the largest
# resident set of the process itself (VmHWM, read before it is ended: wait4's would count the
# poller's own peak, which a process started by vfork is charged).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
corpus="$here/../shared/corpus/pdfjs"
if [ ! -x "$velomark" ]; then echo "no $velomark (build velomark)" >&2; exit 1; fi
if [ -z "${BENCH_BOOK:-}" ] && [ ! -d "$corpus" ]; then echo "no corpus at $corpus" >&2; exit 1; fi
for tool in xvfb-run mupdf qpdf xdotool; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$corpus" "$here" <<'PY'
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

velomark, corpus, root = sys.argv[1], sys.argv[2], sys.argv[3]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
from benchlib import BenchScreen, Measure, join_book, own_peak_kib, pinned, qpdf_page_count, shows_a_page  # noqa: E402

QUIET = 1.0
SINGLE = 10
HELD = 40
screen = BenchScreen(1600, 1000)
print("the screen read over %s" % screen.how, file=sys.stderr)
scratch = tempfile.mkdtemp(prefix="velo-bench-scroll-")


def grab():
    return screen.grab()


def fresh_env(settings=None):
    """Empty settings (or only these), data and runtime folders, as bench/window.sh starts the
    programs."""
    run = tempfile.mkdtemp(dir=scratch)
    os.chmod(run, 0o700)
    if settings:
        os.makedirs(run + "/config/velomark")
        with open(run + "/config/velomark/settings.json", "w") as f:
            json.dump({"version": 1, "values": settings}, f)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": run + "/config", "XDG_DATA_HOME": run + "/data", "XDG_RUNTIME_DIR": run,
                "XDG_DOCUMENTS_DIR": run + "/Documents", "VELO_NO_SINGLE_INSTANCE": "1"})
    return env


def settle(since, before=None, limit=60):
    """Seconds from `since` to the first read of the screen as it then stays for QUIET seconds, and
    that read; with `before`, a read equal to it is not a change (nothing happened yet)."""
    last, changed_at = grab(), time.perf_counter()
    moved = before is None or last != before
    while time.perf_counter() < since + limit:
        time.sleep(0.005)
        data = grab()
        now = time.perf_counter()
        if data != last:
            last, changed_at, moved = data, now, moved or data != before
        elif moved and now - changed_at >= QUIET:
            return changed_at - since, last
    return None, last


def settle_showing(proc, before):
    """While `proc` (xdotool) sends its keys and until the screen stays for QUIET seconds: seconds
    from the end of `proc` to the first read of the screen as it then stays, and the seconds the
    screen showed no page meanwhile."""
    started = time.perf_counter()
    last, changed_at, moved, blank = before, started, False, 0.0
    last_at, last_shows, sent = started, True, None
    while time.perf_counter() < started + 60:
        data = grab()
        now = time.perf_counter()
        if not last_shows:
            blank += now - last_at
        if data != last:
            last, changed_at, moved = data, now, True
            last_shows = shows_a_page(data)
        last_at = now
        if sent is None and proc.poll() is not None:
            sent = now
        if sent is not None and now - changed_at >= QUIET:
            return (max(0.0, changed_at - sent) if moved else 0.0), blank
        time.sleep(0.005)
    return None, blank


def focus(pid, title):
    """The input focus on the program's largest window (found by process, else by title): mupdf's
    window takes each page's size, so the window under a fixed pointer is not always its own."""
    def windows(*how):
        r = subprocess.run(["xdotool", "search", "--onlyvisible"] + list(how), capture_output=True, text=True)
        return r.stdout.split()
    found = windows("--pid", str(pid)) or windows("--name", title)
    best, area = None, -1
    for w in found:
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], capture_output=True, text=True).stdout
        v = dict(line.split("=", 1) for line in g.splitlines() if "=" in line)
        a = int(v.get("WIDTH", 0)) * int(v.get("HEIGHT", 0))
        if a > area:
            best, area = w, a
    if best:
        subprocess.run(["xdotool", "windowfocus", "--sync", best], check=False, capture_output=True, timeout=10)


def run(cmd, settings, single, held, back, blank):
    """One run of the program: its first page settled, the single presses, the held key, the
    PageUp burst."""
    p = subprocess.Popen(pinned(cmd), env=fresh_env(settings), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start = time.perf_counter()
        while time.perf_counter() < start + 60 and not shows_a_page(grab()):
            time.sleep(0.005)
        _, screen = settle(time.perf_counter())
        focus(p.pid, os.path.basename(cmd[-1]))
        for _ in range(SINGLE):
            t0 = time.perf_counter()
            subprocess.run(["xdotool", "key", "Next"], check=False)
            t, screen = settle(t0, screen)
            if t is not None:
                single.append(t)
        t0 = time.perf_counter()
        subprocess.run(["xdotool", "key", "--delay", "20", "--repeat", str(HELD), "--repeat-delay", "20", "Next"],
                       check=False)
        sent = time.perf_counter() - t0
        t, screen = settle(t0, screen)
        if t is not None:
            held.append(max(0.0, t - sent))
        burst = subprocess.Popen(["xdotool", "key", "--delay", "0", "--repeat", str(HELD), "--repeat-delay", "0", "Prior"])
        t, dark = settle_showing(burst, screen)
        burst.wait()
        if t is not None:
            back.append(t)
            blank.append(dark)
    finally:
        peak = own_peak_kib(p.pid)
        p.send_signal(signal.SIGTERM)
        try:
            _, _, usage = os.wait4(p.pid, 0)
        finally:
            p.returncode = 0
    return peak if peak is not None else usage.ru_maxrss


book = join_book(corpus, scratch)
pages = qpdf_page_count(book)
# velomark as it starts (its pages pane shown) and as a bare viewer like mupdf (the pane hidden:
# the pane follows the current page after a pause of its own).
programs = [("mupdf", ["mupdf", book], None), ("velomark", [velomark, book], None),
            ("velomark, no pane", [velomark, book], {"velo_pages_sidebar_visible": "0"})]
singles = {name: Measure() for name, _, _ in programs}
helds = {name: Measure() for name, _, _ in programs}
backs = {name: Measure() for name, _, _ in programs}
blanks = {name: Measure() for name, _, _ in programs}
for _ in range(repeat):
    for name, cmd, settings in programs:
        single, held, back, blank = [], [], [], []
        kib = run(cmd, settings, single, held, back, blank)
        for t in single:
            singles[name].add(t, kib)
        for t in held:
            helds[name].add(t, kib)
        for t in back:
            backs[name].add(t, kib)
        for t in blank:
            blanks[name].add(t, kib)
for measures in (singles, helds, backs, blanks):
    for name in ("velomark", "velomark, no pane"):
        if measures[name].times and measures["mupdf"].times:
            ours, theirs = statistics.median(measures[name].times), statistics.median(measures["mupdf"].times)
            # No page missing on either side is a tie; none missing at mupdf's alone, an infinite ratio.
            measures[name].ratios = [ours / theirs if theirs else (1.0 if not ours else float("inf"))]
what = "book of %d pages" % pages
for name, label in (("velomark", "scroll"), ("velomark, no pane", "scroll, pages pane hidden"), ("mupdf", "mupdf")):
    print(singles[name].line("%s, PageDown to the next page's picture (%s)" % (label, what), "mupdf"))
for name, label in (("velomark", "scroll"), ("velomark, no pane", "scroll, pages pane hidden"), ("mupdf", "mupdf")):
    print(helds[name].line("%s, %d PageDown held, last press to the settled screen (%s)" % (label, HELD, what), "mupdf"))
for name, label in (("velomark", "scroll"), ("velomark, no pane", "scroll, pages pane hidden"), ("mupdf", "mupdf")):
    print(backs[name].line("%s, %d PageUp at once, last press to the settled screen (%s)" % (label, HELD, what), "mupdf"))
for name, label in (("velomark", "scroll"), ("velomark, no pane", "scroll, pages pane hidden"), ("mupdf", "mupdf")):
    print(blanks[name].line("%s, %d PageUp at once, time the screen showed no page (%s)" % (label, HELD, what), "mupdf"))
shutil.rmtree(scratch, ignore_errors=True)
PY
