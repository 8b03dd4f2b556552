#!/usr/bin/python3
"""Finds the pages where `velotool render` differs from two referees that agree with each other.

    tools/corpus_compare.py [-j JOBS] [--velotool PATH] [--dpi 72] [--pages 3] [--timeout 60]
                            [--memory-mb 4096] [--margin 3] [--floor 30] [--csv OUT.csv]
                            [--keep DIR] [FILE ...]

Without FILEs it takes every PDF of the pdfjs and qpdf corpora beside the work tree
(../shared/corpus/pdfjs/*.pdf, ../shared/corpus/qpdf/*.pdf). Pages 1 to --pages of each file
are drawn by `velotool render`, `mutool draw` and `pdftoppm`, every process bounded in time and
address space. Each page gets two scores, in dB of PSNR over all channels: ours against
MuPDF's, and pdftoppm's against MuPDF's (the referees' agreement). A page is a miss when ours
is more than --margin dB below the referees' agreement and under --floor dB: the referees agree
with each other and not with us. A page drawn a size that differs from MuPDF's by more than a
pixel is a miss too, unless it is pdftoppm's size and the referees differ in size. A page the referees do not both draw is not counted; a page we do not
draw (an error, a crash or the time bound) is failed.

Prints a line per miss and per failed page, then "N pages, agree A, miss M, failed F". With
--csv every page's scores are written as rows; with --keep, ours, MuPDF's and pdftoppm's
pictures of each miss are kept in DIR. Not a test: needs python3-numpy (and python3-pil for
--keep).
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


def psnr(a, b):
    """PSNR in dB over the common area of two pictures."""
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    d = a[:h, :w].astype(np.int32) - b[:h, :w].astype(np.int32)
    mse = float(np.mean(d * d))
    return PSNR_CAP if mse == 0 else min(PSNR_CAP, 10.0 * math.log10(255.0 * 255.0 / mse))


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


def compare_file(path, args):
    """[(path, page, ours_db or None, referees_db, verdict, note)] for the pages both referees draw."""
    runner = Runner(args.timeout, args.memory_mb)
    pages = min(args.pages, page_count(runner, path))
    scratch = tempfile.mkdtemp(prefix="velo-corpus-")
    rows = []
    try:
        for n in range(1, pages + 1):
            mu_path = os.path.join(scratch, "mu%d.ppm" % n)
            pp_stem = os.path.join(scratch, "pp%d" % n)
            ve_path = os.path.join(scratch, "ve%d.ppm" % n)
            runner.run(["mutool", "draw", "-q", "-r", str(args.dpi), "-c", "rgb", "-o", mu_path, path, str(n)])
            runner.run(["pdftoppm", "-q", "-r", str(args.dpi), "-f", str(n), "-l", str(n), "-singlefile",
                        path, pp_stem])
            mu, pp = read_ppm(mu_path), read_ppm(pp_stem + ".ppm")
            if mu is None or pp is None:
                continue
            referees = psnr(pp, mu) if same_size(pp, mu) else 0.0
            rc, _, err = runner.run([args.velotool, "render", path, "--page", str(n), "--dpi", str(args.dpi),
                                     "-o", ve_path])
            ours = read_ppm(ve_path) if rc == 0 else None
            if ours is None:
                rows.append((path, n, None, referees, "failed", why(rc, err) if rc != 0 else "no picture"))
                continue
            if not same_size(ours, mu):
                # The referees disagree on the size (pdftoppm ignores /UserUnit): no verdict
                # against a page drawn at the size of either.
                if same_size(ours, pp) and not same_size(pp, mu):
                    rows.append((path, n, psnr(ours, pp), referees, "agree", "referees differ in size"))
                    continue
                note = "size %dx%d, MuPDF %dx%d" % (ours.shape[1], ours.shape[0], mu.shape[1], mu.shape[0])
                rows.append((path, n, 0.0, referees, "miss", note))
                keep(args, path, n, ours, mu, pp)
                continue
            score = psnr(ours, mu)
            miss = score < referees - args.margin and score < args.floor
            rows.append((path, n, score, referees, "miss" if miss else "agree", ""))
            if miss:
                keep(args, path, n, ours, mu, pp)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return rows


def keep(args, path, page, ours, mu, pp):
    if not args.keep:
        return
    from PIL import Image
    stem = os.path.join(args.keep, "%s-p%d" % (os.path.splitext(os.path.basename(path))[0], page))
    for name, pic in (("ours", ours), ("mutool", mu), ("pdftoppm", pp)):
        Image.fromarray(pic).save("%s-%s.png" % (stem, name))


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
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    rows = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for result in pool.map(lambda f: compare_file(f, args), files):
            rows.extend(result)
    rows.sort(key=lambda r: (r[0], r[1]))

    def name(path):
        return os.path.join(os.path.basename(os.path.dirname(path)), os.path.basename(path))

    for path, page, ours, referees, verdict, note in rows:
        if verdict == "miss":
            print("miss    %s p%d: ours %.1f dB, referees %.1f dB%s" % (name(path), page, ours, referees,
                                                                       ("  (" + note + ")") if note else ""))
        elif verdict == "failed":
            print("failed  %s p%d: %s" % (name(path), page, note))
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(["file", "page", "ours_db", "referees_db", "verdict", "note"])
            for path, page, ours, referees, verdict, note in rows:
                out.writerow([name(path), page, "" if ours is None else "%.2f" % ours, "%.2f" % referees,
                              verdict, note])
    count = {v: sum(1 for r in rows if r[4] == v) for v in ("agree", "miss", "failed")}
    print("%d pages, agree %d, miss %d, failed %d" % (len(rows), count["agree"], count["miss"], count["failed"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
