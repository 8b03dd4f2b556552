#!/bin/sh
# The welcome card's recent files: from the card being shown (VELO_ABOUT at start) to the sixth
# first-page preview in its rows, under a virtual X server, beside `pdftoppm -scale-to 128 -l 1`
# of the same six files one after another (the work of drawing each first page once at that
# size). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/welcome.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_REPEAT (runs; default 5). The six files are the three sample documents and
# three real-world PDFs of the corpus (../shared/corpus/pdfjs), or the samples twice without it.
#
# Both moments are read from VELO_WELCOME_DUMP, which the program replaces atomically after each
# change it shows, each version a new file: the modification time of the first version that reads
# "shown", and of the first in which six rows carry a preview (the file is watched without pause,
# so that no version goes unseen; the kernel stamps files to a few milliseconds). The peak is velomark's largest resident set (wait4)
# once the run has ended (VELO_QUIT_AFTER_MS). Each run gets empty settings, data and runtime
# folders but the six remembered files.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (scripts/setup.sh)" >&2; exit 1; }
command -v pdftoppm > /dev/null || { echo "pdftoppm is not installed (scripts/setup.sh)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" /usr/bin/python3 - "$velomark" "$here" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time

velomark, root = sys.argv[1], sys.argv[2]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

corpus = os.path.join(root, "..", "shared", "corpus", "pdfjs")
samples = [os.path.join(root, "assets", "sample", n) for n in ("SampleDocument.pdf", "TrailSignage.pdf", "VisitorGuide.pdf")]
real = [os.path.abspath(os.path.join(corpus, n)) for n in ("tracemonkey.pdf", "sizes.pdf", "issue7872.pdf")]
files = samples + ([f for f in real if os.path.isfile(f)] if all(os.path.isfile(f) for f in real) else samples)
velotool = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(velomark))), "tools", "velotool", "velotool")


def one_run():
    scratch = tempfile.mkdtemp(prefix="velo-bench-welcome-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_RUNTIME_DIR=scratch, VELO_ABOUT="1", VELO_QUIT_AFTER_MS="8000", VELO_NO_SINGLE_INSTANCE="1",
               VELO_WELCOME_DUMP=os.path.join(scratch, "welcome.json"))
    os.chmod(scratch, 0o700)
    for i, f in enumerate(files):
        subprocess.run([velotool, "settings", "set", "VELORecent%d" % i, f], env=env, check=True,
                       stdout=subprocess.DEVNULL)
    dump = env["VELO_WELCOME_DUMP"]
    p = subprocess.Popen([velomark], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = landed = None
    last = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and landed is None:
        time.sleep(0.0002)
        try:
            st = os.stat(dump)
        except OSError:
            continue
        if (st.st_ino, st.st_mtime_ns) == last:
            continue
        last = (st.st_ino, st.st_mtime_ns)
        try:
            with open(dump) as f:
                d = json.load(f)
        except (OSError, ValueError):
            continue
        if d.get("shown") and shown is None:
            shown = st.st_mtime_ns
        if shown is not None and sum(1 for r in d.get("recent", []) if r.get("preview")) >= 6:
            landed = st.st_mtime_ns
    _, status, usage = os.wait4(p.pid, 0)
    shutil.rmtree(scratch, ignore_errors=True)
    return (landed - shown) / 1e9 if shown is not None and landed is not None else None, usage.ru_maxrss


times, peak = [], 0
for _ in range(repeat):
    t, rss = one_run()
    peak = max(peak, rss)
    if t is not None:
        times.append(t)

peer_times, peer_peak = [], 0
out = tempfile.mkdtemp(prefix="velo-bench-pdftoppm-")
for _ in range(repeat):
    total = 0.0
    for i, f in enumerate(files):
        t, rss, ok = timed(["pdftoppm", "-scale-to", "128", "-l", "1", "-png", f, os.path.join(out, "p%d" % i)], 1)
        total += t
        peer_peak = max(peer_peak, rss)
    peer_times.append(total)
shutil.rmtree(out, ignore_errors=True)

if not times:
    print("welcome to sixth preview: failed")
else:
    m = Measure()
    peer = statistics.median(peer_times)
    for t in times:
        m.add(t, peak, t / max(peer, 1e-6))
    print(m.line("welcome to sixth preview", "pdftoppm -scale-to 128 -l 1 of the six (%.1f ms, peak %.1f MB)" %
                 (peer * 1000, peer_peak / 1024.0)))
PY
