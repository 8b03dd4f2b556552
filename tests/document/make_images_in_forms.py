#!/usr/bin/python3
"""Writes a two-page PDF whose images and graphics states sit inside form XObjects, as layout
programs place artwork:

    make_images_in_forms.py OUT.pdf

Page 1 draws form A, which draws image 1 under a translucent graphics state and draws form B;
form B draws image 2 (with a soft mask) under a multiplying graphics state, and names form A and
itself in its resources without drawing them (a loop a walk must survive). Page 2 draws form B
and image 3 of its own. Three images in all, each a distinct object; every form reaches an image.
"""
import sys

out = sys.argv[1]
objects = {}


def stream(dictionary, data):
    return b"<< " + dictionary.encode("latin-1") + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def image(width, height, space, extra=""):
    components = 3 if space == "/DeviceRGB" else 1
    pixels = bytes((x * 37 + 11) % 256 for x in range(width * height * components))
    return stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8%s"
                  % (width, height, space, extra), pixels)


IMAGE1, IMAGE2, MASK2, IMAGE3, FORM_A, FORM_B = 3, 4, 5, 6, 7, 8
objects[IMAGE1] = image(4, 4, "/DeviceRGB")
objects[IMAGE2] = image(2, 2, "/DeviceGray", " /SMask %d 0 R" % MASK2)
objects[MASK2] = image(2, 2, "/DeviceGray")
objects[IMAGE3] = image(3, 3, "/DeviceRGB")
objects[FORM_A] = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im1 %d 0 R "
                         "/FmB %d 0 R >> /ExtGState << /GA << /ca 0.5 >> >> >>" % (IMAGE1, FORM_B),
                         b"q /GA gs 50 0 0 50 0 0 cm /Im1 Do Q q 0.5 0 0 0.5 50 50 cm /FmB Do Q")
objects[FORM_B] = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im2 %d 0 R "
                         "/Back %d 0 R /Self %d 0 R >> /ExtGState << /GB << /BM /Multiply >> >> >>"
                         % (IMAGE2, FORM_A, FORM_B),
                         b"q /GB gs 100 0 0 100 0 0 cm /Im2 Do Q")
pages = []
for number, (resources, content) in enumerate([
        ("<< /XObject << /FmA %d 0 R >> >>" % FORM_A, b"q 2 0 0 2 100 100 cm /FmA Do Q"),
        ("<< /XObject << /FmB %d 0 R /Im3 %d 0 R >> >>" % (FORM_B, IMAGE3),
         b"q 2 0 0 2 100 100 cm /FmB Do Q q 60 0 0 60 300 300 cm /Im3 Do Q")]):
    page = 20 + 2 * number
    objects[page + 1] = stream("", content)
    objects[page] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>"
                     % (page + 1, resources)).encode("latin-1")
    pages.append("%d 0 R" % page)
objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objects[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(pages), len(pages))).encode("latin-1")

body = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for number in sorted(objects):
    offsets[number] = len(body)
    body += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
count = max(objects) + 1
xref = len(body)
body += b"xref\n0 %d\n0000000000 65535 f \n" % count
for number in range(1, count):
    if number in offsets:
        body += b"%010d 00000 n \n" % offsets[number]
    else:
        body += b"0000000000 65535 f \n"
body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
with open(out, "wb") as f:
    f.write(body)
