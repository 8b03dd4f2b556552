#!/usr/bin/python3
"""The AI console's attachment fixtures: a wide photo-like PNG (3000 x 1500, scaled down on the
way out), a small transparent PNG (300 x 200, kept at its size), a 4000 x 1000 JPEG, and files
that are not pictures.

usage: make_ai_images.py DIR
"""
import os
import sys

from PIL import Image, ImageDraw


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    wide = Image.new("RGB", (3000, 1500), (30, 90, 160))
    d = ImageDraw.Draw(wide)
    for i in range(0, 3000, 100):
        d.rectangle([i, 0, i + 50, 1500], fill=(200, 60 + i % 150, 40))
    wide.save(os.path.join(out, "wide.png"))
    small = Image.new("RGBA", (300, 200), (0, 0, 255, 128))
    small.save(os.path.join(out, "small.png"))
    Image.new("RGB", (4000, 1000), (10, 200, 10)).save(os.path.join(out, "long.jpg"), quality=70)
    with open(os.path.join(out, "notes.txt"), "w") as f:
        f.write("not a picture\n")
    with open(os.path.join(out, "DOC.PDF"), "wb") as f:
        f.write(b"%PDF-1.4\n%%EOF\n")
    open(os.path.join(out, "empty.png"), "wb").close()


if __name__ == "__main__":
    main()
