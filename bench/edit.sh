#!/bin/sh
# Keystroke to screen for a one-word text replacement: the edit (velotool's replace-text) plus
# projecting that page again, as the canvas does after an edit. Not a test: it prints one line
# per page measured,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/edit.sh [FILE PAGE]        (default: a scripted 20000-operator page and the densest
#                                     corpus pages)
#
# Environment: VELOTOOL (default build/tools/velotool/velotool), BENCH_CORPUS (folder of PDFs;
# default ../shared/corpus/pdfjs), BENCH_STEPS (replacements per page; default 21), BENCH_DENSEST
# (corpus pages measured; default 3).
#
# On the scripted page it also times a move, a recolour and a restyle (colour, and font in one
# installed family): velotool edit runs once with one edit and once with 1 + BENCH_EDITS edits
# (default 10) of the kind, each the fastest of three; N is the difference over BENCH_EDITS. And
# it saves ten font restyles in one family and reports how many font programs the saved file
# gained (the face embedded once is bound again).
#
# One velotool process runs BENCH_STEPS replacements of a word of the page (the word and a
# variant of it, in turn), each with "project":true; N is the median over the steps after the
# first of the step's "ms_edit" + "ms_project". The peer is pdftoppm drawing the same page at
# 96 dpi (the whole process); the peak is velotool's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" "$@" <<'PY'
import glob, json, os, re, shutil, statistics, subprocess, sys, tempfile
sys.path.insert(0, os.path.join(sys.argv[1], "bench"))
import benchlib

