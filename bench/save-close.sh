#!/bin/sh
# Saving and closing a long document in the window: tracemonkey.pdf of the corpus and its pages
# joined by `qpdf --empty --pages` to 1,408 and 20,000 pages. For each, velomark under a virtual X
# server with a window manager, driven by real X input (tests/app/shell/window/save_then_close.py):
# the first page turned and saved three times, then the document closed with Ctrl+W, and in a
# second run with a fourth turn discarded (Don't Save):
#
#   save                      Ctrl+S; from the press to Save disabled again and the file rewritten
#   save on the window's thread   the program's own timings of the save (LUMO_PERF_STDOUT): checking
#                             the file on disk, assembling and checking the update, writing it,
#                             marking the document saved
#   save's preparation        of those, what comes before the write
#   close                     Ctrl+W with nothing to save; from the press to the window showing no
#                             document
#   close, edit discarded     from Don't Save to the window showing no document
#   close on the window's thread  the program's own timing of closing the document
#   model freed apart         the freeing of the closed document's model, on a thread of its own
#
# with the program's peak resident memory (VmHWM) before the closing; beside them `mutool clean`
# of the same file, the whole process, as mupdf's save. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x 14-page, peak <M> MB
#
# and for the save a second line with the ratio to mutool's.
#
#   bench/save-close.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_SIZES (page counts, each 14 times a whole number and a part; default
# "14 1408 20000"), BENCH_REPEAT (runs per size and closing; default 3), BENCH_CPUS (taskset's list
# the programs run on).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
source="$here/../shared/corpus/pdfjs/tracemonkey.pdf"
if [ ! -f "$source" ]; then echo "no tracemonkey.pdf at $source" >&2; exit 1; fi
for tool in xvfb-run xdotool qpdf mutool openbox dbus-run-session; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec python3 - "$velomark" "$source" "$here" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile

velomark, source, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, pinned, timed  # noqa: E402

sizes = [int(s) for s in os.environ.get("BENCH_SIZES", "14 1408 20000").split()]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
scratch = tempfile.mkdtemp(prefix="velo-bench-save-close-")
driver = os.path.join(root, "tests", "app", "shell", "window", "save_then_close.py")
xvfb = os.path.join(root, "tests", "common", "xvfb-run")
SAVE_STEPS = ("save: the file on disk", "save: assemble", "save: write the file", "save: after the write")
PREPARATION = ("save: the file on disk", "save: assemble")


def joined(pages):
    if pages == 14:
        return source
    path = os.path.join(scratch, "book-%d.pdf" % pages)
    whole, part = divmod(pages, 14)
    args = [source, "1-z"] * whole + ([source, "1-%d" % part] if part else [])
    subprocess.run(["qpdf", "--empty", "--pages"] + args + ["--", path], check=True)
    return path


def drive(pdf, pages, way, n):
    run = os.path.join(scratch, "run-%d-%s-%d" % (pages, way, n))
    os.makedirs(run)
    copy = os.path.join(run, "doc.pdf")
    shutil.copyfile(pdf, copy)
    config = {"program": velomark, "file": copy, "pages": pages, "saves": 3, "close": way,
              "env": {"XDG_CONFIG_HOME": os.path.join(run, "config"), "XDG_DATA_HOME": os.path.join(run, "data"),
                      "XDG_RUNTIME_DIR": run},
              "result": os.path.join(run, "result.json")}
    with open(os.path.join(run, "run.json"), "w") as f:
        json.dump(config, f)
    with open(os.path.join(run, "drive.log"), "w") as log:
        subprocess.run(pinned([xvfb, "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", "dbus-run-session", "--",
                               "/usr/bin/python3", driver, os.path.join(run, "run.json")]),
                       stdout=log, stderr=subprocess.STDOUT)
    with open(config["result"]) as f:
        result = json.load(f)
    if result["log"] or result["exit"] != 0:
        print("note: %d pages, %s: %s (exit %s)" % (pages, way, "; ".join(result["log"]), result["exit"]),
              file=sys.stderr)
    return result


rows = {}   # measure -> {pages: Measure}
peers = {}  # pages -> mutool clean's fastest seconds
names = ["save", "save on the window's thread", "save's preparation on the window's thread", "close",
         "close, edit discarded", "close on the window's thread", "model freed apart (its own thread)"]


def add(name, pages, seconds, peak):
    rows.setdefault(name, {}).setdefault(pages, Measure())
    for t in seconds:
        rows[name][pages].add(t, peak or 0)


for pages in sizes:
    pdf = joined(pages)
    best, peak, ok = timed(["mutool", "clean", pdf, os.path.join(scratch, "mutool-out.pdf")], repeat)
    if ok:
        peers[pages] = (best, peak)
    for way in ("clean", "dont_save"):
        for n in range(repeat):
            r = drive(pdf, pages, way, n)
            perf, peak = r["perf"], r.get("peak_kib")
            add("save", pages, r["saves_s"], peak)
            saves = len(r["saves_s"])
            for name, steps in (("save on the window's thread", SAVE_STEPS),
                                ("save's preparation on the window's thread", PREPARATION)):
                per = [sum(perf.get(s, [0] * saves)[i] for s in steps) / 1000.0 for i in range(saves)
                       if all(len(perf.get(s, [])) == saves for s in steps)]
                add(name, pages, per, peak)
            if r["close_s"] is not None:
                add("close" if way == "clean" else "close, edit discarded", pages, [r["close_s"]], peak)
            add("close on the window's thread", pages, [t / 1000.0 for t in perf.get("close: the document", [])], peak)
            add("model freed apart (its own thread)", pages,
                [t / 1000.0 for t in perf.get("close: the model freed apart", [])], peak)

for name in names:
    by_size = rows.get(name, {})
    base = by_size.get(14)
    for pages in sizes:
        m = by_size.get(pages)
        if not m or not m.times:
            print("%s, %d pages: no runs" % (name, pages))
            continue
        if base and base.times:
            m.ratios = [statistics.median(m.times) / max(statistics.median(base.times), 1e-9)]
        print(m.line("%s, %d pages" % (name, pages), "14-page"))
        if name == "save" and pages in peers:
            best, peak = peers[pages]
            print("%s, %d pages: median %.1f ms, %.2fx mutool clean (%.1f ms, peak %.1f MB), peak %.1f MB" % (
                name, pages, statistics.median(m.times) * 1000, statistics.median(m.times) / best, best * 1000,
                peak / 1024.0, m.peak / 1024.0))
shutil.rmtree(scratch, ignore_errors=True)
PY
