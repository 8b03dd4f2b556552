#!/bin/sh
# Page thumbnails through the document facade against mutool. Not a test: it prints one line per
# measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/doc.sh [FILE] [VELOTOOL]   (defaults: tracemonkey.pdf repeated to 350 pages with
#                                     `qpdf --pages`, build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder holding tracemonkey.pdf; default ../shared/corpus/pdfjs),
# BENCH_REPEAT (runs per timing, the fastest counts; default 3), BENCH_BOOK_ONLY=1 (only the
# book's thumbnails below), BENCH_BOOK (a book joined before, used instead of joining the corpus
# again), BENCH_CPUS (processors every run is pinned to, as taskset takes them).
#
# velotool: one whole `velotool doc FILE SCRIPT` process whose script asks for `pageLayout` and
# then a 128-pixel PNG thumbnail of every page (`pageThumbnail`, written to a folder); mutool:
# the whole `mutool draw -w 128 -h 128 -o DIR/%d.png FILE` process. Both over all pages, and
# over the first 24 pages (where the peak memory should lie within 128 MiB of mutool's).
#
# The book's thumbnails: the corpus joined into one PDF as bench/render.sh joins it, a 128-pixel
# thumbnail of every page by one `velotool doc` process and by `mutool draw -w 128 -h 128`, in
# BENCH_REPEAT alternated runs: the median time, the largest peak, and the median processor time
# (user and system; both tools work on one thread). BENCH_CPUS pins every run to those
# processors (a taskset list, for example 3).
#
# Then, over the same file, two whole processes each: `find_text` of one word on every page
# against `pdftotext FILE - | grep -ci WORD`, and `documentInfoJSON` against `pdffonts` followed
# by `pdfinfo`.
# Last, rotating every page by 90 degrees and saving: one whole `velotool doc FILE SCRIPT -o OUT`
# process (`rotatePages` of all pages) against `qpdf --rotate=+90 FILE OUT`.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
file=${1:-}
velotool=${2:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" "$file" <<'PY'
import json, os, shutil, subprocess, sys, tempfile

velotool, root, path = sys.argv[1], sys.argv[2], sys.argv[3]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, alternated, assemble_book, timed  # noqa: E402

if not shutil.which("mutool"):
    sys.exit("mutool is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-doc-")


def book_thumbnails():
    book_dir = os.path.join(scratch, "book")
    os.makedirs(book_dir, exist_ok=True)
    book, pages, count, stress = assemble_book(corpus, velotool, book_dir)
    shots = os.path.join(book_dir, "shots")
    os.makedirs(shots, exist_ok=True)
    steps = [{"call": "pageLayout"}]
    steps += [{"call": "pageThumbnail", "position": n, "size": 128, "out": os.path.join(shots, "v%d.png" % n)}
              for n in range(1, pages + 1)]
    script_ = os.path.join(book_dir, "thumbs.json")
    with open(script_, "w") as f:
        json.dump({"steps": steps}, f)
    cpu = {}
    res = alternated([("velotool", [velotool, "doc", book, script_]),
                      ("mutool", ["mutool", "draw", "-q", "-w", "128", "-h", "128", "-o", os.path.join(shots, "m%d.png"),
                                  book])], repeat, cpu)
    print("# book: %d pages of %d files in %s, median of %d alternated runs; stress cases left out: %s" %
          (pages, count, os.path.normpath(corpus), repeat, ", ".join(stress) or "none"))
    (vt, vpeak, vok), (mt, mpeak, mok) = res["velotool"], res["mutool"]
    if not (vok and mok):
        print("book thumbnails: a run failed (velotool %s, mutool %s)" % ("ok" if vok else "failed", "ok" if mok else "failed"))
    print("doc thumbnails 128 px, book of %d pages, velotool: median %.1f ms, %.2fx mutool draw, peak %.1f MB" %
          (pages, vt * 1000, vt / max(mt, 1e-9), vpeak / 1024.0))
    print("doc thumbnails 128 px, book of %d pages, mutool draw: median %.1f ms, 1.00x mutool draw, peak %.1f MB" %
          (pages, mt * 1000, mpeak / 1024.0))
    print("doc thumbnails 128 px processor time, book of %d pages, velotool: median %.1f ms, %.2fx mutool draw, "
          "peak %.1f MB" % (pages, cpu["velotool"] * 1000, cpu["velotool"] / max(cpu["mutool"], 1e-9), vpeak / 1024.0))
    print("doc thumbnails 128 px processor time, book of %d pages, mutool draw: median %.1f ms, 1.00x mutool draw, "
          "peak %.1f MB" % (pages, cpu["mutool"] * 1000, mpeak / 1024.0))
    shutil.rmtree(book_dir, ignore_errors=True)


if os.environ.get("BENCH_BOOK_ONLY") == "1":
    book_thumbnails()
    shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(0)
if not path:
    trace = os.path.join(corpus, "tracemonkey.pdf")
    if not os.path.exists(trace):
        sys.exit("no FILE given and no %s" % trace)
    path = os.path.join(scratch, "book.pdf")
    subprocess.run(["qpdf", "--empty", "--pages"] + [trace] * 25 + ["--", path], check=True,
                   stderr=subprocess.DEVNULL)

script = os.path.join(scratch, "count.json")
with open(script, "w") as f:
    json.dump({"steps": [{"call": "pageCount"}]}, f)
p = subprocess.run([velotool, "doc", path, script], capture_output=True)
if p.returncode != 0:
    sys.exit("velotool doc cannot open %s" % path)
count = int(json.loads(p.stdout)["steps"][0]["result"])

out_dir = os.path.join(scratch, "out")
os.makedirs(out_dir, exist_ok=True)


def thumbs_script(pages):
    steps = [{"call": "pageLayout"}]
    steps += [{"call": "pageThumbnail", "position": n, "size": 128, "out": os.path.join(out_dir, "%d.png" % n)}
              for n in range(1, pages + 1)]
    name = os.path.join(scratch, "thumbs-%d.json" % pages)
    with open(name, "w") as f:
        json.dump({"steps": steps}, f)
    return name


for label, pages in (("all %d pages" % count, count), ("first %d pages" % min(24, count), min(24, count))):
    ours = timed([velotool, "doc", path, thumbs_script(pages)], repeat)
    mutool = timed(["mutool", "draw", "-q", "-w", "128", "-h", "128", "-o", os.path.join(out_dir, "m%d.png"), path,
                    "1-%d" % pages], repeat)
    m = Measure()
    if ours[2] and mutool[2]:
        m.add(ours[0], ours[1], ours[0] / max(mutool[0], 1e-9))
    print(m.line("doc thumbnails 128 px, %s" % label, "mutool draw"))
    print("  peaks: velotool %.1f MB, mutool %.1f MB (difference %.1f MB)" % (
        ours[1] / 1024.0, mutool[1] / 1024.0, (ours[1] - mutool[1]) / 1024.0))


def one_call_script(name, step):
    path_ = os.path.join(scratch, name)
    with open(path_, "w") as f:
        json.dump({"steps": [step]}, f)
    return path_


quoted = "'" + path.replace("'", "'\\''") + "'"
pairs = (
    ("doc find_text \"trace\", %d pages" % count, "pdftotext | grep -ci",
     [velotool, "doc", path, one_call_script("find.json", {"call": "find_text", "query": "trace"})],
     ["sh", "-c", "pdftotext %s - | grep -ci trace" % quoted]),
    ("doc documentInfoJSON, %d pages" % count, "pdffonts + pdfinfo",
     [velotool, "doc", path, one_call_script("info.json", {"call": "documentInfoJSON"})],
     ["sh", "-c", "pdffonts %s && pdfinfo %s" % (quoted, quoted)]),
)
for name, peer, ours_cmd, peer_cmd in pairs:
    ours = timed(ours_cmd, repeat)
    theirs = timed(peer_cmd, repeat)
    m = Measure()
    if ours[2] and theirs[2]:
        m.add(ours[0], ours[1], ours[0] / max(theirs[0], 1e-9))
    print(m.line(name, peer))
rotate = os.path.join(scratch, "rotate.json")
with open(rotate, "w") as f:
    json.dump({"steps": [{"call": "rotatePages", "pages": list(range(1, count + 1)), "degrees": 90}]}, f)
ours = timed([velotool, "doc", path, rotate, "-o", os.path.join(scratch, "rotated.pdf")], repeat)
peer = timed(["qpdf", "--rotate=+90", path, os.path.join(scratch, "rotated-qpdf.pdf")], repeat)
m = Measure()
if ours[2] and peer[2]:
    m.add(ours[0], ours[1], ours[0] / max(peer[0], 1e-9))
print(m.line("doc rotate every page and save, %d pages" % count, "qpdf --rotate=+90"))
book_thumbnails()
shutil.rmtree(scratch, ignore_errors=True)
PY
