#!/bin/sh
# Page exports of velotool against poppler's tools on the same pages. Not a test: it prints one
# line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/export.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs; default ../shared/corpus/pdfjs), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3), BENCH_FILES (documents measured, the first with text
# in name order; default 12), BENCH_PAGES (pages per document, from the first; default 10),
# BENCH_DPI (resolution of the TIFF pages; default 150).
#
# "docx export" is the whole `velotool export FILE --format docx --pages 1-K` process beside the
# whole `pdftotext -f 1 -l K FILE OUT.txt` process; "tiff page" is `velotool export --format tiff`
# of the first page beside `pdftocairo -tiff` of that page at the same resolution; "tiff
# document" the same for pages 1 to K (one file per page for both). Ratios are medians of the
# per-document ratios; the peak is velotool's.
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
dpi = os.environ.get("BENCH_DPI", "150")
for tool in ("pdftotext", "pdftocairo", "pdfinfo"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-export-")
docs = benchlib.text_documents(corpus, limit, per_doc)

docx, text, tiff1, cairo1, tiffn, cairon = (benchlib.Measure() for _ in range(6))
try:
    for path, k in docs:
        out = os.path.join(scratch, "out")
        v = benchlib.timed([velotool, "export", path, "--format", "docx", "--pages", "1-%d" % k, "-o", out + ".docx"],
                           repeat)
        p = benchlib.timed(["pdftotext", "-f", "1", "-l", str(k), path, out + ".txt"], repeat)
        if v[2] and p[2]:
            docx.add(v[0], v[1], v[0] / max(p[0], 1e-6))
            text.add(p[0], p[1], 1.0)
        v = benchlib.timed([velotool, "export", path, "--format", "tiff", "--dpi", dpi, "--pages", "1", "-o",
                            out + ".tif"], repeat)
        p = benchlib.timed(["pdftocairo", "-tiff", "-r", dpi, "-f", "1", "-l", "1", "-singlefile", path, out], repeat)
        if v[2] and p[2]:
            tiff1.add(v[0], v[1], v[0] / max(p[0], 1e-6))
            cairo1.add(p[0], p[1], 1.0)
        v = benchlib.timed([velotool, "export", path, "--format", "tiff", "--dpi", dpi, "--pages", "1-%d" % k, "-o",
                            out + ".tif"], repeat)
        p = benchlib.timed(["pdftocairo", "-tiff", "-r", dpi, "-f", "1", "-l", str(k), path, out], repeat)
        if v[2] and p[2]:
            tiffn.add(v[0], v[1], v[0] / max(p[0], 1e-6))
            cairon.add(p[0], p[1], 1.0)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

print("# %d documents of %s, up to %d pages each, %s dpi, fastest of %d runs" %
      (len(docs), os.path.normpath(corpus), per_doc, dpi, repeat))
print(docx.line("docx export, velotool", "pdftotext"))
print(text.line("text export, pdftotext", "pdftotext"))
print(tiff1.line("tiff page, velotool", "pdftocairo"))
print(cairo1.line("tiff page, pdftocairo", "pdftocairo"))
print(tiffn.line("tiff pages, velotool", "pdftocairo"))
print(cairon.line("tiff pages, pdftocairo", "pdftocairo"))
PY
