#!/bin/sh
# Page 1 of every PDF of ../shared/corpus/pdfjs drawn as a whole process (start, open, draw, no
# output), `velotool render` beside `mutool draw`, alternated in one run. Not a test: it prints
#
#   render per page, velotool: median <N> ms, <R>x mutool, p90 <P>x, worst <W>x (<FILE>), peak <M> MB
#   render per page, mutool draw: median <N> ms, 1.00x mutool, peak <M> MB
#
# followed by the ten pages with the largest ratios.
#
#   bench/render-pages.sh [VELOTOOL] [DPI]     (defaults: build/tools/velotool/velotool, 72)
#
# Environment: BENCH_CORPUS (folder of PDFs), BENCH_REPEAT (runs per page and tool, the fastest
# counts; default 3), BENCH_CPUS (processors every run is pinned to, as taskset takes them).
# Pages that either tool fails to draw are left out and counted.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
dpi=${2:-72}
exec python3 - "$velotool" "$dpi" "$here" <<'PY'
import glob, os, statistics, sys

velotool, dpi, root = sys.argv[1], sys.argv[2], sys.argv[3]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if not files:
    sys.exit("no PDFs in %s" % corpus)
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, run_once  # noqa: E402

velo, mu = Measure(), Measure()
rows, failed = [], []
for f in files:
    cmds = [("velotool", [velotool, "render", f, "--page", "1", "--dpi", dpi]),
            ("mutool", ["mutool", "draw", "-q", "-r", dpi, f, "1"])]
    best, peak, ok = {}, {}, True
    for _ in range(repeat):
        # Alternated, so that a burst of load on a shared machine falls on both tools alike.
        for name, cmd in cmds:
            t, rss, good = run_once(["timeout", "120"] + cmd)
            best[name] = min(best.get(name, t), t)
            peak[name] = max(peak.get(name, 0), rss)
            ok = ok and good
    if not ok:
        failed.append(os.path.basename(f))
        continue
    ratio = best["velotool"] / max(best["mutool"], 1e-6)
    velo.add(best["velotool"], peak["velotool"], ratio)
    mu.add(best["mutool"], peak["mutool"], 1.0)
    rows.append((ratio, os.path.basename(f), best["velotool"], best["mutool"]))

if not rows:
    sys.exit("no page drawn by both tools")
rows.sort(reverse=True)
ratios = sorted(velo.ratios)
p90 = ratios[min(len(ratios) - 1, int(0.9 * len(ratios)))]
print("# page 1 of %d files in %s at %s dpi as processes, fastest of %d alternated runs; %d left out "
      "(a tool failed): %s" % (len(rows), os.path.normpath(corpus), dpi, repeat, len(failed), ", ".join(failed) or "none"))
print("render per page, velotool: median %.1f ms, %.2fx mutool, p90 %.2fx, worst %.2fx (%s), peak %.1f MB" %
      (statistics.median(velo.times) * 1000, statistics.median(ratios), p90, rows[0][0], rows[0][1], velo.peak / 1024.0))
print(mu.line("render per page, mutool draw", "mutool"))
for ratio, name, v, m in rows[:10]:
    print("#   %.2fx %s (velotool %.1f ms, mutool %.1f ms)" % (ratio, name, v * 1000, m * 1000))
PY
