#!/usr/bin/python3
"""Finds the pages where `velotool render` differs from two referees that agree with each other.

    tools/corpus_compare.py [-j JOBS] [--velotool PATH] [--previous PATH] [--dpi 72] [--pages 3]
                            [--timeout 60] [--memory-mb 4096] [--margin 3] [--floor 30]
                            [--worse-by 1] [--csv OUT.csv] [--keep DIR] [FILE ...]

Without FILEs it takes every PDF of the pdfjs and qpdf corpora beside the work tree
(../shared/corpus/pdfjs/*.pdf, ../shared/corpus/qpdf/*.pdf). Pages 1 to --pages of each file
are drawn by `velotool render`, `mutool draw` and `pdftoppm`, every process bounded in time and
address space. Each page gets two scores, in dB of PSNR over all channels: ours against
MuPDF's, and pdftoppm's against MuPDF's (the referees' agreement). A page is a miss when ours
is more than --margin dB below the referees' agreement and under --floor dB: the referees agree
with each other and not with us. A page drawn a size that differs from MuPDF's by more than a
pixel is a miss too, unless it is pdftoppm's size and the referees differ in size. A page the
referees do not both draw is not counted; a page we do not draw (an error, a crash or the time
bound) is failed.

A whole-page score hides a fault in a small part of a page, so each page is also cut into a 4x4
grid of blocks and scored block by block: a page whose whole agrees but one of whose blocks
falls under the same rule (against the referees' agreement on that block) is a block miss, and
its worst block is reported.

With --previous (the velotool of the last landed build) each page is drawn by that build too
and scored the same way, so the counts are given for both builds. A page whose score against
MuPDF and against pdftoppm both fall by more than --worse-by dB, over the whole page or in one
block, and end under 40 dB, got worse: a regression even when it still agrees.

Prints a line per miss, block miss, failed page and page that got worse, then "N pages, agree A,
miss M, block miss B, failed F" (and the previous build's counts and "worse W" with
--previous). With --csv every page's scores are written as rows; with --keep, ours, MuPDF's and
pdftoppm's pictures (and the previous build's) of each miss or worse page are kept in DIR. Not a
test: needs python3-numpy (and python3-pil for --keep).
"""
import argparse
import concurrent.futures
import csv
import glob
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_mupdf import read_ppm  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPORA = ("pdfjs", "qpdf")
PSNR_CAP = 99.0  # identical pictures
GRID = 4  # blocks a side
WORSE_BELOW = 40.0  # a drop that leaves a score above this is not seen


def _db(mse):
    return PSNR_CAP if mse == 0 else min(PSNR_CAP, 10.0 * math.log10(255.0 * 255.0 / mse))


def psnr(a, b):
    """PSNR in dB over the common area of two pictures."""
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    d = a[:h, :w].astype(np.int32) - b[:h, :w].astype(np.int32)
    return _db(float(np.mean(d * d)))


