#!/usr/bin/python3
"""Writes the canvas's picture fixtures into a folder: pages whose objects the page canvas must
draw as the page renderer does.

    /usr/bin/python3 tools/gen/make_canvas_fixtures.py OUT_DIR

- blend-images.pdf: sixteen tiles, one per blend mode (Normal ... Luminosity); in each a
  photograph-like image, then a second one drawn half over it through an ExtGState /BM.
- form-image.pdf: a black filled rectangle with a small image inside it, three times: inside a
  form XObject, inside a form that is a transparency group, and inside a form that is painted
  twice (so it is drawn whole rather than expanded); and a non-isolated knockout group of two
  half-transparent squares that overlap, the later knocking the earlier out.
- blend-colours.pdf: flat colours only, for the blend formulas: for each of the sixteen modes a
  row of backdrop squares (red, green, blue, grey, dark yellow, light cyan) each with a source
  square of another colour over its right half.
- gs-style.pdf: line width, caps, joins, dashes and the font set only through ExtGState
  dictionaries (/LW /LC /LJ /ML /D /Font), for strokes and a line of text.
- optional-content.pdf: coloured squares in optional content, half of them hidden by the
  default configuration: groups on and off, nested sections, membership dictionaries under each
  policy, visibility expressions, a form and an image whose /OC is off, a form whose own
  /Properties hide one of its paths, hidden and partly hidden text, and a hidden path whose clip
  still cuts the square after it. The squares' colours name nothing: what matters is which show.
- small-picture.pdf: a 480-pixel picture with a soft mask drawn 20 units wide, once near the
  origin and once far to the right, flipped as pages place photographs.
- page-overlays.pdf: what the page renderer leaves out or draws past an annotation's rectangle,
  and a group the canvas bakes: a highlight without an appearance across a black bar (its ends
  bulge out of /Rect), a note whose open popup has no appearance (viewers leave it to a note
  window), and a non-isolated group holding a purple square multiplied under a soft mask over
  black bars, which stay visible through it.
- hairlines.pdf: strokes thinner than a pixel, which both draw one pixel wide: lines of widths
  0, 0.05, 0.2 and 0.5 across, down and aslant, a rectangle of width 1 under a 0.1 scale, and a
  line squeezed by a matrix that scales one direction only.
- cjk-text.pdf: Japanese text in a composite font without a program (Ryumin-Light, Adobe-Japan1,
  a Mincho design by its flags) through the predefined UniJIS-UCS2-H CMap, which the page
  renderer draws in Noto Serif CJK JP. Left out when that face is not installed.
- small-footer.pdf: a page of 300 x 120 whose footer, two lines of 8 pt text in an embedded
  Type 1C monospace face (the CFF program of the installed Nimbus Mono PS), sits in a form
  XObject, as running heads and footers of books often do. Left out when the face is missing.
"""
import math
import os
import struct
import subprocess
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
    knockout = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 160 120] /Group << /S /Transparency /K true >> "
                          "/Resources << /ExtGState << /A << /ca 0.5 >> >> >>",
                          "/A gs 1 0 0 rg 10 10 90 70 re f 0 0 1 rg 60 40 90 70 re f")
    c = ("q 1 0 0 1 40 440 cm /Plain Do Q\nq 1 0 0 1 240 440 cm /Group Do Q\n"
         "q 1 0 0 1 40 240 cm /Twice Do Q\nq 1 0 0 1 240 240 cm /Twice Do Q\n"
         "0.9 0.8 0.3 rg 40 40 160 120 re f q 1 0 0 1 40 40 cm /Knockout Do Q\n")
    p = page(pdf, pages, c, "/XObject << /Plain %d 0 R /Group %d 0 R /Twice %d 0 R /Knockout %d 0 R >>"
             % (plain, group, twice, knockout))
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


