#!/bin/sh
# Page canvas frames against mutool on the PDFs of ../shared/corpus/pdfjs. Not a test: it prints
# one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/canvas.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs), BENCH_FILES (files of 20 KB to 3 MB taken, by
# name; default 6), BENCH_PAGES_PER_FILE (pages per file; default 6), BENCH_REPEAT (runs; default 3).
#
# For each page, one `velotool canvas` process at zoom 100 in the default 1200 x 900 view goes to the page
# and draws two frames: the first records the page's picture (and projects the page), the
# second replays it from the cache. The peer is mutool's own page time at 72 dpi
# (`mutool draw -s t -r 72`, no output). Ratios are per page, medians over pages; peaks are the
# largest resident set of any run of that tool.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import glob, json, os, statistics, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
file_count = max(1, int(os.environ.get("BENCH_FILES", "6")))
per_file = max(1, int(os.environ.get("BENCH_PAGES_PER_FILE", "6")))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
# Files of 20 KB to 3 MB (the smallest hold almost nothing to draw), by name.
files = sorted(f for f in glob.glob(os.path.join(corpus, "*.pdf")) if 20000 <= os.path.getsize(f) <= 3000000)
if not files:
    sys.exit("no PDFs in %s" % corpus)
scratch = tempfile.mkdtemp(prefix="velo-bench-canvas-")
script = os.path.join(scratch, "script.json")


def canvas_frames(path, page):
    """Fastest first and second frame of the page over `repeat` processes, and the peak KiB."""
    with open(script, "w") as f:
        json.dump({"events": [{"ev": "go", "page": page}, {"ev": "frame"}]}, f)
    first = second = None
    peak = 0
    for _ in range(repeat):
        p = subprocess.Popen([velotool, "canvas", path, script], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        peak = max(peak, usage.ru_maxrss)
        if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
            return None
        frames = json.loads(out)["frames"]
        # Frames after each event: the go (the page first drawn), the frame (from the cache).
        a, b = frames[0]["ms"], frames[1]["ms"]
        first = a if first is None else min(first, a)
        second = b if second is None else min(second, b)
    return first, second, peak


def mutool_times(path):
    best, peak = {}, 0
    for _ in range(repeat):
        p = subprocess.Popen(["mutool", "draw", "-q", "-s", "t", "-r", "72", path], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        text = p.stdout.read().decode("utf-8", "replace")
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        peak = max(peak, usage.ru_maxrss)
        for line in text.splitlines():
            parts = line.split()
            if len(parts) >= 4 and parts[0] == "page" and parts[-1].endswith("ms"):
                try:
                    best[int(parts[-2])] = min(best.get(int(parts[-2]), 1e9), float(parts[-1][:-2]))
                except ValueError:
                    continue
    return best, peak


firsts, seconds, mutools, ratio_first, ratio_second, cache_ratio = [], [], [], [], [], []
velo_peak = mu_peak = 0
for path in files[:file_count]:
    mu, peak = mutool_times(path)
    mu_peak = max(mu_peak, peak)
    for page in sorted(mu)[:per_file]:
        got = canvas_frames(path, page)
        if not got:
            continue
        first, second, peak = got
        velo_peak = max(velo_peak, peak)
        m = max(mu[page], 0.5)  # mutool reports whole milliseconds
        firsts.append(first)
        seconds.append(second)
        mutools.append(mu[page])
        ratio_first.append(first / m)
        ratio_second.append(second / m)
        cache_ratio.append(second / first if first > 0 else 1)

if not firsts:
    sys.exit("no page was drawn")
print("canvas first frame at 100%%: median %.1f ms, %.2fx mutool draw -r 72, peak %.1f MB"
      % (statistics.median(firsts), statistics.median(ratio_first), velo_peak / 1024.0))
print("canvas second frame (cache): median %.1f ms, %.2fx mutool draw -r 72, peak %.1f MB"
      % (statistics.median(seconds), statistics.median(ratio_second), velo_peak / 1024.0))
print("canvas second / first frame: median %.1f ms, %.2fx first frame, peak %.1f MB"
      % (statistics.median(seconds), statistics.median(cache_ratio), velo_peak / 1024.0))
print("mutool draw -s t -r 72: median %.1f ms, 1.00x mutool, peak %.1f MB"
      % (statistics.median(mutools), mu_peak / 1024.0))
PY