root = sys.argv[1]
velotool = os.environ.get("VELOTOOL", os.path.join(root, "build", "tools", "velotool", "velotool"))
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "pdfjs"))
steps = max(2, int(os.environ.get("BENCH_STEPS", "21")))
densest = max(1, int(os.environ.get("BENCH_DENSEST", "3")))
for tool in ("pdftotext", "pdftoppm"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-edit-")


def scripted_page():
    """A page of 20000 operators: 1000 text objects of five operators and 7500 filled squares.
    The font is an indirect object, as producers write them (a font written straight into the
    resources is loaded again at every Tf)."""
    ops = []
    for i in range(1000):
        ops.append("BT /F1 6 Tf %d %d Td (word%d text here) Tj ET" % (20 + (i % 5) * 115, 20 + (i // 5) * 3.7, i))
    for i in range(7500):
        ops.append("%d %d 1 1 re f" % (i % 600, (i * 7) % 780))
    path = os.path.join(scratch, "ops20k.pdf")
    benchlib.write_one_page_pdf(path, "\n".join(ops).encode(), b"<< /Font << /F1 5 0 R >> >>",
                                [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])
    return path


def words_of(path, page):
    r = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), path, "-"], capture_output=True)
    return re.findall(r"\b[A-Za-z]{4,}\b", r.stdout.decode("utf-8", "replace"))


def targets():
    """The page asked for, or the scripted page and the corpus pages with the most words, densest
    first (measure() passes over pages whose text cannot be replaced)."""
    if len(sys.argv) >= 4:
        return [(sys.argv[2], int(sys.argv[3]))]
    found = [(scripted_page(), 1)]
    pages = []
    for path in sorted(glob.glob(os.path.join(corpus, "*.pdf")))[:40]:
        for page in (1, 2, 3):
            n = len(words_of(path, page))
            if n:
                pages.append((n, path, page))
    pages.sort(reverse=True)
    return found + [(p, g) for _, p, g in pages]


def measure(path, page):
    words = words_of(path, page)
    if not words:
        return "%s page %d: no word to replace" % (os.path.basename(path), page)
    word = words[len(words) // 2]
    other = word[::-1] if word[::-1] != word else word[1:] + word[0]  # the font has its letters
    script, current = [], word
    for i in range(steps):
        nxt = other if current == word else word
        script.append({"op": "replace-text", "page": page, "find": current, "text": nxt, "project": True})
        current = nxt
    script_path = os.path.join(scratch, "script.json")
    with open(script_path, "w") as f:
        json.dump(script, f)
    out = os.path.join(scratch, "out.json")
    with open(out, "wb") as f:
        p = subprocess.Popen([velotool, "edit", path, script_path], stdout=f, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(p.pid, 0)
    with open(out) as f:
        entries = json.load(f)["steps"]
    times = [e["ms_edit"] + e["ms_project"] for e in entries[1:] if e.get("ok") and "ms_project" in e]
    if not times:
        return None  # refused: fonts of this page cannot be edited in place
    peer, _, _ = benchlib.timed(["pdftoppm", "-r", "96", "-f", str(page), "-l", str(page), path,
                                 os.path.join(scratch, "peer")], 3)
    median = statistics.median(times)
    return "replace %s on %s page %d: median %.1f ms, %.2fx pdftoppm page, peak %.1f MB" % (
        word, os.path.basename(path), page, median, median / (peer * 1000), usage.ru_maxrss / 1024.0)


edits = max(1, int(os.environ.get("BENCH_EDITS", "10")))


def timed_script(path, script, out=None):
    script_path = os.path.join(scratch, "edits.json")
    with open(script_path, "w") as f:
        json.dump(script, f)
    cmd = [velotool, "edit", path, script_path] + (["-o", out] if out else [])
    return benchlib.timed(cmd, 3)


def object_edits(path):
    """Per-edit time of moves, recolours and restyles on the scripted page (1000 text objects,
    then 7500 squares), later objects first so earlier ids stay put."""
    peer, _, _ = benchlib.timed(["pdftoppm", "-r", "96", path, os.path.join(scratch, "peer")], 3)
    kinds = {
        "move": lambda i: {"op": "move", "oid": "p0/%d" % (999 - i), "dx": 1, "dy": 0},
        "recolour": lambda i: {"op": "set-fill", "oid": "p0/%d" % (8499 - i), "color": "#ff0000"},
        "restyle colour": lambda i: {"op": "restyle-text", "page": 1, "find": "word%d text here" % (900 + i),
                                     "color": "#0000ff"},
        "restyle font": lambda i: {"op": "restyle-text", "page": 1, "find": "word%d text here" % (900 + i),
                                   "font": "DejaVu Sans"},
    }
    for name, make in kinds.items():
        one, _, ok1 = timed_script(path, [make(0)])
        many, peak, ok2 = timed_script(path, [make(i) for i in range(edits + 1)])
        if not (ok1 and ok2):
            print("%s on the scripted page: refused" % name, flush=True)
            continue
        per = max(0.0, (many - one) / edits)
        print("%s on the scripted page: median %.1f ms, %.2fx pdftoppm page, peak %.1f MB" % (
            name, per * 1000, per / peer, peak / 1024.0), flush=True)
    # Ten font restyles in one family: the saved file gains one font program, not ten.
    sizes = []
    for n in (1, 10):
        out = os.path.join(scratch, "restyled%d.pdf" % n)
        timed_script(path, [kinds["restyle font"](i) for i in range(n)], out)
        r = subprocess.run(["pdffonts", out], capture_output=True, text=True) if shutil.which("pdffonts") else None
        embedded = sum(1 for line in (r.stdout.splitlines() if r else []) if "DejaVuSans" in line)
        sizes.append((os.path.getsize(out) if os.path.exists(out) else 0, embedded))
    print("ten font restyles in one family: %d embedded font(s), saved file %+.1f KB against one restyle" % (
        sizes[1][1], (sizes[1][0] - sizes[0][0]) / 1024.0), flush=True)


try:
    if len(sys.argv) < 4:
        object_edits(scripted_page())
    corpus_pages = 0
    for path, page in targets():
        if corpus_pages >= densest + 1:
            break
        line = measure(path, page)
        if line is None and len(sys.argv) >= 4:
            line = "%s page %d: the replacement was refused" % (os.path.basename(path), page)
        if line:
            print(line, flush=True)
            corpus_pages += 1
finally:
    shutil.rmtree(scratch, ignore_errors=True)
PY
