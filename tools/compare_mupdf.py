#!/usr/bin/python3
"""Ranks pages by how far `velotool render` strays from `mutool draw` on a corpus of real PDFs.

    tools/compare_mupdf.py [--velotool PATH] [--dpi 72] [--jobs 4] [--timeout 120]
                           [--keep DIR] [--worst 40] [FILE ...]

Without FILEs it takes every PDF under /usr/share/doc (recursively) and the qpdf corpus beside
the work tree (../shared/corpus/qpdf/*.pdf). Each file is drawn whole by both tools into a
scratch folder (each tool capped at --timeout seconds); files that MuPDF cannot open are
skipped. A pixel of ours counts as unexplained when a channel lies outside the minimum and
maximum of the reference's 3x3 neighbourhood widened by --widen levels, which forgives
anti-aliasing and half-pixel placement; a page's score is its fraction of unexplained pixels.
A page size that differs by more than one pixel, or a page that we do not draw at all, scores 1.

Prints the ranking (worst first) and a summary; with --keep, writes ours and MuPDF's PNGs of
the --worst pages into DIR as NNN-ours.png / NNN-mupdf.png / NNN-diff.png. Not a test: needs
python3-numpy and python3-pil.
"""
import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read_ppm(path):
    """An (h, w, 3) uint8 array from a binary PPM, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields, pos = [], 0
    while len(fields) < 4 and pos < len(data):
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if len(fields) < 4 or fields[0] != b"P6" or fields[3] != b"255":
        return None
    try:
        w, h = int(fields[1]), int(fields[2])
    except ValueError:
        return None
    if w <= 0 or h <= 0 or len(data) < pos + w * h * 3:
        return None
    return np.frombuffer(data, dtype=np.uint8, count=w * h * 3, offset=pos).reshape(h, w, 3)


def envelope(ref, radius=1):
    """Per-channel minimum and maximum over each pixel's (2 radius + 1)^2 neighbourhood."""
    pad = np.pad(ref, ((radius, radius), (radius, radius), (0, 0)), mode="edge").astype(np.int16)
    h, w = ref.shape[:2]
    lo = np.full(ref.shape, 255, np.int16)
    hi = np.zeros(ref.shape, np.int16)
    for dy in range(2 * radius + 1):
        for dx in range(2 * radius + 1):
            win = pad[dy:dy + h, dx:dx + w]
            np.minimum(lo, win, out=lo)
            np.maximum(hi, win, out=hi)
    return lo, hi


def unexplained(ours, ref, widen):
    """Mask of our pixels outside the reference's widened envelope (over the common area)."""
    h, w = min(ours.shape[0], ref.shape[0]), min(ours.shape[1], ref.shape[1])
    o = ours[:h, :w].astype(np.int16)
    lo, hi = envelope(ref[:h, :w])
    return ((o < lo - widen) | (o > hi + widen)).any(axis=2)


def run(cmd, timeout):
    try:
        p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "timeout"