def block_psnr(a, b):
    """PSNR in dB of each block of a GRID x GRID cut of the common area, row by row."""
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    d = a[:h, :w].astype(np.int32) - b[:h, :w].astype(np.int32)
    d = d * d
    ys = [h * i // GRID for i in range(GRID + 1)]
    xs = [w * i // GRID for i in range(GRID + 1)]
    out = []
    for r in range(GRID):
        for c in range(GRID):
            cell = d[ys[r]:ys[r + 1], xs[c]:xs[c + 1]]
            out.append(_db(float(np.mean(cell))) if cell.size else PSNR_CAP)
    return out


class Scores:
    """One build's picture of a page against both referees, whole and by block."""

    def __init__(self, pic, mu, pp):
        self.mu = psnr(pic, mu)
        self.pp = psnr(pic, pp) if same_size(pic, pp) else 0.0
        self.mu_blocks = block_psnr(pic, mu)
        self.pp_blocks = block_psnr(pic, pp) if same_size(pic, pp) else [0.0] * (GRID * GRID)


def verdict(s, referees, referee_blocks, args):
    """("agree" | "miss" | "block miss", worst block index, its score)."""
    def misses(ours, ref):
        return ours < ref - args.margin and ours < args.floor

    gap = [o - r for o, r in zip(s.mu_blocks, referee_blocks)]
    worst = min(range(len(gap)), key=gap.__getitem__)
    if misses(s.mu, referees):
        return "miss", worst, s.mu_blocks[worst]
    block_misses = [i for i in range(len(gap)) if misses(s.mu_blocks[i], referee_blocks[i])]
    if block_misses:
        worst = min(block_misses, key=gap.__getitem__)
        return "block miss", worst, s.mu_blocks[worst]
    return "agree", worst, s.mu_blocks[worst]


def got_worse(ours, prev, by):
    """Where ours fell against both referees from the previous build's picture: "" when nowhere."""
    def fell(o_mu, o_pp, p_mu, p_pp):
        return o_mu < p_mu - by and o_pp < p_pp - by and max(o_mu, o_pp) < WORSE_BELOW

    if fell(ours.mu, ours.pp, prev.mu, prev.pp):
        return "page %.1f/%.1f dB, was %.1f/%.1f" % (ours.mu, ours.pp, prev.mu, prev.pp)
    for i in range(GRID * GRID):
        if fell(ours.mu_blocks[i], ours.pp_blocks[i], prev.mu_blocks[i], prev.pp_blocks[i]):
            return "block %s %.1f/%.1f dB, was %.1f/%.1f" % (block_name(i), ours.mu_blocks[i], ours.pp_blocks[i],
                                                               prev.mu_blocks[i], prev.pp_blocks[i])
    return ""


def block_name(i):
    """Row and column of a block, from the top left: "r1c3"."""
    return "r%dc%d" % (i // GRID + 1, i % GRID + 1)


def same_size(a, b):
    return abs(a.shape[0] - b.shape[0]) <= 1 and abs(a.shape[1] - b.shape[1]) <= 1


class Runner:
    def __init__(self, timeout, memory_mb):
        self.timeout = timeout
        self.memory = memory_mb * 1024 * 1024

    def _limit(self):
        if self.memory > 0:
            resource.setrlimit(resource.RLIMIT_AS, (self.memory, self.memory))

    def run(self, cmd):
        """(exit status or None on the time bound, standard output, standard error)."""
        try:
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=self.timeout, preexec_fn=self._limit)
            return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            return None, "", "timeout"


def page_count(runner, path):
    rc, out, _ = runner.run(["pdfinfo", path])
    if rc == 0:
        for line in out.splitlines():
            if line.startswith("Pages:"):
                try:
                    return int(line.split()[1])
                except (IndexError, ValueError):
                    break
    rc, out, _ = runner.run(["qpdf", "--show-npages", path])
    try:
        return int(out.strip()) if rc in (0, 3) else 0
    except ValueError:
        return 0


def why(rc, err):
    if rc is None:
        return "time bound"
    if rc < 0:
        return "signal %d" % -rc
    lines = [l for l in err.strip().splitlines() if l.strip()]
    return "exit %d%s" % (rc, (": " + lines[-1][:120]) if lines else "")


def render(runner, velotool, path, page, args, out):
    """(picture or None, why it is None)."""
    rc, _, err = runner.run([velotool, "render", path, "--page", str(page), "--dpi", str(args.dpi), "-o", out])
    pic = read_ppm(out) if rc == 0 else None
    return pic, ("" if pic is not None else (why(rc, err) if rc != 0 else "no picture"))


def judge(pic, fault, mu, pp, referees, referee_blocks, args):
    """A build's row fields for a page: verdict, whole score, worst block, its score, note, Scores."""
    if pic is None:
        return "failed", None, None, None, fault, None
    if not same_size(pic, mu):
        # The referees disagree on the size (pdftoppm ignores /UserUnit): no verdict against a
        # page drawn at the size of either.
        if same_size(pic, pp) and not same_size(pp, mu):
            return "agree", psnr(pic, pp), None, None, "referees differ in size", None
        note = "size %dx%d, MuPDF %dx%d" % (pic.shape[1], pic.shape[0], mu.shape[1], mu.shape[0])
        return "miss", 0.0, None, None, note, None
    s = Scores(pic, mu, pp)
    kind, worst, worst_db = verdict(s, referees, referee_blocks, args)
    return kind, s.mu, worst, worst_db, "", s


def compare_file(path, args):
    """A dict per page both referees draw: file, page, referees' agreement, ours and (with
    --previous) the previous build's verdict and scores, and what got worse."""
    runner = Runner(args.timeout, args.memory_mb)
    pages = min(args.pages, page_count(runner, path))
    scratch = tempfile.mkdtemp(prefix="velo-corpus-")
    rows = []
    try:
        for n in range(1, pages + 1):
            mu_path = os.path.join(scratch, "mu%d.ppm" % n)
            pp_stem = os.path.join(scratch, "pp%d" % n)
            runner.run(["mutool", "draw", "-q", "-r", str(args.dpi), "-c", "rgb", "-o", mu_path, path, str(n)])
            runner.run(["pdftoppm", "-q", "-r", str(args.dpi), "-f", str(n), "-l", str(n), "-singlefile",
                        path, pp_stem])
            mu, pp = read_ppm(mu_path), read_ppm(pp_stem + ".ppm")
            if mu is None or pp is None:
                continue
            sized = same_size(pp, mu)
            referees = psnr(pp, mu) if sized else 0.0
            referee_blocks = block_psnr(pp, mu) if sized else [0.0] * (GRID * GRID)
            row = {"file": path, "page": n, "referees": referees}
            ours, fault = render(runner, args.velotool, path, n, args, os.path.join(scratch, "ve%d.ppm" % n))
            (row["verdict"], row["ours"], row["block"], row["block_db"], row["note"],
             scores) = judge(ours, fault, mu, pp, referees, referee_blocks, args)
            row["block_referees"] = None if row["block"] is None else referee_blocks[row["block"]]
            prev = None
            row["worse"] = ""
            if args.previous:
                prev, fault = render(runner, args.previous, path, n, args, os.path.join(scratch, "pv%d.ppm" % n))
                (row["prev_verdict"], row["prev"], _, _, _,
                 prev_scores) = judge(prev, fault, mu, pp, referees, referee_blocks, args)
                if scores is not None and prev_scores is not None:
                    row["worse"] = got_worse(scores, prev_scores, args.worse_by)
                elif ours is None and prev is not None:
                    row["worse"] = "fails now"
            rows.append(row)
            if row["verdict"] in ("miss", "block miss") or row["worse"]:
                keep(args, path, n, ours, mu, pp, prev)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return rows


def keep(args, path, page, ours, mu, pp, prev):
    if not args.keep:
        return
    from PIL import Image
    stem = os.path.join(args.keep, "%s-p%d" % (os.path.splitext(os.path.basename(path))[0], page))
    for name, pic in (("ours", ours), ("mutool", mu), ("pdftoppm", pp), ("previous", prev)):
        if pic is not None:
            Image.fromarray(pic).save("%s-%s.png" % (stem, name))


def counts(rows, key):
    kinds = ("agree", "miss", "block miss", "failed")
    n = {v: sum(1 for r in rows if r.get(key) == v) for v in kinds}
    return "agree %d, miss %d, block miss %d, failed %d" % tuple(n[v] for v in kinds)


def default_files():
    files = []
    for corpus in CORPORA:
        files += sorted(glob.glob(os.path.join(ROOT, "..", "shared", "corpus", corpus, "*.pdf")))
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*")
    ap.add_argument("-j", "--jobs", type=int, default=2)
    ap.add_argument("--velotool", default=os.path.join(ROOT, "build", "tools", "velotool", "velotool"))
    ap.add_argument("--dpi", type=int, default=72)
    ap.add_argument("--pages", type=int, default=3, help="pages drawn from the start of each file")
    ap.add_argument("--timeout", type=float, default=60, help="seconds each process may run")
    ap.add_argument("--memory-mb", type=int, default=4096, help="address space each process may take")
    ap.add_argument("--margin", type=float, default=3.0)
    ap.add_argument("--floor", type=float, default=30.0)
    ap.add_argument("--previous", help="velotool of the last landed build, to find the pages that got worse")
    ap.add_argument("--worse-by", type=float, default=1.0, help="dB a score must fall against both referees")
    ap.add_argument("--csv", help="every page's scores, one row each")
    ap.add_argument("--keep", help="folder for the pictures of each miss")
    args = ap.parse_args()

    files = args.files or default_files()
    if not files:
        print("corpus_compare: no PDFs (is ../shared/corpus present?)", file=sys.stderr)
        return 2
    if not os.access(args.velotool, os.X_OK):
        print("corpus_compare: no velotool at %s" % args.velotool, file=sys.stderr)
        return 2
    args.velotool = os.path.abspath(args.velotool)
    if args.previous:
        if not os.access(args.previous, os.X_OK):
            print("corpus_compare: no velotool at %s" % args.previous, file=sys.stderr)
            return 2
        args.previous = os.path.abspath(args.previous)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    rows = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for result in pool.map(lambda f: compare_file(f, args), files):
            rows.extend(result)
    rows.sort(key=lambda r: (r["file"], r["page"]))

    def name(path):
        return os.path.join(os.path.basename(os.path.dirname(path)), os.path.basename(path))

    for r in rows:
        where = "%s p%d" % (name(r["file"]), r["page"])
        note = ("  (" + r["note"] + ")") if r["note"] else ""
        if r["verdict"] == "miss":
            print("miss    %s: ours %.1f dB, referees %.1f dB%s" % (where, r["ours"], r["referees"], note))
        elif r["verdict"] == "block miss":
            print("block   %s: ours %.1f dB at %s, referees %.1f dB there (page %.1f dB)" %
                  (where, r["block_db"], block_name(r["block"]), r["block_referees"], r["ours"]))
        elif r["verdict"] == "failed":
            print("failed  %s: %s" % (where, r["note"]))
        if r["worse"]:
            print("worse   %s: %s" % (where, r["worse"]))
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(["file", "page", "ours_db", "referees_db", "verdict", "worst_block", "block_db",
                          "block_referees_db", "previous_db", "previous_verdict", "worse", "note"])

            def db(v):
                return "" if v is None else "%.2f" % v

            for r in rows:
                out.writerow([name(r["file"]), r["page"], db(r["ours"]), db(r["referees"]), r["verdict"],
                              "" if r["block"] is None else block_name(r["block"]), db(r["block_db"]),
                              db(r["block_referees"]), db(r.get("prev")), r.get("prev_verdict", ""),
                              r["worse"], r["note"]])
    print("%d pages, %s" % (len(rows), counts(rows, "verdict")))
    if args.previous:
        print("previous build: %s; worse %d" % (counts(rows, "prev_verdict"), sum(1 for r in rows if r["worse"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
