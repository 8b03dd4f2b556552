#!/usr/bin/env python3
"""Fixtures of the signing walk (standard library only).

  make_signing_walk_form.py OUT_DIR

writes into OUT_DIR:
  walk-form.pdf         two Letter pages a signer walks through. Page 1: "Signature:" before a
                        rule with "Date:" and its rule on the same line (a signature whose block
                        has a Date box), "Initials: ________" (an initials spot), and a table
                        cell headed "Authorized Signature". Page 2: "Witness Signature" above a
                        rule and a signature form field "Signer". Five spots in all.
  vector-signature.pdf  a one-page PDF of 240 x 80 points holding a signature drawn as stroked
                        curves: a vector picture with no image in it.
  walk-spots.json       where the fixture's spots and Date box are, in PDF points (y up), for the
                        referees.
"""
import json
import os
import sys


def pdf(objects):
    out, offsets = b"%PDF-1.7\n", []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def stream(content, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(content), extra) + content + b"\nendstream"


def text(x, y, size, words):
    return b"BT /F1 %d Tf %d %d Td (%s) Tj ET\n" % (size, x, y, words.encode("latin-1"))


def walk_form():
    page1 = b"0 0 0 RG 1 w\n"
    page1 += text(72, 700, 12, "Signature:") + b"140 698 m 300 698 l S\n"
    page1 += text(320, 700, 12, "Date:") + b"360 698 m 480 698 l S\n"
    page1 += text(72, 620, 12, "Initials: ________")
    page1 += b"72 490 250 50 re S\n" + text(76, 528, 10, "Authorized Signature")
    page2 = b"0 0 0 RG 1 w\n"
    page2 += text(360, 600, 12, "Witness Signature") + b"360 570 m 560 570 l S\n"
    font = b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 1 >> >>",
        b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + font + b" >>",
        stream(page1),
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [7 0 R] " + font + b" >>",
        stream(page2),
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signer) /Rect [72 300 272 350] /P 5 0 R /F 4 >>",
    ]
    return pdf(objects)


def vector_signature():
    # A looping hand-written stroke and an underline, dark blue, in stroked Bezier curves.
    c = b"0.1 0.15 0.45 RG 2.4 w 1 J 1 j\n"
    c += b"20 30 m 35 70 50 70 55 40 c 60 15 75 15 85 45 c 95 75 110 60 115 35 c "
    c += b"120 15 140 20 150 45 c 160 70 175 60 185 30 c 195 10 210 25 220 40 c S\n"
    c += b"1.4 w 25 18 m 120 12 170 14 215 20 c S\n"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 80] /Resources << >> /Contents 4 0 R >>",
        stream(c),
    ]
    return pdf(objects)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "walk-form.pdf"), "wb") as f:
        f.write(walk_form())
    with open(os.path.join(out, "vector-signature.pdf"), "wb") as f:
        f.write(vector_signature())
    # The rectangles the walk may write into (x0, y0, x1, y1 in PDF points, page from 1): the
    # spots as the page draws them, generously around their rules and cells.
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


if __name__ == "__main__":
    main()
