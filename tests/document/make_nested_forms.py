#!/usr/bin/python3
"""Writes a PDF whose pages draw many form XObjects, each form listing in its resources every form
made before it (as some layout programs write their artwork): a walk of a page's forms that reads
a form's dictionary before it knows the form was walked reads them quadratically often.

    make_nested_forms.py OUT.pdf [FORMS] [PAGES]      (defaults: 270 forms, 3 pages)

Every form draws one short line in a font with no program (/NoSuchNestedFace, Helvetica's widths
left out), so that the fonts report has a font to substitute; the pages share the forms and each
draws all of them, a line below the other, with its page number on top.
"""
import sys

out = sys.argv[1]
forms = int(sys.argv[2]) if len(sys.argv) > 2 else 270
pages = int(sys.argv[3]) if len(sys.argv) > 3 else 3

objects = {}  # number -> bytes of the object's body
FONT = 3
FIRST_FORM = 4
first_page = FIRST_FORM + forms


def stream(dictionary, data):
    data = data.encode("latin-1")
    return b"<< " + dictionary.encode("latin-1") + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


objects[FONT] = b"<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchNestedFace /Encoding /WinAnsiEncoding >>"
for i in range(forms):
    earlier = " ".join("/X%d %d 0 R" % (j, FIRST_FORM + j) for j in range(i))
    resources = "<< /Font << /F1 %d 0 R >> /XObject << %s >> >>" % (FONT, earlier)
    content = "BT /F1 2 Tf 0 0 Td (form %d) Tj ET" % i
    objects[FIRST_FORM + i] = stream("/Type /XObject /Subtype /Form /BBox [0 0 60 3] /Resources %s" % resources, content)

kids = []
all_forms = " ".join("/X%d %d 0 R" % (j, FIRST_FORM + j) for j in range(forms))
for p in range(pages):
    number = first_page + 2 * p
    kids.append("%d 0 R" % number)
    draws = "".join("q 1 0 0 1 %d %d cm /X%d Do Q\n" % (36 + 70 * (j // 240), 740 - 3 * (j % 240), j)
                    for j in range(forms))
    content = "BT /F1 24 Tf 36 760 Td (Page %d) Tj ET\n" % (p + 1) + draws
    objects[number + 1] = stream("", content)
    objects[number] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                       "/Resources << /Font << /F1 %d 0 R >> /XObject << %s >> >> >>"
                       % (number + 1, FONT, all_forms)).encode("latin-1")
objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objects[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)).encode("latin-1")

body = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for number in sorted(objects):
    offsets[number] = len(body)
    body += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
count = max(objects) + 1
xref = len(body)
body += b"xref\n0 %d\n0000000000 65535 f \n" % count
for number in range(1, count):
    body += b"%010d 00000 n \n" % offsets[number]
body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
with open(out, "wb") as f:
    f.write(body)
