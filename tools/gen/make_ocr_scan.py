#!/usr/bin/env python3
"""A scanned page for the recognition tests: one page of a PDF rendered by pdftoppm and wrapped
by img2pdf into a one-page PDF of the page's displayed size, with nothing but the image on it.

    make_ocr_scan.py SRC.pdf PAGE OUT.pdf [--png OUT.png] [--dpi 300] [--turned]

--png keeps the rendered PNG (what the `tesseract` command is given for comparison). --turned
stores the image turned a quarter counter-clockwise on a landscape media box and shows it
upright through /Rotate 90, as a scanner that feeds pages sideways would.
Needs pdftoppm and pdfinfo (poppler-utils), qpdf and img2pdf.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def page_size(src, page):
    info = subprocess.run(["pdfinfo", "-f", str(page), "-l", str(page), src], capture_output=True, text=True,
                          check=True).stdout
    m = re.search(r"^Page\s+%d size:\s+([0-9.]+) x ([0-9.]+) pts" % page, info, re.M)
    r = re.search(r"^Page\s+%d rot:\s+(\d+)" % page, info, re.M)
    if not m:
        sys.exit("make_ocr_scan: pdfinfo gives no size for page %d of %s" % (page, src))
    w, h = float(m.group(1)), float(m.group(2))
    if r and int(r.group(1)) % 180 == 90:
        w, h = h, w
    return w, h


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("src")
    ap.add_argument("page", type=int)
    ap.add_argument("out")
    ap.add_argument("--png")
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--turned", action="store_true")
    a = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="velo-scan-")
    try:
        src, page = a.src, a.page
        w, h = page_size(src, page)
        if a.turned:
            # The page alone, shown a quarter turn counter-clockwise: rendered, that is the image
            # a sideways scanner stores.
            src = os.path.join(scratch, "turned.pdf")
            subprocess.run(["qpdf", "--empty", "--pages", a.src, str(a.page), "--", "--rotate=-90", src], check=True)
            page = 1
        stem = os.path.join(scratch, "page")
        subprocess.run(["pdftoppm", "-r", str(a.dpi), "-f", str(page), "-l", str(page), "-singlefile", "-png", src,
                        stem], check=True, stderr=subprocess.DEVNULL)
        png = stem + ".png"
        if a.png:
            shutil.copyfile(png, a.png)
        size = "%gptx%gpt" % ((h, w) if a.turned else (w, h))
        subprocess.run(["img2pdf", "--pagesize", size, "--imgsize", size, "--fit", "exact", "--rotation",
                        "90" if a.turned else "0", "-o", a.out, png], check=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
