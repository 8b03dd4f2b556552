#!/bin/sh
# Page 1 of the pdfjs files whose text is set in fonts they do not embed, each drawn as a whole
# `velotool render` process beside `mutool draw`: once with the installed-font list kept by an
# earlier run, once with nowhere to keep it (fontconfig's configuration read by every run).
# Runs alternate; medians count. Not a test: it prints per page
#
#   render FILE, velotool (kept font list): median <N> ms, <R>x mutool, peak <M> MB
#   render FILE, velotool (no kept list): median <N> ms, <R>x mutool, peak <M> MB
#
#   bench/render-font-pages.sh [VELOTOOL]     (default build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of the PDFs), BENCH_REPEAT (runs per page and tool, default
# 15), BENCH_CPUS (processors every run is pinned to, as taskset takes them).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import os, statistics, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "15")))
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import run_once  # noqa: E402

pages = ["issue9291", "issue4934", "issue8697", "bug866395", "issue7835", "issue13343", "issue5244", "bug1050040"]
cache = tempfile.mkdtemp(prefix="velo-bench-fonts-")
homes = {"kept": cache, "none": "/proc/velo-no-cache"}  # the second cannot be made


def timed(kind, cmd):
    """run_once with the cache folder of the kind (the child inherits the environment)."""
    if kind in homes:
        os.environ["XDG_CACHE_HOME"] = homes[kind]
    try:
        return run_once(cmd)
    finally:
        os.environ.pop("XDG_CACHE_HOME", None)


for name in pages:
    f = os.path.join(corpus, name + ".pdf")
    if not os.path.exists(f):
        print("render %s: missing" % name)
        continue
    render = [velotool, "render", f, "--page", "1", "--dpi", "72"]
    timed("kept", render)  # keeps the list
    cmds = [("kept", render), ("none", render), ("mutool", ["mutool", "draw", "-q", "-r", "72", f, "1"])]
    times = {k: [] for k, _ in cmds}
    peak = {k: 0 for k, _ in cmds}
    for _ in range(repeat):
        for k, cmd in cmds:
            t, rss, ok = timed(k, cmd)
            if not ok:
                sys.exit("%s failed on %s" % (k, name))
            times[k].append(t)
            peak[k] = max(peak[k], rss)
    mu = statistics.median(times["mutool"])
    for k, label in (("kept", "kept font list"), ("none", "no kept list")):
        m = statistics.median(times[k])
        print("render %s, velotool (%s): median %.1f ms, %.2fx mutool, peak %.1f MB" %
              (name, label, m * 1000, m / mu, peak[k] / 1024.0))
    print("render %s, mutool draw: median %.1f ms, 1.00x mutool, peak %.1f MB" % (name, mu * 1000, peak["mutool"] / 1024.0))
PY
