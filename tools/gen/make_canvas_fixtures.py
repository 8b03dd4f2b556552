#!/usr/bin/python3
"""Writes the canvas's picture fixtures into a folder: pages whose objects the page canvas must
draw as the page renderer does.

    /usr/bin/python3 tools/gen/make_canvas_fixtures.py OUT_DIR

- blend-images.pdf: sixteen tiles, one per blend mode (Normal ... Luminosity); in each a
  photograph-like image, then a second one drawn half over it through an ExtGState /BM.
- form-image.pdf: a black filled rectangle with a small image inside it, three times: inside a
  form XObject, inside a form that is a transparency group, and inside a form that is painted
  twice (so it is drawn whole rather than expanded).
- blend-colours.pdf: flat colours only, for the blend formulas: for each of the sixteen modes a
  row of backdrop squares (red, green, blue, grey, dark yellow, light cyan) each with a source
  square of another colour over its right half.
- gs-style.pdf: line width, caps, joins, dashes and the font set only through ExtGState
  dictionaries (/LW /LC /LJ /ML /D /Font), for strokes and a line of text.
- small-picture.pdf: a 480-pixel picture with a soft mask drawn 20 units wide, once near the
  origin and once far to the right, flipped as pages place photographs.
"""
import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "pdf", "interp", "fixtures"))
from pdf_objects import Pdf  # noqa: E402

MODES = ["Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge", "ColorBurn",
         "HardLight", "SoftLight", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"]


def photo(pdf, w, h, phase):
    """An RGB image with smooth colour fields and some detail, as a photograph has."""
    data = bytearray()
    for y in range(h):
        for x in range(w):
            u, v = x / w, y / h
            r = 0.5 + 0.5 * math.sin(6.0 * u + phase)
            g = 0.5 + 0.5 * math.sin(5.0 * v + 2 * phase + 1)
            b = 0.5 + 0.5 * math.cos(4.0 * (u + v) - phase)
            data += bytes(int(255 * max(0.0, min(1.0, c))) for c in (r, g, b))
    return pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8" % (w, h), bytes(data), compress=True)


def page(pdf, pages, content, resources, size=(612, 612)):
    stream = pdf.stream("", content, compress=True)
    return pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R /Resources << %s >> >>"
                   % (pages, size[0], size[1], stream, resources))


def write(pdf, path, page_ids):
    pages = page_ids[0][1]
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    pdf.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % p for p, _ in page_ids),
                                                                 len(page_ids)))
    pdf.write(path, catalog)


def blend_images(path):
    pdf = Pdf()
    pages = pdf.reserve()
    a, b = photo(pdf, 48, 48, 0.0), photo(pdf, 48, 48, 2.2)
    gs = " ".join("/B%d %d 0 R" % (i, pdf.add("<< /Type /ExtGState /BM /%s >>" % m)) for i, m in enumerate(MODES))
    c = ""
    for i in range(16):
        x, y = 36 + (i % 4) * 140, 456 - (i // 4) * 140
        c += "q %d 0 0 %d %d %d cm /A Do Q\n" % (100, 100, x, y)
        c += "q /B%d gs %d 0 0 %d %d %d cm /B Do Q\n" % (i, 100, 100, x + 40, y + 20)
    p = page(pdf, pages, c, "/XObject << /A %d 0 R /B %d 0 R >> /ExtGState << %s >>" % (a, b, gs))
    write(pdf, path, [(p, pages)])


def form_image(path):
    pdf = Pdf()
    pages = pdf.reserve()
    some = photo(pdf, 32, 24, 1.0)
    body = "0 0 0 rg 0 0 160 120 re f q 120 0 0 90 20 15 cm /some Do Q\n"
    res = "/Resources << /XObject << /some %d 0 R >> >>" % some
    plain = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 160 120] %s" % res, body)
    group = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 160 120] /Group << /S /Transparency /I true >> %s"
                       % res, body)
    twice = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 160 120] %s" % res, body)
    c = ("q 1 0 0 1 40 440 cm /Plain Do Q\nq 1 0 0 1 240 440 cm /Group Do Q\n"
         "q 1 0 0 1 40 240 cm /Twice Do Q\nq 1 0 0 1 240 240 cm /Twice Do Q\n")
    p = page(pdf, pages, c, "/XObject << /Plain %d 0 R /Group %d 0 R /Twice %d 0 R >>" % (plain, group, twice))
    write(pdf, path, [(p, pages)])


