#!/bin/sh
# Reads over every page of long files: Find of a word on the last page only (`velotool find`, the
# find controller as the bar drives it, from the first page), and the text of every page
# (`velotool text --page 1 --through N`), beside the peers' whole-document text reads
# (`pdftotext`, `mutool draw -F txt`). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x 14-page, peak <M> MB
#
# and for the find the resident memory once the document is open and once the search has ended.
#
#   bench/find-long.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_BOOKS (a folder holding book-14.pdf, book-1408.pdf and book-20k.pdf, the
# corpus's tracemonkey.pdf joined by `qpdf --empty --pages`; by default made so), BENCH_REPEAT
# (runs per timing on the shorter files; default 3), BENCH_LONG_REPEAT (on 20,000 pages; default 1).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(sys.argv[2], "bench"))
from benchlib import joined_book, write_one_page_pdf  # noqa: E402

velotool = sys.argv[1]
books = os.environ.get("BENCH_BOOKS", "")
tracemonkey = os.path.join(sys.argv[2], "..", "shared", "corpus", "pdfjs", "tracemonkey.pdf")
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
long_repeat = max(1, int(os.environ.get("BENCH_LONG_REPEAT", "1")))
for tool in ("qpdf", "pdftotext", "mutool", "/usr/bin/time"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")
WORD = "Quixotically"


def word_page(path):
    """A page whose one line is the word, in a standard font."""
    content = b"BT /F1 24 Tf 72 700 Td (" + WORD.encode() + b") Tj ET"
    write_one_page_pdf(path, content, b"<< /Font << /F1 5 0 R >> >>",
                       [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])


def run(cmd, keep=False):
    """Seconds, peak resident KiB and (with keep) standard output of one process. The peak is read by
    /usr/bin/time, a small process the command is started from: a child started from this script
    would count the script's own pages in its peak."""
    report = os.path.join(folder, "time.txt")
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M"] + cmd, stderr=subprocess.DEVNULL,
                         stdout=subprocess.PIPE if keep else subprocess.DEVNULL).stdout
    seconds = time.perf_counter() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return seconds, peak, out


folder = tempfile.mkdtemp(prefix="bench-find-long-")
try:
    word = os.path.join(folder, "word.pdf")
    word_page(word)
    files = []
    for label, name, count in (("14 pages", "book-14.pdf", 14), ("1,408 pages", "book-1408.pdf", 1408),
                               ("20,000 pages", "book-20k.pdf", 20000)):
        source = os.path.join(books, name) if books else ""
        if not os.path.exists(source):
            # Made from the corpus when BENCH_BOOKS does not hold it.
            if not os.path.exists(tracemonkey):
                sys.exit("no " + name + " in BENCH_BOOKS and no tracemonkey.pdf at " + tracemonkey)
            source = joined_book(tracemonkey, count, os.path.join(folder, "joined-" + name))
        path = os.path.join(folder, name)
        subprocess.run(["qpdf", "--empty", "--pages", source, "1-z", word, "1", "--", path], check=True)
        pages = int(subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True,
                                   check=True).stdout)
        files.append((label, path, pages, long_repeat if pages > 10000 else repeat))
    base = {}

    def line(measure, label, ms, peak_kib, extra=""):
        key = measure
        if label == "14 pages":
            base[key] = ms
        ratio = ms / base[key] if base.get(key) else 0
        print("%s, %s: median %.0f ms, %.2fx 14-page, peak %.0f MB%s"
              % (measure, label, ms, ratio, peak_kib / 1024, extra), flush=True)

    for label, path, pages, n in files:
        finds = []
        for _ in range(n):
            _, _, out = run([velotool, "find", path, WORD], keep=True)
            finds.append(json.loads(out))
        if any(f["count"] != 1 for f in finds):
            print("find on %s: %s hits, not 1" % (label, [f["count"] for f in finds]))
        first = statistics.median(f["times"]["first_hit_ms"] for f in finds)
        whole = statistics.median(f["times"]["ended_ms"] for f in finds)
        peak = max(f["memory"]["peak_kib"] for f in finds)
        opened = statistics.median(f["memory"]["opened_kib"] for f in finds)
        after = statistics.median(f["memory"]["after_kib"] for f in finds)
        line("find, first hit (word on the last page)", label, first, peak)
        line("find, whole search", label, whole, peak,
             ", resident %.0f MB open, %.0f MB after" % (opened / 1024, after / 1024))
        for measure, cmd in (("text of every page, velotool", [velotool, "text", path, "--page", "1", "--through",
                                                               str(pages)]),
                             ("text of every page, pdftotext", ["pdftotext", "-q", path, "-"]),
                             ("text of every page, mutool draw -F txt", ["mutool", "draw", "-q", "-F", "txt", "-o",
                                                                         "-", path])):
            runs = [run(cmd) for _ in range(n)]
            line(measure, label, statistics.median(r[0] for r in runs) * 1000, max(r[1] for r in runs))
finally:
    shutil.rmtree(folder)
PY
