#!/usr/bin/python3
"""Photos of signatures on paper and other signature pictures, for the signature tests and bench.

    make_signature_photos.py fixtures OUTDIR
    make_signature_photos.py photo OUT.jpg WIDTH HEIGHT SEED
    make_signature_photos.py score MASK.png INK.png LEFT TOP

fixtures writes into OUTDIR:
  photo-N.jpg, photo-N-mask.png  (N = 1..3) 1200 x 800 photos of dark handwriting strokes on grey
                                 paper, with sensor noise, uneven light (a gradient and a
                                 vignette), a tilt of 2 to 4 degrees and dust specks; the mask
                                 is white where the strokes lie (the photo's geometry, tilt
                                 included), black elsewhere
  blank.jpg                      the same paper, light and noise with no strokes and no dust
  grey.png                       one uniform grey level
  exif6.jpg                      a 300 x 200 picture stored sideways with EXIF orientation 6; upright
                                 it is 200 x 300 with a black square in its top-left corner
  exif6-big.jpg                  a 4000 x 3000 JPEG with orientation 6
  huge-header.png                a PNG whose header claims 70000 x 70000 pixels
  truncated.jpg                  the first half of photo-1.jpg
  text.png                       a text file named .png
  two-colours.png                blue strokes and a red stamp of about as many pixels, transparent
                                 paper
  blue.png                       blue strokes only
  fringe.png                     black strokes with a blue fringe on 2 % of their pixels
  transparent.png                a wholly transparent PNG
  sig-400x100.png                a 400 x 100 signature with transparent paper (and .jpg, .tiff,
                                 .gif, .bmp, .webp, .heic of it on white; the HEIC by ImageMagick)
  Scan.JPEG                      a 300 x 120 JPEG with no orientation, its extension in capitals
  one-page.pdf, turned.pdf       one-page PDFs of 200 x 80 points, the second turned by /Rotate 90
  fake.pdf                       a text file named .pdf
  huge-30000.png                 a PNG header claiming 30000 x 30000 pixels
  huge.bmp                       a BMP header claiming 60000 x 60000 pixels
  walk-form.pdf                  two Letter pages a signer walks through, five spots: page 1
                                 "Signature:" before a rule with "Date:" and its rule on the same
                                 line (a Date box), "Initials: ________", a table cell headed
                                 "Authorized Signature"; page 2 "Witness Signature" above a rule
                                 and a signature form field "Signer"
  vector-signature.pdf           a 240 x 80 point page holding a signature drawn as curves
  walk-spots.json                where walk-form.pdf's spots and Date box are (PDF points, y up)
photo writes one photo (no mask) of the given size. score prints JSON {"stroke_kept",
"paper_clear"}: the share of the mask's stroke pixels (eroded by one pixel, away from the
anti-aliased edge) whose ink pixel has alpha 64 or more, and the share of the paper pixels (two
pixels or more away from any stroke) whose ink pixel has alpha below 26, the ink picture
standing at (LEFT, TOP) of the photo. Needs Pillow and numpy (and ImageMagick for the HEIC).
"""
import io
import json
import math
import os
import random
import struct
import sys
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

PAPER = (168, 166, 160)
INK = (28, 30, 52)


def signature_path(rng, width, height):
    """Points of a cursive-looking line across the middle of the page."""
    points = []
    x0, x1 = width * 0.12, width * 0.88
    base = height * (0.45 + rng.uniform(-0.05, 0.05))
    loops = rng.randint(7, 11)
    steps = 900
    for i in range(steps + 1):
        t = i / steps
        phase = t * loops * 2 * math.pi
        x = x0 + (x1 - x0) * t + math.cos(phase) * width * 0.018
        y = base - math.sin(phase) * height * (0.12 + 0.05 * math.sin(t * 5)) + math.sin(t * 3) * height * 0.04
        points.append((x, y))
    return points