def blend_colours(path):
    pdf = Pdf()
    pages = pdf.reserve()
    backdrops = [(1, 0, 0), (0, 0.8, 0), (0, 0, 1), (0.5, 0.5, 0.5), (0.6, 0.5, 0.1), (0.6, 0.9, 0.95)]
    sources = [(0.2, 0.3, 0.9), (0.9, 0.6, 0.1), (0.95, 0.2, 0.5), (0.1, 0.7, 0.6), (0.3, 0.1, 0.6), (1, 0.9, 0.2)]
    gs = " ".join("/B%d %d 0 R" % (i, pdf.add("<< /Type /ExtGState /BM /%s >>" % m)) for i, m in enumerate(MODES))
    c = ""
    for row in range(16):
        y = 560 - row * 34
        for col, (bd, src) in enumerate(zip(backdrops, sources)):
            x = 30 + col * 92
            c += "%g %g %g rg %d %d 80 28 re f\n" % (bd + (x, y))
            c += "q /B%d gs %g %g %g rg %d %d 40 28 re f Q\n" % ((row,) + src + (x + 40, y))
    p = page(pdf, pages, c, "/ExtGState << %s >>" % gs, size=(612, 600))
    write(pdf, path, [(p, pages)])


def gs_style(path):
    pdf = Pdf()
    pages = pdf.reserve()
    courier = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>")
    times = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding /WinAnsiEncoding >>")
    styles = [
        "/LW 10 /LC 1 /LJ 2 /ML 2 /D [[0.1 40] 0]",
        "/LW 6 /LC 2 /LJ 1 /D [[24 12] 6]",
        "/LW 14 /LC 0 /LJ 0 /ML 10",
        "/LW 3 /D [[2 4 10 4] 0]",
    ]
    gs = " ".join("/S%d %d 0 R" % (i, pdf.add("<< /Type /ExtGState %s >>" % st)) for i, st in enumerate(styles))
    gs += " /T %d 0 R" % pdf.add("<< /Type /ExtGState /Font [%d 0 R 36] >>" % courier)
    c = "/F1 12 Tf /T gs BT 60 520 Td (Set by a graphics state) Tj ET\n"
    for i in range(len(styles)):
        y = 440 - i * 100
        c += "q 0.1 0.2 0.6 RG /S%d gs 60 %d m 300 %d l 420 %d l 540 %d l S Q\n" % (i, y, y, y + 60, y)
    p = page(pdf, pages, c, "/Font << /F0 %d 0 R /F1 %d 0 R >> /ExtGState << %s >>" % (courier, times, gs))
    write(pdf, path, [(p, pages)])


def small_picture(path):
    pdf = Pdf()
    pages = pdf.reserve()
    w = h = 480
    colour, alpha = bytearray(), bytearray()
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 240, y - 240)
            inner = math.hypot(x - 240, y - 180) < 80 or (y > 300 and abs(x - 240) < 130 and d < 200)
            colour += bytes((250, 250, 250) if inner else (int(120 + x / 4), 80, int(250 - y / 4)))
            alpha.append(255 if d < 236 else 0)
    mask = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8" % (w, h), bytes(alpha), compress=True)
    icon = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Interpolate true /SMask %d 0 R" % (w, h, mask), bytes(colour),
                      compress=True)
    c = ""
    for x in (20, 540):
        c += "q %d 500 20 20 re W n 20 0 0 -20 %d 520 cm /I Do Q\n" % (x, x)
    c += "q 300 0 0 300 150 100 cm /I Do Q\n"
    p = page(pdf, pages, c, "/XObject << /I %d 0 R >>" % icon)
    write(pdf, path, [(p, pages)])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    blend_images(os.path.join(out, "blend-images.pdf"))
    form_image(os.path.join(out, "form-image.pdf"))
    blend_colours(os.path.join(out, "blend-colours.pdf"))
    gs_style(os.path.join(out, "gs-style.pdf"))
    small_picture(os.path.join(out, "small-picture.pdf"))


if __name__ == "__main__":
    main()
