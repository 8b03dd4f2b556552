#!/bin/sh
# Incremental save cost of velotool against qpdf rewriting the same file. Not a test: it prints
# one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/save.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs; default ../shared/corpus/pdfjs), BENCH_LONG, BENCH_REPEAT
# (runs per timing, the fastest counts; default 3), BENCH_FILES (corpus files timed; default 40),
# BENCH_LARGE (the size in bytes from which a file counts as large; default 500 KB).
#
# Each file gets one edit, `rotate-pages` of page 1 (an `add-square` on page 1 when this build
# has no rotate-pages step), saved with `velotool edit FILE SCRIPT -o OUT --save incremental`.
# N is velotool's own "save.ms" (assembly and validation); the peer is the whole `qpdf in out`
# process on the same file; the ratio is the median of the per-file ratios. Besides the corpus,
# tracemonkey.pdf and its 10x and 100x copies (`qpdf --empty --pages`) are timed one by one,
# with the bytes the update appended, which should not grow with the file, and a long document
# of more than 30,000 pages (BENCH_LONG names one made before).
#
# Full rebuilds: the whole `velotool save FILE -o OUT --save full` process against the whole
# `qpdf FILE OUT` process on the same corpus files, with streams preserved (the default) and with
# `--streams recompress` (what qpdf itself does by default) beside it; each also as velotool's
# own "save.ms" against the same qpdf process, which shows the part of the difference that is
# velotool's start and document opening rather than the rebuild.
#
# Large files: every corpus file of BENCH_LARGE bytes or more, its incremental save ("save.ms")
# and its whole `--save full` process each against the whole `qpdf FILE OUT` process on it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import glob, json, os, shutil, statistics, subprocess, sys, tempfile, time

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
limit = max(1, int(os.environ.get("BENCH_FILES", "40")))
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if not files:
    sys.exit("no PDFs in %s" % corpus)
if not shutil.which("qpdf"):
    sys.exit("qpdf is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-save-")
out = os.path.join(scratch, "out.pdf")