def draw_strokes(size, rng, scale=2):
    """The strokes as an L mask (255 ink), drawn at `scale` times and reduced for soft edges."""
    w, h = size
    big = Image.new("L", (w * scale, h * scale), 0)
    d = ImageDraw.Draw(big)
    pen = w / 1200.0  # a pen line is about 5 pixels wide in a 1200-pixel photo of the page
    pts = [(x * scale, y * scale) for x, y in signature_path(rng, w, h)]
    d.line(pts, fill=255, width=max(1, int(5 * pen * scale)), joint="curve")
    # An underline flourish and a dot.
    y = h * 0.72
    d.line([(w * 0.2 * scale, y * scale), (w * 0.75 * scale, (y + h * 0.03) * scale)], fill=255,
           width=max(1, int(4 * pen * scale)))
    cx, cy, r = w * 0.8, h * 0.25, 6 * pen
    d.ellipse([(cx - r) * scale, (cy - r) * scale, (cx + r) * scale, (cy + r) * scale], fill=255)
    return big.resize((w, h), Image.LANCZOS)


def paper_photo(size, rng, mask=None, tilt=0.0, dust=0):
    w, h = size
    if mask is not None:
        mask = mask.rotate(tilt, resample=Image.BICUBIC, fillcolor=0)
    m = np.asarray(mask, dtype=np.float64) / 255.0 if mask is not None else np.zeros((h, w))
    paper = np.array(PAPER, dtype=np.float64)
    ink = np.array(INK, dtype=np.float64)
    img = paper[None, None, :] * (1 - m[..., None]) + ink[None, None, :] * m[..., None]
    # Uneven light: a left-to-right gradient and a vignette.
    yy, xx = np.mgrid[0:h, 0:w]
    gradient = 0.88 + 0.2 * (xx / max(w - 1, 1))
    r2 = ((xx - w / 2) / (w / 2)) ** 2 + ((yy - h / 2) / (h / 2)) ** 2
    vignette = 1.0 - 0.12 * r2
    img = img * (gradient * vignette)[..., None]
    nprng = np.random.default_rng(rng.randint(0, 2 ** 31))
    img = img + nprng.normal(0, 5.0, img.shape)
    out = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")
    if dust:
        d = ImageDraw.Draw(out)
        for _ in range(dust):
            x, y = rng.uniform(0, w), rng.uniform(0, h)
            r = rng.uniform(0.8, 2.2) * w / 1200.0
            g = rng.randint(20, 70)
            d.ellipse([x - r, y - r, x + r, y + r], fill=(g, g, g))
    return out, mask


def write_photo(path, size, seed, mask_path=None):
    rng = random.Random(seed)
    strokes = draw_strokes(size, rng)
    tilt = rng.uniform(2, 4) * rng.choice([-1, 1])
    photo, mask = paper_photo(size, rng, strokes, tilt, dust=60)
    photo.save(path, quality=90)
    if mask_path:
        mask.point(lambda v: 255 if v >= 128 else 0).save(mask_path)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def huge_header_png(path, side):
    ihdr = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    idat = zlib.compress(b"\x00" * 64)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def exif_jpeg(path, stored, orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    stored.save(path, quality=92, exif=exif.tobytes())


def rgba_strokes(size, colour, seed):
    rng = random.Random(seed)
    mask = draw_strokes(size, rng)
    img = Image.new("RGBA", size, colour + (0,))
    img.putalpha(mask)
    return img


def write_pdf(path, objects):
    """A PDF file of the objects (1 0 R the catalogue), with its cross-reference table."""
    out, offsets = b"%PDF-1.7\n", []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(content):
    return b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"


def one_page_pdf(path, width, height, rotate=0):
    content = b"0 0 1 rg 10 10 %d %d re f" % (width - 20, height - 20)
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Rotate %d /Resources << >> /Contents 4 0 R >>"
                     % (width, height, rotate), stream(content)])


def pdf_text(x, y, size, words):
    return b"BT /F1 %d Tf %d %d Td (%s) Tj ET\n" % (size, x, y, words.encode("latin-1"))


