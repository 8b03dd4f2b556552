#!/usr/bin/python3
"""Writes a two-page PDF whose images, colour spaces and graphics states are reached otherwise
than through the page's own resources, as drawing and form programs place them:

    make_images_beyond_forms.py OUT.pdf

Page 1 fills a rectangle with a tiling pattern whose cell draws image 1 and form F; form F draws
image 2 in a Separation space named in its own resources only; the form and the pattern name
themselves (the form as its own soft mask's group) without drawing so. The page's square annotation
draws image 3 under a translucent graphics state in its normal appearance. Page 2 shows a glyph
of a Type 3 font that draws image 4, an inline image, and a link whose appearance is the same
object as page 1's annotation's. Four image objects in all, each drawn, and one inline image.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pdf", "interp", "fixtures"))
from pdf_objects import Pdf  # noqa: E402

pdf = Pdf()


def image(width, height, space):
    components = 3 if space == "/DeviceRGB" else 1
    pixels = bytes((x * 53 + 7) % 256 for x in range(width * height * components))
    return pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8"
                      % (width, height, space), pixels)


pages = pdf.reserve()
image1 = image(4, 4, "/DeviceRGB")
spot = pdf.add("[/Separation /FormSpot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
               "/C1 [0 1 0 0] /N 1 >>]")
image2 = image(2, 3, spot_ref := "%d 0 R" % spot)
image3 = image(5, 5, "/DeviceRGB")
image4 = image(3, 3, "/DeviceGray")
# The form and the pattern name themselves, the form as its own soft mask's group: loops a walk
# must survive. Their numbers are known before they are added.
form = len(pdf.objs) + 1
pattern = form + 1
assert pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace << /CS0 %s >> "
                  "/XObject << /Im2 %d 0 R >> /ExtGState << /Loop << /SMask << /S /Luminosity /G %d 0 R >> >> >> "
                  ">>" % (spot_ref, image2, form),
                  "/CS0 cs 1 scn 0 0 5 5 re f q 10 0 0 10 0 0 cm /Im2 Do Q") == form
assert pdf.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                  "/YStep 20 /Resources << /XObject << /Im1 %d 0 R /Fm %d 0 R >> /Pattern << /Self %d 0 R >> >>"
                  % (image1, form, pattern),
                  "q 10 0 0 10 0 0 cm /Im1 Do Q q 1 0 0 1 10 10 cm /Fm Do Q") == pattern
appearance = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Im3 %d 0 R >> "
                        "/ExtGState << /Half << /ca 0.5 >> >> >>" % image3,
                        "q /Half gs 50 0 0 50 0 0 cm /Im3 Do Q")
square = pdf.add("<< /Type /Annot /Subtype /Square /Rect [300 300 350 350] /AP << /N %d 0 R >> >>" % appearance)
link = pdf.add("<< /Type /Annot /Subtype /Link /Rect [300 300 350 350] /Border [0 0 0] /AP << /N %d 0 R >> >>"
               % appearance)
glyph = pdf.stream("", "1000 0 d0 q 800 0 0 800 0 0 cm /Im4 Do Q")
font = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << /a %d 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
               "/LastChar 97 /Widths [1000] /Resources << /XObject << /Im4 %d 0 R >> >> >>" % (glyph, image4))
page1 = pdf.page(pages, 612, 792, "/Pattern cs /P0 scn 100 100 200 200 re f",
                 "<< /Pattern << /P0 %d 0 R >> >>" % pattern)
pdf.objs[page1 - 1] = pdf.objs[page1 - 1][:-2] + "/Annots [%d 0 R] >>" % square
inline = "q 20 0 0 20 400 400 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x80\xc0\xff EI Q"
page2 = pdf.page(pages, 612, 792, "BT /T3 40 Tf 100 600 Td (a) Tj ET " + inline,
                 "<< /Font << /T3 %d 0 R >> >>" % font)
pdf.objs[page2 - 1] = pdf.objs[page2 - 1][:-2] + "/Annots [%d 0 R] >>" % link
pdf.write_pages(sys.argv[1], pages, [page1, page2])
