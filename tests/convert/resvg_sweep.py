#!/usr/bin/python3
"""svg-to-pdf over the resvg test suite, beside rsvg-convert -f pdf. Not a ctest (it starts some
five thousand processes); run it by hand:

    tests/convert/resvg_sweep.py VELOTOOL [CORPUS] [-j N] [--list FAILURES.txt]

Cases whose root asks a preserveAspectRatio other than xMidYMid meet are left out (the export
always fits the drawing whole and centred). For every other case: velotool exits 0, qpdf --check
passes, pdfinfo's page size is the root's size (width and height in points: mm, cm, in, pc and Q
converted, px, pt and plain numbers one point each, else the viewBox's size, else 612 x 792,
rounded, at least 1), and the page drawn by pdftocairo at the reference PNG's size is compared
with the reference over white, as is rsvg-convert's PDF. A match: no more than 0.5 % of the
pixels differ by more than 32 in a channel, no differing pixel has a whole 3 x 3 neighbourhood
of differing pixels, and the mean channel error is below 1.0 (tests/scene/render/image_compare.h).
"""
import math
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

from PIL import Image, ImageChops, ImageFilter, ImageStat

UNITS = {"mm": 72 / 25.4, "cm": 72 / 2.54, "in": 72.0, "pc": 12.0, "Q": 72 / 101.6, "pt": 1.0, "px": 1.0, "": 1.0}


def root_tag(text):
    m = re.search(r"<(?:[A-Za-z_][\w.-]*:)?svg\b([^>]*)>", text, re.S)
    return m.group(1) if m else None


def attr(tag, name):
    m = re.search(r"(?:^|\s)" + name + r"\s*=\s*(\"([^\"]*)\"|'([^']*)')", tag)
    if not m:
        return ""
    return m.group(2) if m.group(2) is not None else m.group(3)


def length(text):
    m = re.match(r"[0-9.]+", text)
    if not m:
        return -1
    num = re.match(r"[0-9]*\.?[0-9]*", m.group(0)).group(0)
    try:
        v = float(num)
    except ValueError:
        return -1
    unit = text[len(num):]
    if unit == "%":
        return -1
    return v * UNITS.get(unit, 1.0)


def expected_size(tag):
    w, h = length(attr(tag, "width")), length(attr(tag, "height"))
    if not (w > 0 and h > 0):
        vb = attr(tag, "viewBox") or attr(tag, "viewbox")
        nums = re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", vb)
        if len(nums) == 4 and float(nums[2]) > 0 and float(nums[3]) > 0:
            w, h = float(nums[2]), float(nums[3])
        else:
            w, h = 612.0, 792.0
    side = lambda v: max(1.0, min(14400.0, math.floor(v + 0.5)))
    return side(w), side(h)


def matches(ref_png, drawn_png):
    try:
        ref = Image.open(ref_png).convert("RGBA")
        drawn = Image.open(drawn_png).convert("RGB")
    except OSError:
        return False
    if ref.size != drawn.size:
        return False
    white = Image.new("RGBA", ref.size, (255, 255, 255, 255))
    ours = Image.alpha_composite(white, ref).convert("RGB")
    diff = ImageChops.difference(ours, drawn)
    channels = diff.split()
    worst = ImageChops.lighter(ImageChops.lighter(channels[0], channels[1]), channels[2])
    mask = worst.point(lambda v: 255 if v > 32 else 0)
    n = ref.size[0] * ref.size[1]
    differing = mask.histogram()[255]
    eroded = mask.filter(ImageFilter.MinFilter(3)).histogram()[255]
    mae = sum(ImageStat.Stat(diff).mean) / 3
    return differing * 100.0 / n <= 0.5 and eroded == 0 and mae < 1.0


def run(cmd, timeout=60):
    try:
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout).returncode, None
    except subprocess.TimeoutExpired:
        return -1, None


def pdf_size(pdf):
    p = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    m = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", p.stdout)
    return (float(m.group(1)), float(m.group(2))) if m else None


