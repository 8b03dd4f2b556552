#!/bin/sh
# The navigation palettes (pages, annotations, bookmarks, tags, document info) and the form model
# on long files, each palette in a process of its own over the window's real document host
# (tests/app/palettes/bench/long_palettes_bench.cpp): its show and first list, an edit (a page
# rotated, a rectangle drawn, that rectangle deleted) and the list after it, a click, a scroll,
# a scroll to the end and a resize, each timed on the thread standing for the window's. Two sets
# of files at 14, 1,408 and 20,000 pages: the books (the corpus's tracemonkey joined by qpdf, or those in BOOKS) and
# files made by tests/common/long_pdf.py whose every page owns a note, a bookmark and a tagged
# paragraph, with a few form fields. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x 14-page, peak <M> MB
#
# and per palette and size its step of the longest median ("longest step"), with the peak of the
# process beside that of the host alone.
#
#   bench/long-palettes.sh [LONG_PALETTES_BENCH]
#
# Environment: BENCH_REPEAT (runs per process; default 6, two of each edit), BOOKS, SIZES
# (default "14 1408 20000"), BENCH_SETS (default "books made").
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-"$here/build/tests/app/palettes/bench/long_palettes_bench"}
if [ ! -x "$driver" ]; then echo "no $driver (build long_palettes_bench)" >&2; exit 1; fi
exec python3 - "$driver" "$here" <<'PY'
import json, os, statistics, subprocess, sys, tempfile

driver, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import joined_book  # noqa: E402
repeat = max(3, int(os.environ.get("BENCH_REPEAT", "6")))
sizes = [int(n) for n in os.environ.get("SIZES", "14 1408 20000").split()]
books = os.environ.get("BOOKS", "")
tracemonkey = os.path.join(root, "..", "shared", "corpus", "pdfjs", "tracemonkey.pdf")
sets = os.environ.get("BENCH_SETS", "books made").split()
work = tempfile.mkdtemp(prefix="long-palettes-")
palettes = ["pages", "annotations", "bookmarks", "tags", "info"]
shown = ["open", "first list", "after an edit", "list after an edit", "click", "scroll", "scroll to the end", "resize",
         "scroll to the end (queue after)"]


def book(n):
    named = {14: "book-14.pdf", 1408: "book-1408.pdf", 20000: "book-20k.pdf"}.get(n)
    path = os.path.join(books, named) if named and books else ""
    if not os.path.exists(path):
        # Made from the corpus when BOOKS does not hold it.
        if not os.path.exists(tracemonkey):
            sys.exit("no book of %d pages in BOOKS and no tracemonkey.pdf at %s" % (n, tracemonkey))
        path = joined_book(tracemonkey, n, os.path.join(work, "book-%d.pdf" % n))
    return path


def made(n):
    path = os.path.join(work, "made-%d.pdf" % n)
    subprocess.run([sys.executable, os.path.join(root, "tests", "common", "long_pdf.py"), path, str(n), "--notes",
                    "--outline", "--form", "--tags"], check=True)
    return path


def run(path, palette):
    p = subprocess.Popen([driver, path, str(repeat), palette], stdout=subprocess.PIPE)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
        sys.exit("long_palettes_bench %s %s failed" % (path, palette))
    return json.loads(out)["steps"], usage.ru_maxrss / 1024.0


for kind in sets:
    results = {}  # (palette, size) -> (steps, peak)
    for n in sizes:
        path = book(n) if kind == "books" else made(n)
        for palette in palettes + ["none"]:
            results[(palette, n)] = run(path, palette)
    base = sizes[0]
    for n in sizes:
        print("host alone, %s %d pages: peak %.1f MB" % (kind, n, results[("none", n)][1]))
    for palette in palettes:
        for step in shown + ["form model after an edit"]:
            key = step if step.startswith("form") else palette + " " + step
            if step.startswith("form") and palette != "info":
                continue
            for n in sizes:
                steps, peak = results[(palette, n)]
                if key not in steps:
                    continue
                mine = statistics.median(steps[key])
                small = statistics.median(results[(palette, base)][0].get(key, [0]))
                print("%s, %s %d pages: median %.2f ms, %.2fx %d-page, peak %.1f MB"
                      % (key, kind, n, mine, mine / small if small else 1, base, peak))
        for n in sizes:
            steps, peak = results[(palette, n)]
            longest = max((statistics.median(v), k) for k, v in steps.items()
                          if "every" not in k and "host read" not in k)
            small = statistics.median(results[(palette, base)][0].get(longest[1], [0]))
            print("%s longest step (%s), %s %d pages: median %.2f ms, %.2fx %d-page, peak %.1f MB"
                  % (palette, longest[1], kind, n, longest[0], longest[0] / small if small else 1, base, peak))
PY