def compare_file(path, velotool, dpi, timeout, widen):
    """[(path, page, score, note)] for every page MuPDF draws; [] when MuPDF cannot open it."""
    scratch = tempfile.mkdtemp(prefix="velo-cmp-")
    try:
        rc, err = run(["mutool", "draw", "-q", "-r", str(dpi), "-c", "rgb", "-o",
                       os.path.join(scratch, "mu%d.ppm"), path], timeout)
        refs = sorted(glob.glob(os.path.join(scratch, "mu*.ppm")), key=lambda s: int(s[len(scratch) + 3:-4]))
        if not refs:
            return []
        vrc, verr = run([velotool, "render", path, "--all", "--dpi", str(dpi), "-o",
                         os.path.join(scratch, "ve%d.ppm")], timeout)
        note_all = "" if vrc == 0 else ("velotool timeout" if vrc is None else "velotool exit %s" % vrc)
        out = []
        for ref_path in refs:
            n = int(ref_path[len(scratch) + 3:-4])
            ref = read_ppm(ref_path)
            ours = read_ppm(os.path.join(scratch, "ve%d.ppm" % n))
            if ref is None:
                continue
            if ours is None:
                out.append((path, n, 1.0, note_all or "no page from velotool"))
                continue
            if abs(ours.shape[0] - ref.shape[0]) > 1 or abs(ours.shape[1] - ref.shape[1]) > 1:
                note = "size %dx%d vs %dx%d" % (ours.shape[1], ours.shape[0], ref.shape[1], ref.shape[0])
                rx, ry = ref.shape[1] / ours.shape[1], ref.shape[0] / ours.shape[0]
                if abs(rx - ry) < 0.01:
                    note += " (MuPDF scaled by %.2f: /UserUnit?)" % rx
                out.append((path, n, 1.0, note))
                continue
            bad = unexplained(ours, ref, widen)
            out.append((path, n, float(bad.mean()), note_all))
        return out
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def keep_pages(rows, keep_dir, velotool, dpi, timeout, widen):
    from PIL import Image
    os.makedirs(keep_dir, exist_ok=True)
    for rank, (path, page, score, note) in enumerate(rows, 1):
        scratch = tempfile.mkdtemp(prefix="velo-keep-")
        try:
            run(["mutool", "draw", "-q", "-r", str(dpi), "-c", "rgb", "-o", os.path.join(scratch, "mu.ppm"),
                 path, str(page)], timeout)
            run([velotool, "render", path, "--page", str(page), "--dpi", str(dpi), "-o",
                 os.path.join(scratch, "ve.ppm")], timeout)
            ref, ours = read_ppm(os.path.join(scratch, "mu.ppm")), read_ppm(os.path.join(scratch, "ve.ppm"))
            stem = os.path.join(keep_dir, "%03d" % rank)
            if ref is not None:
                Image.fromarray(ref).save(stem + "-mupdf.png")
            if ours is not None:
                Image.fromarray(ours).save(stem + "-ours.png")
            if ref is not None and ours is not None:
                bad = unexplained(ours, ref, widen)
                h, w = bad.shape
                diff = ref[:h, :w].copy() // 3 + 170
                diff[bad] = (255, 0, 0)
                Image.fromarray(diff).save(stem + "-diff.png")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*")
    ap.add_argument("--velotool", default=os.path.join(ROOT, "build", "tools", "velotool", "velotool"))
    ap.add_argument("--dpi", type=int, default=72)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--widen", type=int, default=24)
    ap.add_argument("--tolerance", type=float, default=0.005,
                    help="a page whose score is at most this counts as matching")
    ap.add_argument("--keep", help="folder for PNGs of the worst pages")
    ap.add_argument("--worst", type=int, default=40, help="pages listed (and kept)")
    args = ap.parse_args()

    files = args.files
    if not files:
        files = sorted(glob.glob("/usr/share/doc/**/*.pdf", recursive=True))
        files += sorted(glob.glob(os.path.join(ROOT, "..", "shared", "corpus", "qpdf", "*.pdf")))
    rows, skipped = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(compare_file, f, args.velotool, args.dpi, args.timeout, args.widen) for f in files]
        for fut in futures:
            r = fut.result()
            if not r:
                skipped += 1
            rows.extend(r)
    rows.sort(key=lambda r: (-r[2], r[0], r[1]))
    within = sum(1 for r in rows if r[2] <= args.tolerance)
    for path, page, score, note in rows[:args.worst]:
        print("%.4f  %s p%d  %s" % (score, os.path.relpath(os.path.realpath(path)), page, note))
    print("files: %d compared, %d skipped (MuPDF drew nothing)" % (len(files) - skipped, skipped))
    print("pages: %d, within %.3f: %d, worse: %d" % (len(rows), args.tolerance, within, len(rows) - within))
    if args.keep:
        keep_pages(rows[:args.worst], args.keep, args.velotool, args.dpi, args.timeout, args.widen)
    return 0


if __name__ == "__main__":
    sys.exit(main())
