#!/bin/sh
# A long document's colour model and ink census from a fresh open, read on two workers side by
# side as the window's host reads them for the Swatches palette and the colour picker
# (tests/document/bench/census_bench.cpp), over the books of 14, 1,400 and 21,000 pages, each run
# a process of its own. With a second driver (main's build of the same file), its runs alternate
# with this one's on the same cores, and the answers of the two are compared. Not a test: one
# line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/census.sh [CENSUS_BENCH [PEER_CENSUS_BENCH]]
#
# Environment: BENCH_REPEAT (runs per size and driver; default 5), BOOKS (default /work/books),
# SIZES (default "14 1400 21k": book-SIZE.pdf), BENCH_CPUS (taskset's list for every run).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-"$here/build/tests/document/census_bench"}
peer=${2:-}
if [ ! -x "$driver" ]; then echo "no $driver (build census_bench)" >&2; exit 1; fi
exec python3 - "$here" "$driver" "$peer" <<'PY'
import json, os, statistics, subprocess, sys, tempfile

root, driver, peer = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import pinned  # noqa: E402
books = os.environ.get("BOOKS", "/work/books")
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sizes = os.environ.get("SIZES", "14 1400 21k").split()
work = tempfile.mkdtemp(prefix="census-bench-")


def run(tool, path, answers):
    p = subprocess.Popen(pinned([tool, path, answers]), stdout=subprocess.PIPE)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
        sys.exit("%s %s failed" % (tool, path))
    figures = json.loads(out.decode().strip().splitlines()[-1])
    figures["peak_mb"] = usage.ru_maxrss / 1024.0
    with open(answers, "rb") as f:
        figures["answers"] = f.read()
    return figures


tools = [("this", driver)] + ([("peer", peer)] if peer else [])
base = {}
for size in sizes:
    path = os.path.join(books, "book-%s.pdf" % size)
    runs = {name: [] for name, _ in tools}
    for i in range(repeat):
        for name, tool in tools:
            runs[name].append(run(tool, path, os.path.join(work, "%s-%s-%d" % (name, size, i))))
    if peer and runs["this"][0]["answers"] != runs["peer"][0]["answers"]:
        print("the answers differ at %s pages" % size)
    for measure, key in (("colour model and ink census landed", "both_ms"), ("colour model", "model_ms"),
                         ("ink census", "inks_ms")):
        ms = statistics.median(r[key] for r in runs["this"])
        peak = max(r["peak_mb"] for r in runs["this"])
        base.setdefault(key, ms)
        if peer:
            theirs = statistics.median(r[key] for r in runs["peer"])
            their_peak = max(r["peak_mb"] for r in runs["peer"])
            print("%s, %s pages: median %.1f ms, %.2fx main's binary (%.1f ms, peak %.1f MB), peak %.1f MB"
                  % (measure, size, ms, ms / theirs if theirs else 1, theirs, their_peak, peak))
        else:
            print("%s, %s pages: median %.1f ms, %.2fx %s pages, peak %.1f MB"
                  % (measure, size, ms, ms / base[key] if base[key] else 1, sizes[0], peak))
PY
