#!/bin/sh
# Page rendering speed and memory of velotool against mutool, pdftocairo and pdftoppm on the
# PDFs of ../shared/corpus/pdfjs. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/render.sh [VELOTOOL] [DPI]        (defaults: build/tools/velotool/velotool, 150)
#
# Environment: BENCH_CORPUS (folder of PDFs), BENCH_REPEAT (runs per timing, the fastest
# counts; default 3), BENCH_PAGES_PER_FILE (text pages timed as processes per file; default
# 8), BENCH_DOCS (largest text documents rendered whole; default 3), BENCH_BOOK_ONLY=1 (only
# the book below), BENCH_BOOK (a book joined before, used instead of joining the corpus again),
# BENCH_CPUS (processors every run is pinned to, as taskset takes them).
#
# Text pages are those on which velotool draws at least 200 glyphs and no image or shading.
# Measures, each a median over text pages of velotool's time over the peer's:
# - in one process: every page of a file drawn after one open, velotool's `render-times`
#   against the page times of `mutool draw -s t` (neither writes pixels anywhere);
# - one process a page (start, open, draw): velotool and mutool draw without output, and
#   velotool writing a PNG against pdftocairo writing one to /dev/null.
# Whole documents (the files with the most text pages): `velotool render --all` without output
# against pdftoppm writing PPM to /dev/null and mutool draw without output; the ratio's median
# over documents. Peaks are the largest resident set of any run of that tool in that measure.
# The book: the corpus joined into one PDF with `qpdf --empty --pages` (every file both tools
# draw without error, stress cases left out: files on which either spends over a second of
# processor time a page), every page written as a PPM file by `velotool render --all` and by
# `mutool draw`, each a whole process, in BENCH_REPEAT alternated runs: the median time, the
# largest peak, and the median processor time (user and system; both tools draw on one thread,
# so on a busy machine it is the steadier measure). BENCH_CPUS pins every run to those
# processors (a taskset list, for example 3).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
dpi=${2:-150}
exec python3 - "$velotool" "$dpi" "$here" <<'PY'
import glob, json, os, resource, shutil, statistics, subprocess, sys, tempfile, time

velotool, dpi, root = sys.argv[1], sys.argv[2], sys.argv[3]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
per_file = max(1, int(os.environ.get("BENCH_PAGES_PER_FILE", "8")))
doc_count = max(1, int(os.environ.get("BENCH_DOCS", "3")))
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if not files:
    sys.exit("no PDFs in %s" % corpus)
scratch = tempfile.mkdtemp(prefix="velo-bench-")
png = os.path.join(scratch, "page.png")


sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, alternated, assemble_book, run_once, timed as timed_n  # noqa: E402


def book_render():
    book_dir = tempfile.mkdtemp(prefix="velo-bench-book-")
    book, pages, count, stress = assemble_book(corpus, velotool, book_dir, dpi)
    cpu = {}

    def remove_pages(name):
        # Gigabytes of pages left behind would be written back, or truncated, while the next run
        # writes its own: each run starts without the other's.
        for f in glob.glob(os.path.join(book_dir, name[0] + "*.ppm")):
            os.remove(f)

    res = alternated([("velotool", [velotool, "render", book, "--all", "--dpi", dpi, "-o", os.path.join(book_dir, "v%d.ppm")]),
                      ("mutool", ["mutool", "draw", "-q", "-r", dpi, "-o", os.path.join(book_dir, "m%d.ppm"), book])], repeat, cpu,
                     remove_pages)
    print("# book: %d pages of %d files in %s, every page to PPM at %s dpi, median of %d alternated runs; "
          "stress cases left out: %s" % (pages, count, os.path.normpath(corpus), dpi, repeat, ", ".join(stress) or "none"))
    (vt, vpeak, vok), (mt, mpeak, mok) = res["velotool"], res["mutool"]
    if not (vok and mok):
        print("book render: a run failed (velotool %s, mutool %s)" % ("ok" if vok else "failed", "ok" if mok else "failed"))
    print("book render, velotool: median %.1f ms, %.2fx mutool, peak %.1f MB" % (vt * 1000, vt / max(mt, 1e-9), vpeak / 1024.0))
    print("book render, mutool draw: median %.1f ms, 1.00x mutool, peak %.1f MB" % (mt * 1000, mpeak / 1024.0))
    print("book render processor time, velotool: median %.1f ms, %.2fx mutool, peak %.1f MB" %
          (cpu["velotool"] * 1000, cpu["velotool"] / max(cpu["mutool"], 1e-9), vpeak / 1024.0))
    print("book render processor time, mutool draw: median %.1f ms, 1.00x mutool, peak %.1f MB" %
          (cpu["mutool"] * 1000, mpeak / 1024.0))
    shutil.rmtree(book_dir, ignore_errors=True)


if os.environ.get("BENCH_BOOK_ONLY") == "1":
    book_render()
    sys.exit(0)


def timed(cmd):
    return timed_n(cmd, repeat)


def text_pages(path):
    """1-based numbers of the text pages of a file, by velotool's drawing statistics."""
    p = subprocess.run([velotool, "render", path, "--all", "--dpi", "9", "--stats"], capture_output=True, timeout=300)
    try:
        stats = json.loads(p.stdout.decode("utf-8", "replace"))
    except ValueError:
        return []
    out = []
    for page in stats.get("pages", []):
        s = page.get("stats", {})
        glyphs = s.get("glyphs_drawn", 0) + s.get("glyphs_fallback", 0) + s.get("type3_glyphs_drawn", 0)
        images = s.get("images_drawn", 0) + s.get("inline_images_drawn", 0)
        if glyphs >= 200 and images == 0 and s.get("shadings_drawn", 0) == 0:
            out.append(page["page"])
    return out


