#!/bin/sh
# The page-thumbnail worker: every page of a document queued at the Pages palette's largest size
# (648 pixels), the time from the first request to each page's first thumbnail, beside
# `pdftoppm -scale-to 648` of the same pages (one process per page, as the worker renders one
# page at a time). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/thumbnails.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_FILE (the PDF; default the corpus's tracemonkey.pdf), BENCH_REPEAT (runs;
# default 5). The first lines are per page (the worker's time to that page's thumbnail against
# pdftoppm's time for that page alone); the last line is the whole document.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
file=${BENCH_FILE:-"$here/../shared/corpus/pdfjs/tracemonkey.pdf"}
if [ ! -f "$file" ]; then echo "no PDF at $file" >&2; exit 1; fi
command -v pdftoppm > /dev/null || { echo "pdftoppm is not installed (poppler-utils, scripts/setup.sh)" >&2; exit 1; }
exec /usr/bin/python3 - "$velotool" "$file" "$here" <<'PY'
import json, os, statistics, subprocess, sys, tempfile, time

velotool, pdf, root = sys.argv[1], sys.argv[2], sys.argv[3]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import run_once  # noqa: E402

runs, peak = [], 0
for _ in range(repeat):
    p = subprocess.Popen([velotool, "thumbnails", pdf, "--size", "648"], stdout=subprocess.PIPE)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = 0
    peak = max(peak, usage.ru_maxrss)
    runs.append(json.loads(out))
pages = runs[0]["pages"]
scratch = tempfile.mkdtemp(prefix="bench-thumbs-")
peer = [[] for _ in range(pages)]
for _ in range(repeat):
    for page in range(1, pages + 1):
        t, rss, ok = run_once(["pdftoppm", "-f", str(page), "-l", str(page), "-scale-to", "648", "-png", pdf,
                               os.path.join(scratch, "p")])
        peer[page - 1].append(t * 1000)
for page in range(pages):
    # The worker's own time for a page: from the previous page's thumbnail to this one's.
    own = [r["first_ms"][page] - (r["first_ms"][page - 1] if page else 0) for r in runs]
    first = statistics.median(r["first_ms"][page] for r in runs)
    ratio = statistics.median(own) / statistics.median(peer[page]) if statistics.median(peer[page]) > 0 else 1.0
    print("first thumbnail of page %d (%.1f ms after the first request): median %.1f ms, %.2fx pdftoppm -scale-to 648, "
          "peak %.1f MB" % (page + 1, first, statistics.median(own), ratio, peak / 1024.0))
total = statistics.median(r["total_ms"] for r in runs)
peer_total = sum(statistics.median(p) for p in peer)
print("first thumbnail of each of %d pages: median %.1f ms, %.2fx pdftoppm -scale-to 648, peak %.1f MB"
      % (pages, total, total / peer_total if peer_total > 0 else 1.0, peak / 1024.0))
PY
