#!/usr/bin/python3
"""Writes the editing palettes' fixture: a two-page PDF (612 x 792) whose annotations cover the
kinds the annotations palette lists, with texts its previews read.

    make_annotation_fixture.py OUT.pdf

Page 1: a square (blue border), a note with contents and an author, a circle, a highlight, and a
link (a kind the palette does not list). Page 2: a stamp with an author only, a note whose
contents are blank and whose author is set, and an ink stroke. Object numbers are fixed, so the
tests can name them: square 10, note 11, circle 12, highlight 13, link 14, stamp 20, note 21,
ink 22.
"""
import sys


def pdf_string(text):
    """A literal string: PDFDocEncoding for ASCII, UTF-16BE with its mark otherwise."""
    if all(ord(c) < 128 for c in text):
        return b"(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode() + b")"
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


def main(out):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >>"
           b" /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << >>"
           b" /Annots [20 0 R 21 0 R 22 0 R] >>",
        7: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        10: b"<< /Type /Annot /Subtype /Square /Rect [100 500 300 650] /C [0 0 1] /BS << /W 2 >> /F 4"
            b" /T (Ada) /Contents (A square) >>",
        11: b"<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /C [1 0.9 0.2] /F 28 /Name /Comment /T "
            + pdf_string("Ada Lovelace") + b" /Contents " + pdf_string("  Check the figures \u00e9  ") + b" >>",
        12: b"<< /Type /Annot /Subtype /Circle /Rect [100 300 250 450] /C [1 0 0] /IC [1 1 0] /BS << /W 3 >> /F 4 >>",
        13: b"<< /Type /Annot /Subtype /Highlight /Rect [72 740 200 760] /C [1 1 0] /F 4"
            b" /QuadPoints [72 760 200 760 72 740 200 740] >>",
        14: b"<< /Type /Annot /Subtype /Link /Rect [72 100 200 120] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>",
        20: b"<< /Type /Annot /Subtype /Stamp /Rect [300 500 450 550] /Name /Approved /T (Bob) /F 4 >>",
        21: b"<< /Type /Annot /Subtype /Text /Rect [50 700 70 720] /C [0.3 0.55 1] /F 28 /T (Carol) /Contents ( \\n ) >>",
        22: b"<< /Type /Annot /Subtype /Ink /Rect [100 100 300 200] /C [0 0.5 0] /BS << /W 2 >> /F 4"
            b" /InkList [[110 110 150 190 200 120 290 180]] >>",
    }
    page1 = b"BT /F1 18 Tf 72 770 Td (Annotations fixture, page 1) Tj ET"
    objects[5] = b"<< /Length %d >>\nstream\n" % len(page1) + page1 + b"\nendstream"
    page2 = b"0 0 0 RG 1 w 72 72 m 540 72 l S"
    objects[6] = b"<< /Length %d >>\nstream\n" % len(page2) + page2 + b"\nendstream"
    size = max(objects) + 1
    body, offsets = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", {}
    for n in sorted(objects):
        offsets[n] = len(body)
        body += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n" % size
    for n in range(size):
        body += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 65535 f \n"
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main(sys.argv[1])