def walk_fixtures(out):
    # Page 1: "Signature:" before a rule with "Date:" and its rule on the same line, "Initials:
    # ________", a table cell headed "Authorized Signature". Page 2: "Witness Signature" above a
    # rule, and a signature form field.
    page1 = b"0 0 0 RG 1 w\n"
    page1 += pdf_text(72, 700, 12, "Signature:") + b"140 698 m 300 698 l S\n"
    page1 += pdf_text(320, 700, 12, "Date:") + b"360 698 m 480 698 l S\n"
    page1 += pdf_text(72, 620, 12, "Initials: ________")
    page1 += b"72 490 250 50 re S\n" + pdf_text(76, 528, 10, "Authorized Signature")
    page2 = b"0 0 0 RG 1 w\n" + pdf_text(360, 600, 12, "Witness Signature") + b"360 570 m 560 570 l S\n"
    font = b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
    write_pdf(os.path.join(out, "walk-form.pdf"), [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 1 >> >>",
        b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + font + b" >>",
        stream(page1),
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [7 0 R] " + font + b" >>",
        stream(page2),
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signer) /Rect [72 300 272 350] /P 5 0 R /F 4 >>",
    ])
    # A looping stroke and an underline in dark blue Bezier curves: a vector picture, no image.
    c = b"0.1 0.15 0.45 RG 2.4 w 1 J 1 j\n"
    c += b"20 30 m 35 70 50 70 55 40 c 60 15 75 15 85 45 c 95 75 110 60 115 35 c "
    c += b"120 15 140 20 150 45 c 160 70 175 60 185 30 c 195 10 210 25 220 40 c S\n"
    c += b"1.4 w 25 18 m 120 12 170 14 215 20 c S\n"
    write_pdf(os.path.join(out, "vector-signature.pdf"), [
        b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 80] /Resources << >> /Contents 4 0 R >>", stream(c)])
    # Where the referees look (PDF points, y up, pages from 1): each spot as the page draws it,
    # a little round its rule or cell, and the Date box.
    spots = {
        "signature": {"page": 1, "rect": [136, 690, 304, 740]},
        "date": {"page": 1, "rect": [356, 690, 484, 730]},
        "initials": {"page": 1, "rect": [110, 612, 200, 650]},
        "cell": {"page": 1, "rect": [70, 488, 324, 542]},
        "witness": {"page": 2, "rect": [356, 566, 564, 600]},
        "field": {"page": 2, "rect": [70, 298, 274, 352]},
    }
    with open(os.path.join(out, "walk-spots.json"), "w") as f:
        json.dump(spots, f, indent=1)


def library_fixtures(out):
    sig = rgba_strokes((400, 100), (20, 20, 30), 21)
    sig.save(os.path.join(out, "sig-400x100.png"))
    flat = Image.new("RGB", sig.size, (255, 255, 255))
    flat.paste(sig, mask=sig.getchannel("A"))
    flat.save(os.path.join(out, "sig-400x100.jpg"), quality=92)
    flat.save(os.path.join(out, "sig-400x100.tiff"))
    flat.convert("P", palette=Image.ADAPTIVE).save(os.path.join(out, "sig-400x100.gif"))
    flat.save(os.path.join(out, "sig-400x100.bmp"))
    flat.save(os.path.join(out, "sig-400x100.webp"), lossless=True)
    import subprocess
    subprocess.run(["convert", os.path.join(out, "sig-400x100.jpg"), os.path.join(out, "sig-400x100.heic")], check=True)
    Image.new("RGB", (300, 120), (240, 240, 240)).save(os.path.join(out, "Scan.JPEG"), quality=90)
    one_page_pdf(os.path.join(out, "one-page.pdf"), 200, 80)
    one_page_pdf(os.path.join(out, "turned.pdf"), 200, 80, 90)
    with open(os.path.join(out, "fake.pdf"), "w") as f:
        f.write("Not a PDF at all.\n")
    huge_header_png(os.path.join(out, "huge-30000.png"), 30000)
    # BITMAPFILEHEADER + BITMAPINFOHEADER for 60000 x 60000 at 24 bits, and no pixels.
    info = struct.pack("<IiiHHIIiiII", 40, 60000, 60000, 1, 24, 0, 0, 2835, 2835, 0, 0)
    with open(os.path.join(out, "huge.bmp"), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + 64, 0, 0, 54) + info + b"\0" * 64)


