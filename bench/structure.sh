#!/bin/sh
# Reading links, outlines and tag trees with velotool against the poppler tools that read the
# same things. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/structure.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (the shared corpus folder; default ../shared/corpus), BENCH_REPEAT
# (runs per timing; default 5). Each measure is a whole process: `velotool links FILE --page 1`
# against `pdfinfo -url FILE`, `velotool tags FILE` against `pdfinfo -struct FILE`, and
# `velotool outline FILE` against `qpdf --json --json-key=outlines FILE`, on the files named below
# (pdfjs/bug1978317.pdf holds 32768 links on one page and as many structure elements).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import os, shutil, statistics, subprocess, sys, time

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
for tool in ("pdfinfo", "qpdf"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")


def run(cmd):
    """Seconds and peak resident KiB of one process."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss


def timed(cmd):
    runs = [run(cmd) for _ in range(repeat)]
    return statistics.median(r[0] for r in runs) * 1000, max(r[1] for r in runs) / 1024


measures = [
    ("links", "pdfjs/bug1978317.pdf", ["links", "{f}", "--page", "1"], ["pdfinfo", "-url", "{f}"], "pdfinfo -url"),
    ("links", "pdfjs/bug1868759.pdf", ["links", "{f}", "--page", "1"], ["pdfinfo", "-url", "{f}"], "pdfinfo -url"),
    ("tags", "pdfjs/bug1978317.pdf", ["tags", "{f}"], ["pdfinfo", "-struct", "{f}"], "pdfinfo -struct"),
    ("tags", "pdfjs/160F-2019.pdf", ["tags", "{f}"], ["pdfinfo", "-struct", "{f}"], "pdfinfo -struct"),
    ("outline", "pdfjs/nested_outline.pdf", ["outline", "{f}"],
     ["qpdf", "--json", "--json-key=outlines", "{f}"], "qpdf --json outlines"),
    ("outline", "qpdf/outlines-with-loop.pdf", ["outline", "{f}"],
     ["qpdf", "--json", "--json-key=outlines", "{f}"], "qpdf --json outlines"),
]
for verb, name, ours, theirs, peer in measures:
    f = os.path.join(corpus, name)
    if not os.path.exists(f):
        print("%s %s: skipped (not in the corpus)" % (verb, name))
        continue
    ms, peak = timed([velotool] + [a.format(f=f) for a in ours])
    peer_ms, _ = timed([a.format(f=f) for a in theirs])
    print("%s %s: median %.0f ms, %.2fx %s, peak %.0f MB" % (verb, name, ms, ms / peer_ms, peer, peak))
PY
