#!/bin/sh
# The scripted print's sheets and the scripted PNG export beside poppler's tools on the same
# pages. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/print.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs; default ../shared/corpus/pdfjs), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3), BENCH_FILES (documents measured, the first with text
# in name order; default 12), BENCH_PAGES (pages per document, from the first; default 10).
#
# "sheets" is `velotool sheets FILE --pages 1-K -o OUT.pdf` (pages fitted on US Letter sheets, the
# PDF VELO_PRINT_XPS writes and a print queue receives) beside `pdftocairo -pdf -paper letter -f 1
# -l K`; "png export" is `velotool velo-export FILE 'png;1-K;150;DIR'` (VELO_EXPORT's own run)
# beside `pdftoppm -png -r 150 -f 1 -l K`. Ratios are medians of the per-document ratios; the
# peak is velotool's (and the peer's on its own line).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import os, shutil, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
import benchlib

corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
limit = max(1, int(os.environ.get("BENCH_FILES", "12")))
per_doc = max(1, int(os.environ.get("BENCH_PAGES", "10")))
for tool in ("pdftocairo", "pdftoppm", "pdfinfo", "pdftotext"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-print-")
docs = benchlib.text_documents(corpus, limit, per_doc)

sheets, cairo, png, ppm = (benchlib.Measure() for _ in range(4))
try:
    for path, k in docs:
        out = os.path.join(scratch, "out")
        v = benchlib.timed([velotool, "sheets", path, "--pages", "1-%d" % k, "-o", out + ".pdf"], repeat)
        p = benchlib.timed(["pdftocairo", "-pdf", "-paper", "letter", "-f", "1", "-l", str(k), path, out + "-c.pdf"],
                           repeat)
        if v[2] and p[2]:
            sheets.add(v[0], v[1], v[0] / max(p[0], 1e-6))
            cairo.add(p[0], p[1], 1.0)
        pages = os.path.join(scratch, "pages")
        shutil.rmtree(pages, ignore_errors=True)
        os.makedirs(pages)
        v = benchlib.timed([velotool, "velo-export", path, "png;1-%d;150;%s" % (k, pages)], repeat)
        p = benchlib.timed(["pdftoppm", "-png", "-r", "150", "-f", "1", "-l", str(k), path, os.path.join(pages, "p")],
                           repeat)
        if v[2] and p[2]:
            png.add(v[0], v[1], v[0] / max(p[0], 1e-6))
            ppm.add(p[0], p[1], 1.0)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

print("# %d documents of %s, up to %d pages each, fastest of %d runs" %
      (len(docs), os.path.normpath(corpus), per_doc, repeat))
print(sheets.line("sheets, velotool", "pdftocairo"))
print(cairo.line("sheets, pdftocairo", "pdftocairo"))
print(png.line("png export, VELO_EXPORT", "pdftoppm"))
print(ppm.line("png pages, pdftoppm", "pdftoppm"))
PY
