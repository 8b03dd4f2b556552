#!/usr/bin/python3
"""Writes a two-page PDF whose images and graphics states sit inside form XObjects, as layout
programs place artwork:

    make_images_in_forms.py OUT.pdf

Page 1 draws form A, which draws image 1 under a translucent graphics state and draws form B;
form B draws image 2 (with a soft mask) under a multiplying graphics state, and names form A and
itself in its resources without drawing them (a loop a walk must survive). Page 2 draws form B
and image 3 of its own. Three images in all, each a distinct object; every form reaches an image.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pdf", "interp", "fixtures"))
from pdf_objects import Pdf  # noqa: E402

pdf = Pdf()


def image(width, height, space, extra=""):
    components = 3 if space == "/DeviceRGB" else 1
    pixels = bytes((x * 37 + 11) % 256 for x in range(width * height * components))
    return pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8%s"
                      % (width, height, space, extra), pixels)


pages = pdf.reserve()
mask = image(2, 2, "/DeviceGray")
image1 = image(4, 4, "/DeviceRGB")
image2 = image(2, 2, "/DeviceGray", " /SMask %d 0 R" % mask)
image3 = image(3, 3, "/DeviceRGB")
# Form B names form A, made next, and itself: their numbers are known before they are added.
form_b = len(pdf.objs) + 1
form_a = form_b + 1
assert pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im2 %d 0 R "
                  "/Back %d 0 R /Self %d 0 R >> /ExtGState << /GB << /BM /Multiply >> >> >>" % (image2, form_a, form_b),
                  "q /GB gs 100 0 0 100 0 0 cm /Im2 Do Q") == form_b
assert pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im1 %d 0 R "
                  "/FmB %d 0 R >> /ExtGState << /GA << /ca 0.5 >> >> >>" % (image1, form_b),
                  "q /GA gs 50 0 0 50 0 0 cm /Im1 Do Q q 0.5 0 0 0.5 50 50 cm /FmB Do Q") == form_a
kids = [pdf.page(pages, 612, 792, "q 2 0 0 2 100 100 cm /FmA Do Q", "<< /XObject << /FmA %d 0 R >> >>" % form_a),
        pdf.page(pages, 612, 792, "q 2 0 0 2 100 100 cm /FmB Do Q q 60 0 0 60 300 300 cm /Im3 Do Q",
                 "<< /XObject << /FmB %d 0 R /Im3 %d 0 R >> >>" % (form_b, image3))]
pdf.write_pages(sys.argv[1], pages, kids)