def optional_content(path):
    pdf = Pdf()
    pages = pdf.reserve()
    g = [pdf.add("<< /Type /OCG /Name (Layer %d) >>" % (i + 1)) for i in range(4)]  # 2 and 4 are off
    ref = ["%d 0 R" % n for n in g]
    md = {
        "AllOn": "/OCGs [%s %s] /P /AllOn" % (ref[0], ref[1]),       # hidden
        "AnyOn": "/OCGs [%s %s] /P /AnyOn" % (ref[0], ref[1]),       # shown
        "AnyOff": "/OCGs [%s %s] /P /AnyOff" % (ref[0], ref[2]),     # hidden
        "AllOff": "/OCGs [%s %s] /P /AllOff" % (ref[1], ref[3]),     # shown
        "One": "/OCGs %s" % ref[1],                                 # hidden
        "Not": "/VE [/Not %s]" % ref[0],                             # hidden
        "Or": "/VE [/Or %s [/And %s %s]]" % (ref[1], ref[0], ref[2]),  # shown
        "And": "/VE [/And %s %s]" % (ref[0], ref[1]),                # hidden
        "NotOff": "/VE [/Not %s]" % ref[1],                          # shown
        "Over": "/OCGs [%s] /P /AnyOn /VE [/Not %s]" % (ref[0], ref[0]),  # hidden: /VE decides
    }
    props = " ".join("/L%d %s" % (i + 1, r) for i, r in enumerate(ref))
    props += " " + " ".join("/M%s %d 0 R" % (k, pdf.add("<< /Type /OCMD %s >>" % v)) for k, v in md.items())
    square = "%g %g %g rg %d %d 60 60 re f\n"
    colours = [(0.9, 0.1, 0.1), (0.1, 0.3, 0.9), (0.1, 0.7, 0.2), (0.8, 0.1, 0.8), (0.95, 0.6, 0.1)]

    def at(col, row):
        return colours[col] + (40 + col * 110, 500 - row * 120)

    c = ""
    # Groups and nesting: on; off; off inside on; on inside off; on inside on.
    c += "/OC /L1 BDC " + square % at(0, 0) + "EMC\n"
    c += "/OC /L2 BDC " + square % at(1, 0) + "EMC\n"
    c += "/OC /L1 BDC /OC /L2 BDC " + square % at(2, 0) + "EMC EMC\n"
    c += "/OC /L2 BDC /Span << /MCID 0 >> BDC /OC /L1 BDC " + square % at(3, 0) + "EMC EMC EMC\n"
    c += "/OC /L3 BDC /OC /L1 BDC " + square % at(4, 0) + "EMC EMC\n"
    for row, names in ((1, ["AllOn", "AnyOn", "AnyOff", "AllOff", "One"]), (2, ["Not", "Or", "And", "NotOff", "Over"])):
        for col, name in enumerate(names):
            c += "/OC /M%s BDC " % name + square % at(col, row) + "EMC\n"
    # XObjects: a form (paths only) and an image whose /OC is off; a form hiding one of its paths.
    form_body = "0.2 0.6 0.6 rg 0 0 60 60 re f\n"
    off_form = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 60 60] /OC %s" % ref[1], form_body)
    inner = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 60 60] /Resources << /Properties << /Q %s >> >>"
                       % ref[3], "0.9 0.1 0.1 rg 0 0 60 25 re f /OC /Q BDC 0.1 0.3 0.9 rg 0 35 60 25 re f EMC\n")
    image = pdf.stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /OC %s" % ref[3], bytes([200, 0, 0, 0, 200, 0, 0, 0, 200, 200, 200, 0]))
    c += "q 1 0 0 1 40 140 cm /Off Do Q q 1 0 0 1 150 140 cm /Inner Do Q q 60 0 0 60 260 140 cm /Img Do Q\n"
    # Hidden text, text hidden in part, and a hidden clip that still clips.
    c += "/OC /L2 BDC BT /F1 20 Tf 370 160 Td (Hidden) Tj ET EMC\n"
    c += "0 0 0 rg BT /F1 20 Tf 40 50 Td (Seen ) Tj /OC /L4 BDC (unseen) Tj EMC ( again) Tj ET\n"
    c += "q /OC /L2 BDC 0 g 480 140 40 40 re W f EMC 0.1 0.3 0.9 rg 470 130 80 80 re f Q\n"
    helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    p = page(pdf, pages, c, "/Properties << %s >> /XObject << /Off %d 0 R /Inner %d 0 R /Img %d 0 R >> "
             "/Font << /F1 %d 0 R >>" % (props, off_form, inner, image, helvetica))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R /OCProperties << /OCGs [%s] /D << /OFF [%s %s] >> >> >>"
                      % (pages, " ".join(ref), ref[1], ref[3]))
    pdf.write(path, catalog)


def installed_cff(family):
    """The 'CFF ' table of an installed OpenType face, or None."""
    try:
        path = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, text=True).stdout
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:4] != b"OTTO":
        return None
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag == b"CFF ":
            return data[offset:offset + length]
    return None


def small_footer(path):
    cff = installed_cff("Nimbus Mono PS")
    if not cff:
        return
    pdf = Pdf()
    pages = pdf.reserve()
    program = pdf.stream("/Subtype /Type1C", cff)
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /ABCDEF+NimbusMonoPS-Regular /Flags 33 "
                         "/FontBBox [-12 -237 650 811] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 563 "
                         "/StemV 80 /FontFile3 %d 0 R >>" % program)
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusMonoPS-Regular /FirstChar 32 "
                   "/LastChar 126 /Widths [%s] /Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>"
                   % (" ".join(["600"] * 95), descriptor))
    body = ("BT /F1 8 Tf 12 20 Td (Page 12 of 340 - Chapter 3: the quick brown fox) Tj "
            "0 12 Td (jumps over 0123456789 lazy dogs; ill-formed {x}) Tj ET")
    footer = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 300 120] /Resources << /Font << /F1 %d 0 R >> >>"
                        % font, body)
    p = page(pdf, pages, "q /Fm0 Do Q\n", "/XObject << /Fm0 %d 0 R >>" % footer, size=(300, 120))
    write(pdf, path, [(p, pages)])