def velotool_page_times(path):
    """Fastest in-process milliseconds of each page (from 1), and the peak KiB of the runs."""
    best, peak = {}, 0
    for _ in range(repeat):
        out = tempfile.TemporaryFile()
        start = time.perf_counter()
        p = subprocess.Popen([velotool, "render-times", path, "--dpi", dpi], stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        peak = max(peak, usage.ru_maxrss)
        out.seek(0)
        try:
            pages = json.loads(out.read().decode("utf-8", "replace"))["pages"]
        except (ValueError, KeyError):
            return {}, peak
        for page in pages:
            n, ms = page["page"], page["ms"]
            best[n] = min(best.get(n, ms), ms)
    return best, peak


def mutool_page_times(path):
    """Fastest of mutool's own page timings (whole milliseconds), and the peak KiB."""
    best, peak = {}, 0
    for _ in range(repeat):
        p = subprocess.Popen(["mutool", "draw", "-q", "-s", "t", "-r", dpi, path], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        text = p.stdout.read().decode("utf-8", "replace")
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        peak = max(peak, usage.ru_maxrss)
        for line in text.splitlines():
            parts = line.split()
            if len(parts) >= 4 and parts[0] == "page" and parts[-1].endswith("ms"):
                try:
                    n, ms = int(parts[-2]), float(parts[-1][:-2])
                except ValueError:
                    continue
                best[n] = min(best.get(n, ms), ms)
    return best, peak


velo_page, mu_page, velo_png, cairo_page = Measure(), Measure(), Measure(), Measure()
velo_inproc, mu_inproc = Measure(), Measure()
docs = []  # (text page count, size, path)
pages_timed = 0
for f in files:
    try:
        pages = text_pages(f)
    except subprocess.TimeoutExpired:
        continue
    if not pages:
        continue
    docs.append((len(pages), os.path.getsize(f), f))
    vt, vpeak = velotool_page_times(f)
    mt, mpeak = mutool_page_times(f)
    for n in pages:
        if n in vt and n in mt:
            # mutool reports whole milliseconds: a page under half a millisecond counts as 0.5.
            velo_inproc.add(vt[n] / 1000.0, vpeak, vt[n] / max(mt[n], 0.5))
            mu_inproc.add(mt[n] / 1000.0, mpeak, 1.0)
    for n in pages[:per_file]:
        v = timed([velotool, "render", f, "--page", str(n), "--dpi", dpi])
        m = timed(["mutool", "draw", "-q", "-r", dpi, f, str(n)])
        vp = timed([velotool, "render", f, "--page", str(n), "--dpi", dpi, "-o", png])
        c = timed(["pdftocairo", "-png", "-singlefile", "-r", dpi, "-f", str(n), "-l", str(n), f, "-"])
        if not (v[2] and m[2] and vp[2] and c[2]):
            continue
        pages_timed += 1
        velo_page.add(v[0], v[1], v[0] / max(m[0], 1e-6))
        mu_page.add(m[0], m[1], 1.0)
        velo_png.add(vp[0], vp[1], vp[0] / max(c[0], 1e-6))
        cairo_page.add(c[0], c[1], 1.0)

docs.sort(reverse=True)
velo_doc, ppm_doc, mu_doc = Measure(), Measure(), Measure()
doc_names = []
for _, _, f in docs[:doc_count]:
    v = timed([velotool, "render", f, "--all", "--dpi", dpi])
    p = timed(["sh", "-c", 'exec pdftoppm -r "$1" "$2" > /dev/null', "pdftoppm", dpi, f])
    m = timed(["mutool", "draw", "-q", "-r", dpi, f])
    if not (v[2] and p[2] and m[2]):
        continue
    doc_names.append(os.path.basename(f))
    velo_doc.add(v[0], v[1], v[0] / max(p[0], 1e-6))
    ppm_doc.add(p[0], p[1], 1.0)
    mu_doc.add(m[0], m[1], v[0] / max(m[0], 1e-6))

for leftover in glob.glob(os.path.join(scratch, "*")):
    os.remove(leftover)
os.rmdir(scratch)
print("# %d text pages of %d files in %s (%d as processes), %s dpi, fastest of %d runs" %
      (len(velo_inproc.times), len(docs), os.path.normpath(corpus), pages_timed, dpi, repeat))
print(velo_inproc.line("page render in one process, velotool", "mutool"))
print(mu_inproc.line("page render in one process, mutool draw", "mutool"))
print(velo_page.line("page render as a process, velotool (no output)", "mutool"))
print(mu_page.line("page render as a process, mutool draw (no output)", "mutool"))
print(velo_png.line("page render as a process, velotool (PNG)", "pdftocairo"))
print(cairo_page.line("page render as a process, pdftocairo (PNG)", "pdftocairo"))
print("# whole documents: %s" % ", ".join(doc_names))
print(velo_doc.line("document render velotool (no output)", "pdftoppm"))
print(ppm_doc.line("document render pdftoppm (PPM)", "pdftoppm"))
r = mu_doc.ratios
mu_doc.ratios = [1.0] * len(r)
print(mu_doc.line("document render mutool draw (no output)", "mutool"))
if r:
    print("document render velotool against mutool draw: median %.1f ms, %.2fx mutool, peak %.1f MB" %
          (statistics.median(velo_doc.times) * 1000, statistics.median(r), velo_doc.peak / 1024.0))
book_render()
PY
