#!/usr/bin/python3
"""Referee of the signing walk's saved documents, over poppler's renderings.

  walk_referee.py ORIGINAL.pdf SIGNED.pdf SPOTS.json

renders every page of both files with pdftoppm (grey, 72 dpi) and prints one JSON object: for
each named region of SPOTS.json (walk-spots.json of tools/gen/make_signature_photos.py, PDF
points with y up) the number of pixels that changed inside it, under "outside" those that
changed anywhere else, and under "<name>_dark" the changed pixels inside it that are darker than
mid-grey (ink).
"""
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image

DPI = 72


def render(pdf, folder, stem):
    subprocess.run(["pdftoppm", "-r", str(DPI), "-gray", "-png", pdf, os.path.join(folder, stem)], check=True)
    pages = sorted(f for f in os.listdir(folder) if f.startswith(stem + "-"))
    return [Image.open(os.path.join(folder, f)).convert("L") for f in pages]


def main():
    original, signed, spots_path = sys.argv[1:4]
    with open(spots_path) as f:
        spots = json.load(f)
    k = DPI / 72.0
    with tempfile.TemporaryDirectory() as d:
        before, after = render(original, d, "a"), render(signed, d, "b")
    counts = {"pages": [len(before), len(after)], "outside": 0}
    for name in spots:
        counts[name] = 0
        counts[name + "_dark"] = 0
    for index, (a, b) in enumerate(zip(before, after)):
        height = a.size[1]
        boxes = []
        for name, s in spots.items():
            if s["page"] != index + 1:
                continue
            x0, y0, x1, y1 = s["rect"]
            # One pixel of slack round each region for anti-aliasing.
            boxes.append((name, x0 * k - 1, height - y1 * k - 1, x1 * k + 1, height - y0 * k + 1))
        pa, pb = a.load(), b.load()
        for y in range(height):
            for x in range(a.size[0]):
                if abs(pa[x, y] - pb[x, y]) <= 40:
                    continue
                hit = None
                for name, bx0, by0, bx1, by1 in boxes:
                    if bx0 <= x <= bx1 and by0 <= y <= by1:
                        hit = name
                        break
                if hit is None:
                    counts["outside"] += 1
                else:
                    counts[hit] += 1
                    if pb[x, y] < 128:
                        counts[hit + "_dark"] += 1
    print(json.dumps(counts, sort_keys=True))


if __name__ == "__main__":
    main()
