#!/bin/sh
# The document host as velotool drives it, against qpdf rewriting the same file. Not a test: it
# prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/host.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs; default ../shared/corpus/pdfjs), BENCH_REPEAT
# (runs per timing, the fastest counts; default 3), BENCH_FILES (corpus files timed; default 30).
#
# Measures, each against the whole `qpdf FILE OUT` process on the same file:
# - open: the whole `velotool host FILE` process with an empty script (start, open, the
#   signature check when the file is signed);
# - save: the "ms" of a `save` step after VELO_ROTATE_PAGE=1 turned page 1 (an appended update);
# - measurement: the whole process of one `export_measure` (smallest preset, page 1) waited for,
#   less the open process (the assembly, the two private documents, two renders, the compare).
# Then find_text beside pdftotext | grep, and recognize_text beside tesseract (see below).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import glob, json, os, shutil, subprocess, sys, tempfile, time

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
limit = max(1, int(os.environ.get("BENCH_FILES", "30")))
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))[:limit]
if not files:
    sys.exit("no PDFs in %s" % corpus)
if not shutil.which("qpdf"):
    sys.exit("qpdf is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-host-")
copy, out = os.path.join(scratch, "copy.pdf"), os.path.join(scratch, "out.pdf")


def script(name, steps):
    path = os.path.join(scratch, name + ".json")
    with open(path, "w") as f:
        json.dump({"steps": steps}, f)
    return path


empty = script("empty", [])
save = script("save", [{"call": "save"}])
measure = script("measure", [{"call": "export_measure", "settings": {"preset": 3}, "page": 1}])


def save_ms(path):
    best, peak = None, 0
    for _ in range(repeat):
        shutil.copyfile(path, copy)
        env = dict(os.environ, VELO_ROTATE_PAGE="1")
        p = subprocess.run(["/usr/bin/time", "-f", "%M", velotool, "host", copy, save], env=env,
                           capture_output=True)
        if p.returncode != 0:
            return None
        step = json.loads(p.stdout)["steps"][0]
        if step["result"]["kind"] != 1:
            return None
        best = step["ms"] if best is None else min(best, step["ms"])
        peak = max(peak, int(p.stderr.split()[-1]))
    return best / 1000.0, peak


def qpdf_time(path):
    """Fastest `qpdf FILE OUT` in seconds; qpdf's exit 3 (warnings) counts as done."""
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        code = subprocess.run(["qpdf", path, out], capture_output=True).returncode
        if code not in (0, 3):
            return None
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


opened, saved, measured = Measure(), Measure(), Measure()
skipped = 0
for f in files:
    q = qpdf_time(f)
    o, opeak, ook = timed([velotool, "host", f, empty], repeat)
    if q is None or not ook:
        skipped += 1
        continue
    opened.add(o, opeak, o / q)
    s = save_ms(f)
    if s is not None:
        saved.add(s[0], s[1], s[0] / q)
    m, mpeak, mok = timed([velotool, "host", f, measure], repeat)
    if mok:
        measured.add(max(m - o, 0.0), mpeak, max(m - o, 0.0) / q)
print(opened.line("host open, whole process (%d files, %d skipped)" % (len(opened.times), skipped), "qpdf"))
print(saved.line("host save after a page turn (appended update)", "qpdf"))
print(measured.line("host export measurement, smallest preset", "qpdf"))

# -- Text: find_text over every page (the step's "ms") beside `pdftotext FILE - | grep -ci WORD`,
# and recognize_text of each scanned page (the whole process less an empty run on the same scan)
# beside `tesseract` on the same picture: pages 1..BENCH_OCR_PAGES (default 3) of BENCH_OCR_PDF
# (default the corpus's qpdf/11-pages.pdf) scanned at 150 dpi with pdftoppm and img2pdf.
find = script("find", [{"call": "find_text", "query": "the"}])
recognise = script("recognise", [{"call": "recognize_text"}])


def step_ms(path, steps):
    best, peak = None, 0
    for _ in range(repeat):
        p = subprocess.run(["/usr/bin/time", "-f", "%M", velotool, "host", path, steps], capture_output=True)
        if p.returncode != 0:
            return None
        ms = json.loads(p.stdout)["steps"][0]["ms"]
        best = ms if best is None else min(best, ms)
        peak = max(peak, int(p.stderr.split()[-1]))
    return best / 1000.0, peak


found = Measure()
if shutil.which("pdftotext"):
    for f in files:
        peer, _, pok = timed(["sh", "-c", 'pdftotext "$1" - | grep -ci the >/dev/null; true', "sh", f], repeat)
        mine = step_ms(f, find)
        if pok and mine is not None and peer > 0:
            found.add(mine[0], mine[1], mine[0] / peer)
print(found.line("host find_text over every page", "pdftotext | grep -ci"))

recognised = Measure()
ocr_pdf = os.environ.get("BENCH_OCR_PDF", os.path.join(root, "..", "shared", "corpus", "qpdf", "11-pages.pdf"))
if os.path.exists(ocr_pdf) and all(shutil.which(t) for t in ("pdftoppm", "img2pdf", "tesseract")):
    for page in range(1, max(1, int(os.environ.get("BENCH_OCR_PAGES", "3"))) + 1):
        stem = os.path.join(scratch, "scan")
        png, scan = stem + ".png", stem + ".pdf"
        if subprocess.run(["pdftoppm", "-r", "150", "-f", str(page), "-l", str(page), "-singlefile", "-png", ocr_pdf,
                           stem], capture_output=True).returncode != 0:
            break
        if subprocess.run(["img2pdf", png, "-o", scan], capture_output=True).returncode != 0:
            continue
        peer, _, pok = timed(["tesseract", png, os.path.join(scratch, "tess")], repeat)
        base, _, bok = timed([velotool, "host", scan, empty], repeat)
        whole, peak, wok = timed([velotool, "host", scan, recognise], repeat)
        if pok and bok and wok and peer > 0:
            recognised.add(max(whole - base, 0.0), peak, max(whole - base, 0.0) / peer)
print(recognised.line("host recognize_text per scanned page", "tesseract"))
shutil.rmtree(scratch, ignore_errors=True)
PY
