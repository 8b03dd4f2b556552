#!/bin/sh
# The cost of the first press on a page: its projection into the editable scene, the scene text
# parsed and installed, which a press on a page not yet resident pays on the window's thread.
# Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/first-press.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs; default ../shared/corpus/pdfjs), BENCH_REPEAT (runs per
# page, the fastest counts; default 3), BENCH_FILES (corpus files whose first page is timed, in name
# order; default all), BENCH_CPUS (taskset's list).
#
# Each page is one `velotool doc FILE` run of the step `projectPages` for that page, the call the
# press makes through `materializePagesInView`; the time is the sum of the performance trace's
# scopes (LUMO_PERF_STDOUT) of the scene's making, which projects the first page, and of
# "MATERIALIZE pages" for any other page: from before a page is projected to the scene installed. Measures: bug1978317 (one page of 32,768 links), issue12810 p. 1 (2.8 MB of paths),
# each page of tracemonkey, page 1 of every corpus file; the "longest" lines give the largest time
# of a set. "In turn": tracemonkey's pages pressed one after another in one process, each press
# paying the scene's parse and install with the pages before it still resident; its "last" line is
# the last page's press. Peer: pdftoppm drawing the same page at 96 dpi (the whole process), the
# ratio's median over the set's pages (none where pdftoppm cannot draw the page; for a single page it
# cannot draw, mutool draw at 96 dpi).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
command -v pdftoppm > /dev/null || { echo "pdftoppm is not installed (scripts/setup.sh)" >&2; exit 1; }
exec python3 - "$velotool" "$here" <<'PY'
import glob, json, os, re, shutil, statistics, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
limit = int(os.environ.get("BENCH_FILES", "0") or 0)
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, pinned, timed  # noqa: E402

scratch = tempfile.mkdtemp(prefix="velo-bench-press-")
script = os.path.join(scratch, "steps.json")
# The scene made at the first call projects the first page ("open: ..."); any other page is then
# projected, parsed and installed within "MATERIALIZE pages".
scope = re.compile(r"^\[perf\]\s+([0-9.]+) ms\s+(open: project first page|open: parse proxy svg|"
                   r"open: attach write-back|MATERIALIZE pages)\b", re.M)


def press(doc, page):
    """Fastest seconds of the page's projection over the runs, and the largest peak (KiB)."""
    with open(script, "w") as f:
        json.dump({"steps": [{"call": "projectPages", "pageRecords": [page]}]}, f)
    best, peak = None, 0
    for _ in range(repeat):
        p = subprocess.Popen(pinned([velotool, "doc", doc, script]), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=dict(os.environ, LUMO_PERF_STDOUT="1"))
        err = p.stderr.read().decode("utf-8", "replace")
        _, _, usage = os.wait4(p.pid, 0)
        hits = scope.findall(err)
        if not hits:
            return None, 0
        t = sum(float(ms) for ms, _ in hits) / 1000.0
        best = t if best is None else min(best, t)
        peak = max(peak, usage.ru_maxrss)
    return best, peak


peers = {}


def peer(doc, page):
    """pdftoppm's draw of the page, or None where it cannot draw it (bug1978317)."""
    if (doc, page) not in peers:
        t, _, ok = timed(["pdftoppm", "-r", "96", "-f", str(page), "-l", str(page), "-png", doc,
                          os.path.join(scratch, "page")], repeat)
        peers[(doc, page)] = t if ok else None
    return peers[(doc, page)]


def in_turn(name, doc, count):
    """Pages 1..count pressed in turn in one process: each press parses and installs the scene
    again with every page already resident."""
    with open(script, "w") as f:
        json.dump({"steps": [{"call": "projectPages", "pageRecords": [n]} for n in range(1, count + 1)]}, f)
    runs = []
    peak = 0
    for _ in range(repeat):
        p = subprocess.Popen(pinned([velotool, "doc", doc, script]), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=dict(os.environ, LUMO_PERF_STDOUT="1"))
        err = p.stderr.read().decode("utf-8", "replace")
        _, _, usage = os.wait4(p.pid, 0)
        peak = max(peak, usage.ru_maxrss)
        first = sum(float(ms) for ms, what in scope.findall(err) if what.startswith("open:"))
        runs.append([first] + [float(ms) for ms, what in scope.findall(err) if what == "MATERIALIZE pages"])
    if not runs or any(len(r) != count for r in runs):
        print("first press on each page in turn, %s: no runs" % name)
        return
    best = [min(r[i] for r in runs) / 1000.0 for i in range(count)]
    m, last = Measure(), Measure()
    for i, t in enumerate(best):
        base = peer(doc, i + 1)
        m.add(t, peak, t / base if base else None)
    base = peer(doc, count)
    last.add(best[-1], peak, best[-1] / base if base else None)
    print(m.line("first press on each page in turn, " + name, "pdftoppm"))
    print(last.line("first press on each page in turn, %s, the last (p. %d)" % (name, count), "pdftoppm"))


def page_count(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True).stdout.decode("utf-8", "replace")
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def measure_set(name, pages):
    m, longest, longest_ratio, peak = Measure(), Measure(), None, 0
    worst = None
    for doc, page in pages:
        t, rss = press(doc, page)
        if t is None:
            continue
        base = peer(doc, page)
        m.add(t, rss, t / base if base else None)
        peak = max(peak, rss)
        if worst is None or t > worst[0]:
            worst = (t, base, os.path.basename(doc), page)
    if not m.ratios and m.times and len(pages) == 1 and shutil.which("mutool"):
        # pdftoppm cannot draw the page: mutool is the peer.
        doc, page = pages[0]
        base, _, ok = timed(["mutool", "draw", "-q", "-r", "96", "-o", os.path.join(scratch, "page.png"), doc,
                             str(page)], repeat)
        m.ratios.append(m.times[0] / base if ok and base else 1.0)
        print(m.line("first press on a page, " + name, "mutool draw"))
    else:
        print(m.line("first press on a page, " + name, "pdftoppm"))
    if worst and len(pages) > 1:
        longest.add(worst[0], peak, worst[0] / worst[1] if worst[1] else None)
        print(longest.line("first press on a page, %s, longest (%s p. %d)" % (name, worst[2], worst[3]), "pdftoppm"))


def at(name):
    return os.path.join(corpus, name)


measure_set("bug1978317.pdf", [(at("bug1978317.pdf"), 1)])
measure_set("issue12810.pdf p. 1", [(at("issue12810.pdf"), 1)])
measure_set("tracemonkey.pdf, every page",
            [(at("tracemonkey.pdf"), n) for n in range(1, page_count(at("tracemonkey.pdf")) + 1)])
in_turn("tracemonkey.pdf", at("tracemonkey.pdf"), page_count(at("tracemonkey.pdf")))
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if limit > 0:
    files = files[:limit]
measure_set("page 1 of %d corpus files" % len(files), [(f, 1) for f in files])
shutil.rmtree(scratch, ignore_errors=True)
PY
