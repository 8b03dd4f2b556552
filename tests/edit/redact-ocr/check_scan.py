#!/usr/bin/env python3
"""Measures a recognised scan against the page it was made from, for the recognition tests.

    check_scan.py SOURCE.pdf PAGE RECOGNISED.pdf [--png SCAN.png]

Prints one JSON object:
  source_words     words of the source page (pdftotext, NFKC, split at white space)
  found            how many of them the recognised file's text has (as multisets)
  tesseract_found  the same for the `tesseract` command's text of SCAN.png (with --png)
  paired           words that occur once in the source and once in the recognised text
  dy_max           largest distance between the vertical centres of a pair's boxes (points)
  dx_first_max     largest distance between the left edges of pairs that begin a line
  dx_p95           95th percentile of the distance between the horizontal centres of pairs
All boxes are pdftotext -bbox-layout's, in the displayed page's points.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import unicodedata
import html

def text_words(text):
    return unicodedata.normalize("NFKC", text).split()

def pdf_words(pdf, page):
    out = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"], capture_output=True,
                         check=True).stdout.decode("utf-8", "replace")
    return text_words(out)

def boxes(pdf, page):
    """(word, x0, y0, x1, y1, first_in_line) of the page's words."""
    out = subprocess.run(["pdftotext", "-bbox-layout", "-f", str(page), "-l", str(page), pdf, "-"],
                         capture_output=True, check=True).stdout.decode("utf-8", "replace")
    result = []
    for line in re.findall(r"<line[^>]*>(.*?)</line>", out, re.S):
        first = True
        for m in re.finditer(r'<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">(.*?)</word>', line):
            for w in text_words(html.unescape(m.group(5))):
                result.append((w, float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)), first))
                first = False
    return result

def overlap(a, b):
    ca, cb = collections.Counter(a), collections.Counter(b)
    return sum(min(n, cb[w]) for w, n in ca.items())

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("page", type=int)
    ap.add_argument("recognised")
    ap.add_argument("--png")
    a = ap.parse_args()
    src = pdf_words(a.source, a.page)
    got = pdf_words(a.recognised, 1)
    r = {"source_words": len(src), "found": overlap(src, got)}
    if a.png:
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        tess = subprocess.run(["tesseract", a.png, "-"], capture_output=True, env=env, check=True).stdout
        r["tesseract_found"] = overlap(src, text_words(tess.decode("utf-8", "replace")))
    sb, gb = boxes(a.source, a.page), boxes(a.recognised, 1)
    sc = collections.Counter(w[0] for w in sb)
    gc = collections.Counter(w[0] for w in gb)
    gmap = {w[0]: w for w in gb if gc[w[0]] == 1}
    dys, dxs, firsts = [], [], []
    for w in sb:
        if sc[w[0]] != 1 or w[0] not in gmap:
            continue
        g = gmap[w[0]]
        dys.append(abs((w[2] + w[4]) / 2 - (g[2] + g[4]) / 2))
        dxs.append(abs((w[1] + w[3]) / 2 - (g[1] + g[3]) / 2))
        if w[5] and g[5]:
            firsts.append(abs(w[1] - g[1]))
    dxs.sort()
    r["paired"] = len(dys)
    r["dy_max"] = max(dys) if dys else 0
    r["dx_first_max"] = max(firsts) if firsts else 0
    r["dx_p95"] = dxs[min(len(dxs) - 1, int(len(dxs) * 0.95))] if dxs else 0
    print(json.dumps(r))

if __name__ == "__main__":
    main()
