#!/bin/sh
# Page edits once the editable scene exists: the time on the window's thread of the rebuild each
# edit ends in ("REBUILD proxy" of the performance trace, LUMO_PERF_STDOUT), on tracemonkey joined
# to 14, 1,408 and 20,000 pages (/work/books by default). One `velotool doc FILE SCRIPT` run per
# repeat: the scene made with the first pages shown, then a shown page turned right, undone,
# redone, a page far down turned left, a blank page added, a page deleted, a page moved to the
# end, and the undo of the move. Not a test: it prints one line per edit and size,
#
#   <edit>, <pages> pages: median <N> ms, <ratio>x 14-page, peak <M> MB
#
# the median over the repeats, the ratio to the first size's figure, the process's peak.
#
#   bench/page-edits.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_BOOKS (folder of book-14.pdf, book-1408.pdf, book-20k.pdf; default
# /work/books), BENCH_REPEAT (runs per size; default 5), BENCH_CPUS (taskset's list).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import json, os, re, statistics, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
books = os.environ.get("BENCH_BOOKS", "/work/books")
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import pinned  # noqa: E402

edits = ["turn a shown page right", "undo the turn", "redo the turn", "turn a far page left", "add a blank page",
         "delete a page", "move a page to the end", "undo the move"]


def script(pages):
    far = max(1, pages * 3 // 4)
    return {"steps": [
        {"call": "projectPages", "pageRecords": [1, 2]},
        {"call": "rotatePages", "pages": [2], "degrees": 90},
        {"call": "undo"},
        {"call": "undoRedo", "undo": False},
        {"call": "rotatePages", "pages": [far], "degrees": -90},
        {"call": "addPage", "position": 3},
        {"call": "deletePages", "pages": [5]},
        {"call": "movePages", "pages": [1], "target": pages + 1},
        {"call": "undo"},
    ]}


scope = re.compile(r"^\[perf\]\s+([0-9.]+) ms\s+REBUILD proxy\b", re.M)
scratch = tempfile.mkdtemp(prefix="velo-bench-page-edits-")
first = {}
for pages, name in ((14, "book-14.pdf"), (1408, "book-1408.pdf"), (20000, "book-20k.pdf")):
    path = os.path.join(books, name)
    if not os.path.exists(path):
        print("%s: not found" % path)
        continue
    steps = os.path.join(scratch, "steps.json")
    with open(steps, "w") as f:
        json.dump(script(pages), f)
    runs, peak = [], 0
    for _ in range(repeat):
        p = subprocess.Popen(pinned([velotool, "doc", path, steps]), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=dict(os.environ, LUMO_PERF_STDOUT="1"))
        err = p.stderr.read().decode("utf-8", "replace")
        _, _, usage = os.wait4(p.pid, 0)
        peak = max(peak, usage.ru_maxrss)
        times = [float(ms) for ms in scope.findall(err)]
        if len(times) == len(edits):
            runs.append(times)
    for i, edit in enumerate(edits):
        if not runs:
            print("%s, %d pages: no runs" % (edit, pages))
            continue
        ms = statistics.median(r[i] for r in runs)
        first.setdefault(edit, ms)
        ratio = ms / first[edit] if first[edit] > 0 else 1.0
        print("%s, %d pages: median %.2f ms, %.2fx 14-page, peak %.1f MB" % (edit, pages, ms, ratio, peak / 1024.0))
PY
