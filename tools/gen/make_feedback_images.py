#!/usr/bin/python3
"""Files a user attaches to feedback, made with Pillow for the attachment tests and the bench.

    make_feedback_images.py fixtures OUTDIR
    make_feedback_images.py photo OUT.jpg WIDTH HEIGHT

fixtures writes:
  small.png       120 x 80 opaque picture
  alpha.png       64 x 48 with a transparent half
  exact.png       a PNG padded after its end to exactly 5,242,880 bytes (the limit)
  over.png        the same padded to 5,242,881 bytes
  scan.tiff       600 x 400 uncompressed RGB TIFF
  photo.jpg       about 9 MB: a 3700 x 2775 photograph-like JPEG (smooth light and fine grain)
  flat-big.jpg    a small flat JPEG padded after its end to 6,000,000 bytes (its PNG fits)
  big.svg         an SVG of exactly 6,000,000 bytes
  logo.ai         80,000 bytes that no picture decoder reads (an Illustrator file stand-in)
  noise.bin       6,000,000 random bytes (they zip to more than the limit)
photo writes one photograph-like JPEG of the given size at quality 92.
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter


def photo(width, height, seed=7):
    rnd = random.Random(seed)
    # Smooth light over the frame, then fine grain: what makes a camera picture large as JPEG.
    base = Image.new("RGB", (64, 48))
    px = base.load()
    for y in range(48):
        for x in range(64):
            px[x, y] = (int(90 + 120 * x / 63), int(60 + 150 * y / 47), int(200 - 100 * x / 63))
    base = base.resize((width, height), Image.BICUBIC)
    draw = ImageDraw.Draw(base)
    for _ in range(40):
        x, y = rnd.randrange(width), rnd.randrange(height)
        r = rnd.randrange(width // 20, width // 6)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    base = base.filter(ImageFilter.GaussianBlur(radius=max(2, width // 400)))
    grain = Image.merge("RGB", [Image.effect_noise((width, height), 40).convert("L") for _ in range(3)])
    return Image.blend(base, grain, 0.55)


def padded(src_bytes, size):
    assert len(src_bytes) <= size
    return src_bytes + b"\0" * (size - len(src_bytes))


def save_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def fixtures(out):
    os.makedirs(out, exist_ok=True)
    small = photo(120, 80, seed=3)
    small.save(os.path.join(out, "small.png"))
    alpha = Image.new("RGBA", (64, 48), (200, 30, 30, 255))
    ImageDraw.Draw(alpha).rectangle((32, 0, 63, 47), fill=(0, 0, 0, 0))
    alpha.save(os.path.join(out, "alpha.png"))
    png = open(os.path.join(out, "small.png"), "rb").read()
    save_bytes(os.path.join(out, "exact.png"), padded(png, 5242880))
    save_bytes(os.path.join(out, "over.png"), padded(png, 5242881))
    photo(600, 400, seed=5).save(os.path.join(out, "scan.tiff"), compression=None)
    photo(3700, 2775).save(os.path.join(out, "photo.jpg"), quality=97)
    flat = Image.new("RGB", (300, 200), (40, 120, 200))
    path = os.path.join(out, "flat-big.jpg")
    flat.save(path, quality=90)
    save_bytes(path, padded(open(path, "rb").read(), 6000000))
    head = b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><!--'
    tail = b'--><rect width="10" height="10" fill="red"/></svg>'
    save_bytes(os.path.join(out, "big.svg"), head + b"x" * (6000000 - len(head) - len(tail)) + tail)
    rnd = random.Random(11)
    save_bytes(os.path.join(out, "logo.ai"), b"%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator\n" +
               bytes(rnd.randrange(32, 127) for _ in range(80000 - 44)))
    save_bytes(os.path.join(out, "noise.bin"), os.urandom(6000000))


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        fixtures(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "photo":
        photo(int(argv[3]), int(argv[4])).save(argv[2], quality=92)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
