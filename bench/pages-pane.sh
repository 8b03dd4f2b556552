#!/bin/sh
# The pages pane: the time from velomark's first frame of a document to every thumbnail of the
# rows the pane shows being ready (VELO_PAGES_DUMP's "thumbs_visible" at its last rise), at the
# medium size, on the ten largest files of the corpus's pdfjs folder, beside `pdftoppm -scale-to
# 117` of the same pages in one process. The start is left out: the document is opened by the
# scripted run (VELO_OPEN_DOC), which then writes the canvas snapshot (VELO_CANVAS_SHOT), the
# page drawn as the first frame shows it; the time runs from that file's writing (its
# modification time). The program runs under xvfb-run; its peak is its own resident peak. Not a
# test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/pages-pane.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_REPEAT (runs per file; default 3), BENCH_FILES (how many of the largest
# files; default 10), BENCH_CORPUS (default ../shared/corpus/pdfjs beside the source tree).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
corpus=${BENCH_CORPUS:-"$here/../shared/corpus/pdfjs"}
if [ ! -x "$velomark" ]; then echo "no $velomark (build velomark)" >&2; exit 1; fi
if [ ! -d "$corpus" ]; then echo "no corpus at $corpus" >&2; exit 1; fi
for tool in pdftoppm pdfinfo xvfb-run; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s '-screen 0 1400x1000x24' /usr/bin/python3 - "$velomark" "$corpus" "$here" <<'PY'
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

velomark, corpus, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import pinned, run_once  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
count = max(1, int(os.environ.get("BENCH_FILES", "10")))
files = sorted((os.path.join(corpus, f) for f in os.listdir(corpus) if f.lower().endswith(".pdf")),
               key=lambda p: os.path.getsize(p), reverse=True)[:count]
scratch = tempfile.mkdtemp(prefix="bench-pages-pane-")
os.makedirs(os.path.join(scratch, "config", "velomark"), exist_ok=True)
os.chmod(scratch, 0o700)
with open(os.path.join(scratch, "config", "velomark", "settings.json"), "w") as f:
    json.dump({"version": 1, "values": {"velo_window_placement": "0,0,1300,900,0", "velo_pages_thumb_size": "medium"}}, f)
dump = os.path.join(scratch, "pages.json")
shot = os.path.join(scratch, "first-frame.png")
QUIET = 1.5


def shown():
    """The dump's rows and ready thumbnails among them; None before the pane lists a page."""
    try:
        with open(dump) as f:
            d = json.load(f)
    except (OSError, ValueError):
        return None
    n = d.get("rows_visible", 0)
    return (n, d.get("thumbs_visible", 0)) if n > 0 and d.get("pages", 0) > 0 else None


def open_to_ready(pdf, seconds=60):
    """Seconds from the first frame to the visible thumbnails, their rows and the program's peak KiB."""
    for f in (dump, shot):
        if os.path.exists(f):
            os.remove(f)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_RUNTIME_DIR=scratch, VELO_PAGES_DUMP=dump, VELO_NO_SINGLE_INSTANCE="1", VELO_NO_SPLASH="1",
               VELO_QUIT_AFTER_MS=str(seconds * 1000 + 5000), VELO_OPEN_DOC=pdf, VELO_CANVAS_SHOT=shot)
    start = time.time()
    p = subprocess.Popen(pinned([velomark]), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The snapshot counts a row beyond the last one the strip draws (and asks a thumbnail for):
    # done when every counted row is ready, or when the count of ready ones has stood still for
    # QUIET seconds, timed at its last rise.
    rows, elapsed, ready, risen = None, None, 0, None
    while time.time() - start < seconds:
        now = time.time()
        s = shown()
        if s:
            rows = s[0]
            if s[1] > ready:
                ready, risen = s[1], now
            if ready >= rows or (ready > 0 and now - risen > QUIET):
                try:
                    elapsed = max(0.0, risen - os.stat(shot).st_mtime)
                except OSError:
                    elapsed = None  # no first frame written: no measure
                break
        if p.poll() is not None:
            break
        time.sleep(0.005)
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(p.pid, 0)
    p.returncode = 0
    return elapsed, ready, usage.ru_maxrss


for pdf in files:
    name = os.path.basename(pdf)
    ours, peers, peak, rows = [], [], 0, None
    for _ in range(repeat):
        t, n, rss = open_to_ready(pdf)
        if t is None:
            continue
        rows = n
        ours.append(t)
        peak = max(peak, rss)
        out = os.path.join(scratch, "peer")
        pt, _, ok = run_once(["pdftoppm", "-scale-to", "117", "-f", "1", "-l", str(n), "-png", pdf, out])
        for f in os.listdir(scratch):
            if f.startswith("peer"):
                os.remove(os.path.join(scratch, f))
        if ok:
            peers.append(pt)
    if not ours:
        print("pages pane, first frame to visible thumbnails, %s: no runs (the pane never showed them)" % name)
        continue
    mine = statistics.median(ours) * 1000
    theirs = statistics.median(peers) * 1000 if peers else 0
    ratio = "%.2fx pdftoppm -scale-to 117" % (mine / theirs) if theirs else "-x pdftoppm -scale-to 117 (it cannot open the file)"
    print("pages pane, first frame to visible thumbnails, %s (%d thumbnails): median %.0f ms, %s, peak %.1f MB"
          % (name, rows, mine, ratio, peak / 1024.0))
shutil.rmtree(scratch, ignore_errors=True)
PY