def fixtures(out):
    os.makedirs(out, exist_ok=True)
    for n in (1, 2, 3):
        write_photo(os.path.join(out, "photo-%d.jpg" % n), (1200, 800), 1000 + n, os.path.join(out, "photo-%d-mask.png" % n))
    blank, _ = paper_photo((1200, 800), random.Random(7))
    blank.save(os.path.join(out, "blank.jpg"), quality=90)
    Image.new("RGB", (400, 300), (128, 128, 128)).save(os.path.join(out, "grey.png"))
    # Upright: 200 wide, 300 high, black square top-left. Stored turned a quarter counter-
    # clockwise, so that orientation 6 (turn clockwise to show) brings it back.
    upright = Image.new("RGB", (200, 300), (255, 255, 255))
    ImageDraw.Draw(upright).rectangle([0, 0, 59, 59], fill=(0, 0, 0))
    exif_jpeg(os.path.join(out, "exif6.jpg"), upright.transpose(Image.ROTATE_90), 6)
    big = Image.new("RGB", (4000, 3000), (230, 228, 220))
    ImageDraw.Draw(big).rectangle([100, 100, 700, 500], fill=(20, 20, 20))
    exif_jpeg(os.path.join(out, "exif6-big.jpg"), big, 6)
    huge_header_png(os.path.join(out, "huge-header.png"), 70000)
    with open(os.path.join(out, "photo-1.jpg"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "truncated.jpg"), "wb") as f:
        f.write(data[: len(data) // 2])
    with open(os.path.join(out, "text.png"), "w") as f:
        f.write("This is a text file, not a picture.\n" * 20)
    pen = rgba_strokes((600, 300), (25, 50, 170), 11)
    stamp = Image.new("RGBA", (600, 300), (0, 0, 0, 0))
    ImageDraw.Draw(stamp).rectangle([380, 60, 560, 240], outline=(200, 20, 20, 255), width=22)
    Image.alpha_composite(pen, stamp).save(os.path.join(out, "two-colours.png"))
    rgba_strokes((600, 300), (25, 50, 170), 12).save(os.path.join(out, "blue.png"))
    fringe = rgba_strokes((600, 300), (10, 10, 10), 13)
    a = np.array(fringe)
    ink = np.argwhere(a[..., 3] > 64)
    pick = ink[:: 50]  # 2 % of the opaque pixels
    a[pick[:, 0], pick[:, 1], 0:3] = (40, 60, 200)
    Image.fromarray(a, "RGBA").save(os.path.join(out, "fringe.png"))
    Image.new("RGBA", (50, 40), (0, 0, 0, 0)).save(os.path.join(out, "transparent.png"))
    library_fixtures(out)
    walk_fixtures(out)


def score(mask_path, ink_path, left, top):
    mask = Image.open(mask_path).convert("L")
    core = np.asarray(mask.filter(ImageFilter.MinFilter(3))) >= 128
    near = np.asarray(mask.filter(ImageFilter.MaxFilter(5))) >= 128
    h, w = core.shape
    alpha = np.zeros((h, w), dtype=np.uint8)
    ink = np.asarray(Image.open(ink_path).convert("RGBA"))[..., 3]
    ih, iw = ink.shape
    alpha[top:top + ih, left:left + iw] = ink[: max(0, h - top), : max(0, w - left)]
    kept = float((alpha[core] >= 64).mean())
    clear = float((alpha[~near] < 26).mean())
    print(json.dumps({"stroke_kept": kept, "paper_clear": clear}))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "fixtures":
        fixtures(sys.argv[2])
    elif len(sys.argv) == 6 and sys.argv[1] == "photo":
        write_photo(sys.argv[2], (int(sys.argv[3]), int(sys.argv[4])), int(sys.argv[5]))
    elif len(sys.argv) == 6 and sys.argv[1] == "score":
        score(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