def one_case(args):
    velotool, svg = args
    with open(svg, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    tag = root_tag(text)
    if tag is None:
        return svg, "no-root", None
    par = " ".join(attr(tag, "preserveAspectRatio").split())
    if par and par != "xMidYMid meet" and par != "xMidYMid":
        return svg, "excluded", None
    ref = svg[:-4] + ".png"
    with tempfile.TemporaryDirectory(prefix="resvg-sweep-") as tmp:
        ours_pdf, peer_pdf = os.path.join(tmp, "ours.pdf"), os.path.join(tmp, "peer.pdf")
        result = {}
        rc, _ = run([velotool, "svg-to-pdf", svg, "-o", ours_pdf])
        result["exit"] = rc == 0
        if rc == 0:
            result["qpdf"] = run(["qpdf", "--check", ours_pdf])[0] in (0, 3)
            size = pdf_size(ours_pdf)
            want = expected_size(tag)
            result["size"] = size is not None and abs(size[0] - want[0]) < 0.01 and abs(size[1] - want[1]) < 0.01
        if os.path.exists(ref):
            w, h = Image.open(ref).size
            for key, pdf in (("ours", ours_pdf), ("peer", peer_pdf)):
                if key == "peer":
                    run(["rsvg-convert", "-f", "pdf", "-o", peer_pdf, svg])
                stem = os.path.join(tmp, key)
                if os.path.exists(pdf) and run(["pdftocairo", "-png", "-singlefile", "-scale-to-x", str(w),
                                                "-scale-to-y", str(h), pdf, stem])[0] == 0:
                    result[key + "_match"] = matches(ref, stem + ".png")
                else:
                    result[key + "_match"] = False
        return svg, "checked", result


def main():
    args = sys.argv[1:]
    jobs, listing = 2, None
    if "-j" in args:
        i = args.index("-j")
        jobs = int(args[i + 1])
        del args[i:i + 2]
    if "--list" in args:
        i = args.index("--list")
        listing = args[i + 1]
        del args[i:i + 2]
    velotool = os.path.abspath(args[0])
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = args[1] if len(args) > 1 else os.path.join(here, "..", "..", "..", "shared", "corpus", "resvg", "tests")
    cases = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if f.endswith(".svg"))
    counts = {"cases": 0, "excluded": 0, "exit": 0, "qpdf": 0, "size": 0, "ours_match": 0, "peer_match": 0, "refs": 0}
    failures = []
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        for svg, status, r in pool.map(one_case, [(velotool, c) for c in cases], chunksize=4):
            counts["cases"] += 1
            if status != "checked":
                counts["excluded"] += 1
                continue
            for key in ("exit", "qpdf", "size"):
                if r.get(key):
                    counts[key] += 1
                else:
                    failures.append("%s %s" % (key, os.path.relpath(svg, corpus)))
            if "ours_match" in r:
                counts["refs"] += 1
                counts["ours_match"] += bool(r["ours_match"])
                counts["peer_match"] += bool(r["peer_match"])
                if r["peer_match"] and not r["ours_match"]:
                    failures.append("peer-only %s" % os.path.relpath(svg, corpus))
    checked = counts["cases"] - counts["excluded"]
    print("cases %d, left out for their preserveAspectRatio %d, checked %d" % (counts["cases"], counts["excluded"], checked))
    print("velotool exit 0: %d, qpdf --check clean: %d, page size as the root says: %d" %
          (counts["exit"], counts["qpdf"], counts["size"]))
    print("matching the reference over white (of %d with one): velotool %d, rsvg-convert %d" %
          (counts["refs"], counts["ours_match"], counts["peer_match"]))
    if listing:
        with open(listing, "w") as f:
            f.write("\n".join(failures) + "\n")
    ok = counts["exit"] == checked and counts["qpdf"] == checked and counts["size"] == checked
    sys.exit(0 if ok and counts["ours_match"] >= counts["peer_match"] else 1)


if __name__ == "__main__":
    main()