def page_overlays(path):
    pdf = Pdf()
    pages = pdf.reserve()
    # The masked square inside a plain non-isolated group over the bars.
    paint = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 612 612] /Group << /S /Transparency /I true >>",
                       "0.55 0.35 0.95 rg 340 80 220 160 re f")
    mask = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 612 612] "
                      "/Group << /S /Transparency /CS /DeviceGray /I true >>", "1 g 340 80 220 160 re f")
    group = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 612 612] /Group << /S /Transparency /I false >> "
                       "/Resources << /ExtGState << /B << /BM /Multiply >> /M << /SMask << /S /Alpha /G %d 0 R >> >> >> "
                       "/XObject << /P %d 0 R >> >>" % (mask, paint), "/B gs q /M gs /P Do Q")
    note_ap = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "1 0 0 rg 0 0 24 24 re f")
    popup = pdf.reserve()
    note = pdf.add("<< /Type /Annot /Subtype /Text /Rect [60 300 84 324] /Open true /Popup %d 0 R "
                   "/Contents (A note in its own window) /T (Someone) /AP << /N %d 0 R >> >>" % (popup, note_ap))
    pdf.set(popup, "<< /Type /Annot /Subtype /Popup /Rect [100 200 300 330] /Open true /Parent %d 0 R >>" % note)
    highlight = pdf.add("<< /Type /Annot /Subtype /Highlight /Rect [100 400 500 560] /C [1 1 0] "
                        "/QuadPoints [100 560 500 560 100 400 500 400] >>")
    content = ("0 g 40 460 532 40 re f 300 100 20 120 re f 400 100 20 120 re f 500 100 20 120 re f /G Do")
    p = page(pdf, pages, content, "/XObject << /G %d 0 R >>" % group)
    pdf.set(p, pdf.objs[p - 1][:-2] + " /Annots [%d 0 R %d 0 R %d 0 R] >>" % (highlight, note, popup))
    write(pdf, path, [(p, pages)])


def cjk_text(path):
    found = subprocess.run(["fc-list", "Noto Serif CJK JP"], capture_output=True, text=True).stdout
    if not found.strip():
        return
    pdf = Pdf()
    pages = pdf.reserve()
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [0 -141 1000 859] "
                         "/ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>")
    cid = pdf.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor %d 0 R /DW 1000 >>" % descriptor)
    font = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /UniJIS-UCS2-H "
                   "/DescendantFonts [%d 0 R] >>" % cid)
    # U+65E5 U+672C U+8A9E U+306E U+6587 U+5B57, then U+6F22 U+5B57 U+304B U+306A.
    content = ("BT /J 36 Tf 30 90 Td <65E5672C8A9E306E65875B57> Tj ET\n"
               "BT /J 24 Tf 30 40 Td <6F225B57304B306A> Tj ET\n")
    p = page(pdf, pages, content, "/Font << /J %d 0 R >>" % font, size=(400, 160))
    write(pdf, path, [(p, pages)])


def hairlines(path):
    pdf = Pdf()
    pages = pdf.reserve()
    ops = []
    for k, w in enumerate((0, 0.05, 0.2, 0.5)):
        y = 180 - 12 * k
        ops.append("%g w 10 %d m 140 %d l S" % (w, y, y))
        x = 160 + 12 * k
        ops.append("%g w %d 190 m %d 110 l S" % (w, x, x))
        ops.append("%g w 10 %d m 140 %d l S" % (w, 100 - 10 * k, 60 - 10 * k))
    ops.append("q 0.1 0 0 0.1 220 120 cm 1 w 0 0 600 500 re S Q")
    ops.append("q 1 0 0 0.05 160 30 cm 2 w 0 0 m 120 0 l 0 200 m 120 200 l S Q")
    p = page(pdf, pages, "\n".join(ops) + "\n", "", size=(300, 200))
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
    optional_content(os.path.join(out, "optional-content.pdf"))
    page_overlays(os.path.join(out, "page-overlays.pdf"))
    cjk_text(os.path.join(out, "cjk-text.pdf"))
    small_footer(os.path.join(out, "small-footer.pdf"))
    hairlines(os.path.join(out, "hairlines.pdf"))


if __name__ == "__main__":
    main()