def run_once(cmd):
    """Seconds, peak resident KiB, exit status and standard output of one command."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    data = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = 0
    p.stdout.close()
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
    return time.perf_counter() - start, usage.ru_maxrss, code, data


def script(kind):
    path = os.path.join(scratch, kind + ".json")
    step = {"op": "rotate-pages", "pages": [1], "degrees": 90} if kind == "rotate" else \
        {"op": "add-square", "page": 1, "rect": [10, 10, 60, 60], "color": "#ff0000", "width": 1}
    with open(path, "w") as f:
        json.dump([step], f)
    return path


def velotool_save(path, steps):
    """Fastest save.ms, appended bytes and peak KiB of the edit saved; None when refused."""
    best, peak, appended = None, 0, None
    for _ in range(repeat):
        _, rss, code, data = run_once([velotool, "edit", path, steps, "-o", out, "--save", "incremental"])
        if code != 0:
            return None
        save = json.loads(data.decode("utf-8", "replace")).get("save", {})
        if save.get("tier") != 2:
            return None
        ms = float(save.get("ms", 0))
        best = ms if best is None else min(best, ms)
        peak = max(peak, rss)
        appended = int(save.get("bytes", 0)) - os.path.getsize(path)
    return best, appended, peak


def qpdf_ms(path):
    best = None
    for _ in range(repeat):
        t, _, code, _ = run_once(["qpdf", path, out])
        if code not in (0, 3):
            return None
        best = t if best is None else min(best, t)
    return best * 1000


def line(name, times, ratios, peak):
    if not times:
        return "%s: no runs" % name
    return "%s: median %.1f ms, %.3fx qpdf, peak %.1f MB" % (
        name, statistics.median(times), statistics.median(ratios), peak / 1024.0)


steps = script("rotate")
probe = subprocess.run([velotool, "edit", files[0], steps], capture_output=True)
if probe.returncode == 2:
    print("note: no rotate-pages step in this build; timing add-square on page 1")
    steps = script("square")

times, ratios, peak, refused = [], [], 0, 0
for f in files[:limit]:
    v = velotool_save(f, steps)
    qt = qpdf_ms(f)
    if v is None or qt is None:
        refused += 1
        continue
    times.append(v[0])
    ratios.append(v[0] / max(qt, 1e-6))
    peak = max(peak, v[2])
print(line("save.ms corpus (%d files, %d not saved incrementally)" % (len(times), refused), times, ratios, peak))

trace = os.path.join(corpus, "tracemonkey.pdf")
if os.path.exists(trace):
    for copies in (1, 10, 100):
        path = os.path.join(scratch, "tracemonkey-x%d.pdf" % copies)
        if copies == 1:
            shutil.copyfile(trace, path)
        else:
            subprocess.run(["qpdf", "--empty", "--pages"] + [trace] * copies + ["--", path],
                           check=True, stderr=subprocess.DEVNULL)
        v = velotool_save(path, steps)
        qt = qpdf_ms(path)
        name = "save.ms tracemonkey x%d (%d KB" % (copies, os.path.getsize(path) // 1024)
        if v is None or qt is None:
            print(name + "): no runs")
            continue
        print(line(name + ", appended %d bytes)" % v[1], [v[0]], [v[0] / max(qt, 1e-6)], v[2]))

# A long document: tracemonkey's pages repeated into more than 30,000 (`qpdf --empty --pages`
# with its range given over and over, each repeat a page object of its own sharing the content),
# or BENCH_LONG, a file made before. Joining the book of bench/window.sh 100 times the same way
# takes qpdf tens of gigabytes, as it copies every page's annotations anew for each repeat.
long_doc = os.environ.get("BENCH_LONG", "")
if not long_doc and os.path.exists(trace):
    long_doc = os.path.join(scratch, "long.pdf")
    subprocess.run(["qpdf", "--empty", "--warning-exit-0", "--pages", trace, ",".join(["1-z"] * 2143), "--", long_doc],
                   check=True, stderr=subprocess.DEVNULL)
if long_doc:
    v = velotool_save(long_doc, steps)
    qt = qpdf_ms(long_doc)
    pages = subprocess.run(["qpdf", "--show-npages", long_doc], capture_output=True, text=True).stdout.strip()
    name = "save.ms long document (%s pages, %d KB" % (pages, os.path.getsize(long_doc) // 1024)
    if v is None or qt is None:
        print(name + "): no runs")
    else:
        print(line(name + ", appended %d bytes)" % v[1], [v[0]], [v[0] / max(qt, 1e-6)], v[2]))


def process_ms(cmd, ok_codes=(0,)):
    """Fastest whole-process time in ms, peak KiB and fastest "save.ms"; None when it fails."""
    best, peak, save_ms = None, 0, None
    for _ in range(repeat):
        t, rss, code, data = run_once(cmd)
        if code not in ok_codes:
            return None
        best = t if best is None else min(best, t)
        peak = max(peak, rss)
        try:
            ms = float(json.loads(data.decode("utf-8", "replace"))["save"]["ms"])
            save_ms = ms if save_ms is None else min(save_ms, ms)
        except (ValueError, KeyError, TypeError):
            pass
    return best * 1000, peak, save_ms


for label, extra in (("full", []), ("full --streams recompress", ["--streams", "recompress"])):
    times, ratios, engine, engine_ratios, peak, refused = [], [], [], [], 0, 0
    for f in files[:limit]:
        v = process_ms([velotool, "save", f, "-o", out, "--save", "full"] + extra)
        qt = process_ms(["qpdf", f, out], (0, 3))
        if v is None or qt is None:
            refused += 1
            continue
        times.append(v[0])
        ratios.append(v[0] / max(qt[0], 1e-6))
        if v[2] is not None:
            engine.append(v[2])
            engine_ratios.append(v[2] / max(qt[0], 1e-6))
        peak = max(peak, v[1])
    print(line("save %s, whole process (%d files, %d not saved)" % (label, len(times), refused), times, ratios, peak))
    print(line("save.ms %s (assembly and validation)" % label, engine, engine_ratios, peak))

# Files of 500 KB or more (BENCH_LARGE bytes), all of the corpus folder: the incremental save
# and the full rebuild against the same qpdf rewrite of each file, in one run.
large_min = int(os.environ.get("BENCH_LARGE", str(500 * 1024)))
large = [f for f in files if os.path.getsize(f) >= large_min]
inc, inc_ratio, full, full_ratio, peak, skipped = [], [], [], [], 0, 0
for f in large:
    qt = process_ms(["qpdf", f, out], (0, 3))
    v = velotool_save(f, steps)
    w = process_ms([velotool, "save", f, "-o", out, "--save", "full"])
    if qt is None or v is None or w is None:
        skipped += 1
        continue
    inc.append(v[0])
    inc_ratio.append(v[0] / max(qt[0], 1e-6))
    full.append(w[0])
    full_ratio.append(w[0] / max(qt[0], 1e-6))
    peak = max(peak, v[2], w[1])
label = "files of %d KB or more (%d files, %d not saved both ways)" % (large_min // 1024, len(inc), skipped)
print(line("save.ms incremental, " + label, inc, inc_ratio, peak))
print(line("save full, whole process, " + label, full, full_ratio, peak))
shutil.rmtree(scratch, ignore_errors=True)
PY
