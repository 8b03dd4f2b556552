#!/bin/sh
# Applying redactions: three word boxes on each of a document's first pages, applied and saved,
# against mutool applying the same boxes. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/redact.sh [FILE]        (default: tracemonkey.pdf of the corpus)
#
# Environment: VELOTOOL (default build/tools/velotool/velotool), BENCH_CORPUS (folder of PDFs;
# default ../shared/corpus/pdfjs), BENCH_PAGES (pages redacted; default 10), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3).
#
# The boxes are the pdftotext -bbox boxes of three words of each page. velotool runs one
# `velotool edit FILE SCRIPT -o OUT` whose script marks the boxes of each page and applies the
# page's marks (the save is a full rewrite); mutool runs one `mutool run` script that adds a
# Redact annotation per box and calls applyRedactions on each page, then saves with garbage
# collection, so that the removed content leaves its file too. N is the whole process divided by
# the pages; the peer is mutool's process on the same pages; the peak is velotool's. A second
# measure takes away each tool's run of the same script without any page (opening and saving
# only), which leaves the cost of the redactions themselves.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" "$@" <<'PY'
import json, os, re, shutil, subprocess, sys, tempfile
sys.path.insert(0, os.path.join(sys.argv[1], "bench"))
import benchlib

root = sys.argv[1]
velotool = os.environ.get("VELOTOOL", os.path.join(root, "build", "tools", "velotool", "velotool"))
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
src = sys.argv[2] if len(sys.argv) > 2 else os.path.join(corpus, "tracemonkey.pdf")
pages = max(1, int(os.environ.get("BENCH_PAGES", "10")))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
for tool in ("pdftotext", "mutool"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-redact-")

WORD = re.compile(r'<page width="([0-9.]+)" height="([0-9.]+)">|'
                  r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>')


def word_boxes(path, count):
    """Per page, up to three words of five letters or more as (x0, y0, x1, y1) from the page's top."""
    html = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", str(count), path, "-"],
                          capture_output=True).stdout.decode("utf-8", "replace")
    out, height = [], 0
    for m in WORD.finditer(html):
        if m.group(1):
            height = float(m.group(2))
            out.append((height, []))
        elif out and len(out[-1][1]) < 3 and re.fullmatch(r"[A-Za-z]{5,}", m.group(7)):
            out[-1][1].append(tuple(float(m.group(i)) for i in range(3, 7)))
    return out


boxes = word_boxes(src, pages)
pages = len(boxes)


def velotool_script(n):
    steps = []
    for i in range(n):
        height, words = boxes[i]
        rects = [[x0, height - y1, x1, height - y0] for x0, y0, x1, y1 in words]
        if rects:
            steps.append({"op": "mark-redaction", "page": i + 1, "rects": rects})
            steps.append({"op": "apply-redactions", "page": i + 1})
    path = os.path.join(scratch, "velo%d.json" % n)
    with open(path, "w") as f:
        json.dump(steps, f)
    return path


def mutool_script(n):
    # MuPDF's page space has its origin at the top left, as pdftotext's boxes do.
    lines = ["var doc = new PDFDocument(scriptArgs[0]);"]
    for i in range(n):
        words = boxes[i][1]
        if not words:
            continue
        lines.append("var page = doc.loadPage(%d);" % i)
        for x0, y0, x1, y1 in words:
            lines.append("page.createAnnotation('Redact').setRect([%f, %f, %f, %f]);" % (x0, y0, x1, y1))
        lines.append("page.applyRedactions();")
    lines.append("doc.save(scriptArgs[1], 'garbage');")
    path = os.path.join(scratch, "mutool%d.js" % n)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


# Pages whose redaction velotool refuses (a word drawn by a form XObject that reaches out of its
# box, say) are left out of both runs.
run = subprocess.run([velotool, "edit", src, velotool_script(pages)], capture_output=True)
steps = json.load(open(velotool_script(pages)))
results = json.loads(run.stdout.decode())["steps"]
for step, result in zip(steps, results):
    if not result["ok"]:
        boxes[step["page"] - 1] = (boxes[step["page"] - 1][0], [])
kept = sum(1 for _, words in boxes[:pages] if words)
if kept == 0:
    sys.exit("velotool refused every page")

out = os.path.join(scratch, "out.pdf")
velo = [benchlib.timed([velotool, "edit", src, velotool_script(n), "-o", out, "--save", "full"], repeat)
        for n in (0, pages)]
peer = [benchlib.timed(["mutool", "run", mutool_script(n), src, out], repeat) for n in (0, pages)]
for (t, _, ok), what in zip(velo + peer, ("velotool, no page", "velotool", "mutool, no page", "mutool")):
    if not ok:
        sys.exit("the %s run failed (its files are in %s)" % (what, scratch))
whole, only = benchlib.Measure(), benchlib.Measure()
whole.add(velo[1][0] / kept, velo[1][1], velo[1][0] / peer[1][0])
only.add((velo[1][0] - velo[0][0]) / kept, velo[1][1], (velo[1][0] - velo[0][0]) / max(peer[1][0] - peer[0][0], 1e-6))
name = os.path.basename(src)
print(whole.line("redact %s, 3 words/page, %d pages, saved (per page)" % (name, kept), "mutool"))
print(only.line("redact %s, 3 words/page, %d pages, less open+save (per page)" % (name, kept), "mutool"))
shutil.rmtree(scratch, ignore_errors=True)
PY
