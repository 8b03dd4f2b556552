#!/usr/bin/python3
"""Writes assets/samples/sample.pdf: the document scripts/run.sh opens when given none, and the
PDF the velotool tests use when the shared corpus is absent.

Three pages: text in two standard fonts, vector art (fills, dashes, a curve), an RGB image with
a soft mask, a form XObject, a square annotation with its appearance and a link to page 2; page
2 carries two columns of text; page 3 is turned by /Rotate 90. An outline names all three.

Run from the tree's root:  /usr/bin/python3 tools/gen/make_sample_pdf.py
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "pdf", "interp", "fixtures"))
from pdf_objects import Pdf  # noqa: E402


def text(font, size, x, y, s):
    return "BT /%s %d Tf %d %d Td (%s) Tj ET\n" % (font, size, x, y, s)


def main():
    pdf = Pdf()
    catalog = pdf.reserve()
    pages = pdf.reserve()
    outline = pdf.reserve()
    helv = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    times = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")

    # A 64 x 64 colour ramp, fading out towards its right edge through a soft mask.
    w = h = 64
    rgb = bytearray()
    alpha = bytearray()
    for y in range(h):
        for x in range(w):
            rgb += bytes((x * 4, y * 4, 255 - x * 2))
            alpha.append(255 - x * 3)
    smask = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8" % (w, h), bytes(alpha), compress=True)
    image = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /SMask %d 0 R" % (w, h, smask), bytes(rgb), compress=True)
    form = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 60] /Resources << /Font << /F1 %d 0 R >> >>"
                      % helv, "0.9 0.95 1 rg 0 0 200 60 re f 0 0 0.6 RG 2 w 1 1 198 58 re S\n"
                      + text("F1", 14, 12, 24, "A form XObject"))

    page_ids = [pdf.reserve() for _ in range(3)]

    c1 = text("F1", 24, 72, 720, "Velomark sample document")
    c1 += text("F2", 12, 72, 690, "This page holds text in two standard fonts, vector art, an image")
    c1 += text("F2", 12, 72, 675, "with a soft mask, a form XObject, a square annotation and a link.")
    c1 += "q 0.85 0.2 0.2 rg 72 520 120 80 re f Q\n"
    c1 += "q 0.1 0.4 0.8 RG 4 w [12 6] 0 d 220 520 120 80 re S Q\n"
    c1 += "q 0.2 0.6 0.3 rg 370 520 m 420 640 470 400 520 600 c 520 520 l h f Q\n"
    c1 += "q 0 0 0 RG 0.5 w 72 500 m 540 500 l S Q\n"
    c1 += "q 160 0 0 160 72 300 cm /Im1 Do Q\n"
    c1 += "q 1 0 0 1 300 380 cm /Fm1 Do Q\n"
    c1 += text("F1", 12, 72, 150, "Go to page 2")
    content1 = pdf.stream("", c1, compress=True)

    c2 = text("F1", 18, 72, 740, "Page two: two columns")
    left = ["The left column has", "a few short lines of", "text that a reader", "takes first."]
    right = ["The right column", "follows on the same", "baselines and comes", "second."]
    for i, (l, r) in enumerate(zip(left, right)):
        c2 += text("F2", 11, 72, 700 - 14 * i, l) + text("F2", 11, 320, 700 - 14 * i, r)
    content2 = pdf.stream("", c2, compress=True)

    c3 = text("F1", 18, 72, 540, "Page three is turned by /Rotate 90")
    content3 = pdf.stream("", c3, compress=True)

    square_ap = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60]",
                           "1 0.5 0 RG 3 w 1.5 1.5 97 57 re S\n")
    square = pdf.add("<< /Type /Annot /Subtype /Square /Rect [420 150 520 210] /C [1 0.5 0] /BS << /W 3 >> "
                     "/Contents (A square annotation) /T (Velomark) /AP << /N %d 0 R >> /P %d 0 R >>"
                     % (square_ap, page_ids[0]))
    link = pdf.add("<< /Type /Annot /Subtype /Link /Rect [70 145 160 165] /Border [0 0 0] "
                   "/Dest [%d 0 R /XYZ 0 792 0] >>" % page_ids[1])

    res = "/Font << /F1 %d 0 R /F2 %d 0 R >>" % (helv, times)
    pdf.set(page_ids[0], "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << %s "
            "/XObject << /Im1 %d 0 R /Fm1 %d 0 R >> >> /Contents %d 0 R /Annots [%d 0 R %d 0 R] >>"
            % (pages, res, image, form, content1, square, link))
    pdf.set(page_ids[1], "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << %s >> "
            "/Contents %d 0 R >>" % (pages, res, content2))
    pdf.set(page_ids[2], "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources << %s >> "
            "/Contents %d 0 R >>" % (pages, res, content3))
    pdf.set(pages, "<< /Type /Pages /Kids [%s] /Count 3 >>" % " ".join("%d 0 R" % p for p in page_ids))

    items = [pdf.reserve() for _ in range(3)]
    titles = ["Title page", "Two columns", "A turned page"]
    for i, item in enumerate(items):
        links = " /Prev %d 0 R" % items[i - 1] if i > 0 else ""
        links += " /Next %d 0 R" % items[i + 1] if i + 1 < len(items) else ""
        pdf.set(item, "<< /Title (%s) /Parent %d 0 R /Dest [%d 0 R /Fit]%s >>"
                % (titles[i], outline, page_ids[i], links))
    pdf.set(outline, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 3 >>" % (items[0], items[-1]))
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R /PageMode /UseOutlines >>"
            % (pages, outline))
    pdf.write(os.path.join(ROOT, "assets", "samples", "sample.pdf"), catalog)


if __name__ == "__main__":
    main()
