#!/bin/sh
# Projection speed and memory of velotool against pdftocairo's SVG output, and the memory of
# baked pictures, on the PDFs of ../shared/corpus/pdfjs. Not a test: it prints one line per
# measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/project.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of PDFs), BENCH_REPEAT (runs per timing, the fastest counts;
# default 3), BENCH_PAGES_PER_FILE (pages timed per file; default 3), BENCH_DOCS (largest
# documents projected whole; default 3).
#
# Measures:
# - one page as a process (start, open, project, write the SVG): `velotool project --page N`
#   against `pdftocairo -svg -f N -l N`, the ratio's median over pages;
# - whole documents (the files with the most pages): `velotool project --document` with every
#   page materialised against `pdftocairo -svg` of the whole file;
# - pictures: every baked object of tracemonkey.pdf with `velotool bake --scale 4`, one process
#   each, against `pdftoppm -r 288` of the object's page; and all of them in one process through
#   the renderer's picture cache, as an edit script of `bake` steps.
# Peaks are the largest resident set of any run of that tool in that measure.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import glob, json, os, statistics, subprocess, sys, tempfile, time

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
per_file = max(1, int(os.environ.get("BENCH_PAGES_PER_FILE", "3")))
doc_count = max(1, int(os.environ.get("BENCH_DOCS", "3")))
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if not files:
    sys.exit("no PDFs in %s" % corpus)
scratch = tempfile.mkdtemp(prefix="velo-bench-")
out_svg = os.path.join(scratch, "out.svg")
out_png = os.path.join(scratch, "out.png")


sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, run_once, timed as timed_n  # noqa: E402


def timed(cmd):
    return timed_n(cmd, repeat)


def page_count(path):
    p = subprocess.run(["pdfinfo", path], capture_output=True)
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Pages:"):
            try:
                return int(line.split()[1])
            except ValueError:
                return 0
    return 0


velo_page, cairo_page = Measure(), Measure()
docs = []
for f in files:
    n = page_count(f)
    if n <= 0:
        continue
    docs.append((n, os.path.getsize(f), f))
    for page in range(1, min(n, per_file) + 1):
        v = timed([velotool, "project", f, "--page", str(page), "-o", out_svg])
        c = timed(["pdftocairo", "-svg", "-f", str(page), "-l", str(page), f, out_svg])
        if not (v[2] and c[2]):
            continue
        velo_page.add(v[0], v[1], v[0] / max(c[0], 1e-6))
        cairo_page.add(c[0], c[1], 1.0)

docs.sort(reverse=True)
velo_doc, cairo_doc = Measure(), Measure()
names = []
for n, _, f in docs[:doc_count]:
    pages = ",".join(str(p) for p in range(1, n + 1))
    v = timed([velotool, "project", f, "--document", "--budget", str(n), "--materialize", pages, "-o", out_svg])
    c = timed(["pdftocairo", "-svg", f, out_svg])
    if not (v[2] and c[2]):
        continue
    names.append("%s (%d pages)" % (os.path.basename(f), n))
    velo_doc.add(v[0] / n, v[1], v[0] / max(c[0], 1e-6))
    cairo_doc.add(c[0] / n, c[1], 1.0)

bake, ppm, together = Measure(), Measure(), Measure()
trace = os.path.join(corpus, "tracemonkey.pdf")
steps = []
if os.path.exists(trace):
    n = page_count(trace)
    for page in range(1, n + 1):
        listing = subprocess.run([velotool, "project", trace, "--page", str(page), "--objects"], capture_output=True)
        try:
            objects = json.loads(listing.stdout.decode("utf-8", "replace"))["objects"]
        except (ValueError, KeyError):
            continue
        for o in objects:
            if o["element"] != "baked":
                continue
            steps.append({"op": "bake", "oid": o["oid"], "scale": 4})
            b = timed([velotool, "bake", trace, "--oid", o["oid"], "--scale", "4", "-o", out_png])
            p = timed(["pdftoppm", "-r", "288", "-png", "-singlefile", "-f", str(page), "-l", str(page), trace,
                       os.path.join(scratch, "ref")])
            if b[2] and p[2]:
                bake.add(b[0], b[1], b[0] / max(p[0], 1e-6))
                ppm.add(p[0], p[1], 1.0)
    script = os.path.join(scratch, "bake.json")
    with open(script, "w") as f:
        json.dump(steps, f)
    t = timed([velotool, "edit", trace, script])
    if t[2] and steps:
        together.add(t[0], t[1], t[0] / max(sum(ppm.times), 1e-6))

for leftover in glob.glob(os.path.join(scratch, "*")):
    os.remove(leftover)
os.rmdir(scratch)
print("# %d pages of %d files in %s, fastest of %d runs" % (len(velo_page.times), len(docs),
                                                          os.path.normpath(corpus), repeat))
print(velo_page.line("page projection as a process, velotool", "pdftocairo -svg"))
print(cairo_page.line("page projection as a process, pdftocairo -svg", "pdftocairo -svg"))
print("# whole documents, time per page: %s" % ", ".join(names))
print(velo_doc.line("document projection per page, velotool", "pdftocairo -svg"))
print(cairo_doc.line("document projection per page, pdftocairo -svg", "pdftocairo -svg"))
print("# %d baked pictures of tracemonkey.pdf at scale 4" % len(bake.times))
print(bake.line("baked picture as a process, velotool bake", "pdftoppm -r 288 (its page)"))
print(ppm.line("page picture as a process, pdftoppm -r 288", "pdftoppm -r 288 (its page)"))
print(together.line("every picture of tracemonkey.pdf in one process, velotool edit (bake steps)",
                    "pdftoppm -r 288 of their pages"))
PY
