#!/bin/sh
# Text recognition cost of velotool against the tesseract command on the same scans. Not a test:
# it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/ocr.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs; default ../shared/corpus/pdfjs), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3), BENCH_PAGES (the pages scanned, "file:page" separated
# by spaces; default a dense paper page, a form and two short pages).
#
# Each page is scanned by tools/gen/make_ocr_scan.py (pdftoppm at 300 dpi wrapped by img2pdf).
# "ocr page" is the whole `velotool ocr SCAN.pdf` process (open, record the page, draw it at
# 300 dpi, recognise, write the layer), the peer the whole `tesseract SCAN.png -` process on the
# PNG the scan was made from; "ocr page, saved" adds -o OUT.pdf. Both run with OMP_THREAD_LIMIT=1
# (Tesseract's OpenMP threads spin while they wait). The ratio is the median of the per-page
# ratios; one line per page follows with its own figures.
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
pages = os.environ.get("BENCH_PAGES", "tracemonkey.pdf:1 opt_demo.pdf:1 pr7352.pdf:1 issue6108.pdf:1").split()
for tool in ("tesseract", "pdftoppm", "img2pdf", "qpdf"):
    if not shutil.which(tool):
        sys.exit("%s is not installed" % tool)
os.environ["OMP_THREAD_LIMIT"] = "1"
scratch = tempfile.mkdtemp(prefix="velo-bench-ocr-")
try:
    plain, saved = benchlib.Measure(), benchlib.Measure()
    rows = []
    for item in pages:
        name, _, number = item.partition(":")
        src = os.path.join(corpus, name)
        if not os.path.exists(src):
            print("%s: not in the corpus" % name)
            continue
        stem = os.path.join(scratch, name.replace(".pdf", "") + "-" + number)
        subprocess.run([sys.executable, os.path.join(root, "tools", "gen", "make_ocr_scan.py"), src, number or "1",
                        stem + ".pdf", "--png", stem + ".png"], check=True)
        t_peer, m_peer, ok_peer = benchlib.timed(["tesseract", stem + ".png", "-"], repeat)
        t_ocr, m_ocr, ok_ocr = benchlib.timed([velotool, "ocr", stem + ".pdf"], repeat)
        t_save, m_save, ok_save = benchlib.timed([velotool, "ocr", stem + ".pdf", "-o", stem + "-ocr.pdf"], repeat)
        if not (ok_peer and ok_ocr and ok_save):
            print("%s: a run failed" % item)
            continue
        plain.add(t_ocr, m_ocr, t_ocr / t_peer)
        saved.add(t_save, m_save, t_save / t_peer)
        rows.append("  %s: velotool %.0f ms, peak %.1f MB; tesseract %.0f ms, peak %.1f MB" % (
            item, t_ocr * 1000, m_ocr / 1024.0, t_peer * 1000, m_peer / 1024.0))
    print(plain.line("ocr page", "tesseract"))
    print(saved.line("ocr page, saved", "tesseract"))
    for r in rows:
        print(r)
finally:
    shutil.rmtree(scratch, ignore_errors=True)
PY
