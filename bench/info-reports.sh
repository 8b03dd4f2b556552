#!/bin/sh
# The document information palette's reports (the report, its inks, the form and security, the
# fonts worker's list) read once over the books of 14, 1,408 and 20,000 pages, each in a process
# of its own (tests/document/bench/info_reports_bench.cpp): the time the worker takes and what the
# heap and the resident size are after the reports, against before. Not a test: one line per
# measure,
#
#   <measure>: median <N> ms, <ratio>x 14-page, peak <M> MB
#
# followed per size by the heap and resident size before and after.
#
#   bench/info-reports.sh [INFO_REPORTS_BENCH]
#
# Environment: BENCH_REPEAT (runs per size; default 3), BOOKS (default /work/books), SIZES,
# BENCH_EDITED=1 (the first page turned before the reports, so that they read an edited
# document), BENCH_FIND=WORD (a Find of the word over every page before the reports, timed, and
# what the heap and resident size are after it).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-"$here/build/tests/document/info_reports_bench"}
if [ ! -x "$driver" ]; then echo "no $driver (build info_reports_bench)" >&2; exit 1; fi
exec python3 - "$driver" <<'PY'
import json, os, statistics, subprocess, sys

driver = sys.argv[1]
books = os.environ.get("BOOKS", "/work/books")
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
sizes = [int(n) for n in os.environ.get("SIZES", "14 1408 20000").split()]
named = {14: "book-14.pdf", 1408: "book-1408.pdf", 20000: "book-20k.pdf"}
base = None
find_base = None
for n in sizes:
    path = os.path.join(books, named.get(n, "book-%d.pdf" % n))
    runs = []
    for _ in range(repeat):
        out = subprocess.run(["/usr/bin/time", "-f", "%M", driver, path], capture_output=True, text=True, check=True)
        figures = json.loads(out.stdout.strip().splitlines()[-1])
        figures["peak_mb"] = int(out.stderr.strip().splitlines()[-1]) / 1024.0
        runs.append(figures)
    ms = statistics.median(r["reports_ms"] for r in runs)
    base = base or ms
    last = runs[-1]
    print("info reports %d pages: median %.0f ms, %.1fx 14-page, peak %.0f MB" % (n, ms, ms / base, max(r["peak_mb"] for r in runs)))
    if os.environ.get("BENCH_FIND"):
        find_ms = statistics.median(r["find_ms"] for r in runs)
        find_base = find_base or find_ms
        print("find over every page %d pages: median %.0f ms, %.1fx 14-page" % (n, find_ms, find_ms / max(find_base, 1)))
    print("  heap %.1f -> %.1f MB, resident %.1f -> %.1f MB" % (last["heap_before_mb"], last["heap_after_mb"],
                                                                last["resident_before_mb"], last["resident_after_mb"]))
    if os.environ.get("BENCH_FIND"):
        print("  after the find: heap %.1f MB, resident %.1f MB" % (last["find_heap_mb"], last["find_resident_mb"]))
PY
