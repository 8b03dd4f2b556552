#!/usr/bin/python3
"""Writes the three sample documents the program ships in assets/sample/ and copies into the
user's documents folder on a first start:

- SampleDocument.pdf, "The Granite Cathedral": eight pages of text, illustrations, charts, a
  review round (notes, highlights, a reply) and a live form (text fields, a check box, a choice).
- TrailSignage.pdf, "Trail Signage": pictograms and a distance table, approved (a stamp) and
  signed (a drawn signature on a signature line).
- VisitorGuide.pdf, "Visitor Guide": five illustrated pages with highlights, notes and an internal
  link.

Everything is drawn with the standard fonts and vector art, so the files stay small and need no
font or image files. Run from the tree's root:  /usr/bin/python3 tools/gen/make_shell_samples.py
"""
import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "pdf", "interp", "fixtures"))
from pdf_objects import Pdf  # noqa: E402

OUT = os.path.join(ROOT, "assets", "sample")
W, H = 612, 792


def esc(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def text(font, size, x, y, s, rgb=(0, 0, 0)):
    return "BT %.3f %.3f %.3f rg /%s %d Tf %d %d Td (%s) Tj ET\n" % (rgb + (font, size, x, y, esc(s)))


def paragraph(font, size, x, y, lines, lead=None):
    lead = lead or size * 1.35
    return "".join(text(font, size, x, int(y - i * lead), l) for i, l in enumerate(lines))


def rect(x, y, w, h, rgb, stroke=None, width=1):
    s = "q %.3f %.3f %.3f rg %d %d %d %d re f Q\n" % (rgb + (x, y, w, h))
    if stroke:
        s += "q %.3f %.3f %.3f RG %g w %d %d %d %d re S Q\n" % (stroke + (width, x, y, w, h))
    return s


def circle(cx, cy, r, rgb, fill=True):
    k = 0.5523 * r
    path = ("%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c h"
            % (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
               cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))
    op = "f" if fill else "S"
    colour = "rg" if fill else "RG"
    return "q %.3f %.3f %.3f %s 2 w %s %s Q\n" % (rgb + (colour, path, op))


def polygon(points, rgb):
    s = "q %.3f %.3f %.3f rg " % rgb + "%g %g m " % points[0]
    s += " ".join("%g %g l" % p for p in points[1:]) + " h f Q\n"
    return s


def cathedral(x, y, s):
    """A cathedral front: towers, rose window, portal."""
    stone = (0.62, 0.6, 0.57)
    dark = (0.35, 0.33, 0.31)
    out = rect(x, y, int(200 * s), int(150 * s), stone)
    out += rect(x - int(40 * s), y, int(40 * s), int(220 * s), stone) + rect(x + int(200 * s), y, int(40 * s), int(220 * s), stone)
    out += polygon([(x - 40 * s, y + 220 * s), (x - 20 * s, y + 270 * s), (x, y + 220 * s)], dark)
    out += polygon([(x + 200 * s, y + 220 * s), (x + 220 * s, y + 270 * s), (x + 240 * s, y + 220 * s)], dark)
    out += polygon([(x, y + 150 * s), (x + 100 * s, y + 215 * s), (x + 200 * s, y + 150 * s)], dark)
    out += circle(x + 100 * s, y + 105 * s, 28 * s, (0.2, 0.35, 0.7))
    for i in range(8):
        a = i * math.pi / 4
        out += "q 0.9 0.8 0.3 RG 1.5 w %g %g m %g %g l S Q\n" % (
            x + 100 * s, y + 105 * s, x + 100 * s + 26 * s * math.cos(a), y + 105 * s + 26 * s * math.sin(a))
    out += rect(x + int(80 * s), y, int(40 * s), int(55 * s), dark)
    return out


def bar_chart(x, y, values, labels, colour):
    out = "q 0 0 0 RG 1 w %d %d m %d %d l %d %d l S Q\n" % (x, y + 160, x, y, x + 40 * len(values) + 20, y)
    top = max(values)
    for i, v in enumerate(values):
        h = int(150 * v / top)
        out += rect(x + 15 + 40 * i, y, 26, h, colour)
        out += text("F1", 8, x + 15 + 40 * i, y - 12, labels[i])
        out += text("F1", 8, x + 17 + 40 * i, y + h + 4, str(v))
    return out


def pie_chart(cx, cy, r, shares, colours):
    out = ""
    start = 0.0
    for share, colour in zip(shares, colours):
        end = start + share * 2 * math.pi
        pts = [(cx, cy)] + [(cx + r * math.cos(start + (end - start) * t / 16), cy + r * math.sin(start + (end - start) * t / 16))
                            for t in range(17)]
        out += polygon(pts, colour)
        start = end
    return out


def finish(pdf, catalog, pages, page_ids, contents, annots, res, name, title, outline_titles=None, extra_catalog=""):
    for i, pid in enumerate(page_ids):
        a = " /Annots [%s]" % " ".join("%d 0 R" % n for n in annots[i]) if annots[i] else ""
        pdf.set(pid, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents %d 0 R%s >>"
                % (pages, W, H, res, contents[i], a))
    pdf.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % p for p in page_ids), len(page_ids)))
    outline = ""
    if outline_titles:
        root = pdf.reserve()
        items = [pdf.reserve() for _ in outline_titles]
        for i, item in enumerate(items):
            links = " /Prev %d 0 R" % items[i - 1] if i > 0 else ""
            links += " /Next %d 0 R" % items[i + 1] if i + 1 < len(items) else ""
            pdf.set(item, "<< /Title (%s) /Parent %d 0 R /Dest [%d 0 R /Fit]%s >>" % (esc(outline_titles[i]), root, page_ids[i], links))
        pdf.set(root, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (items[0], items[-1], len(items)))
        outline = " /Outlines %d 0 R /PageMode /UseOutlines" % root
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R%s%s >>" % (pages, outline, extra_catalog))
    info = pdf.add("<< /Title (%s) /Author (Velomark) /Producer (Velomark sample generator) >>" % esc(title))
    pdf.write(os.path.join(OUT, name), catalog, info)


def base():
    pdf = Pdf()
    catalog = pdf.reserve()
    pages = pdf.reserve()
    helv = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    bold = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    times = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")
    res = "<< /Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >> >>" % (helv, bold, times)
    return pdf, catalog, pages, helv, res


def note(pdf, page, x, y, contents, colour=(1, 0.9, 0.2)):
    return pdf.add("<< /Type /Annot /Subtype /Text /Rect [%d %d %d %d] /C [%g %g %g] /Name /Comment /T (Reviewer) "
                   "/Contents (%s) /P %d 0 R >>" % ((x, y, x + 20, y + 20) + colour + (esc(contents), page)))


def highlight(pdf, page, x0, y0, x1, y1, contents):
    ap = pdf.stream("/Type /XObject /Subtype /Form /BBox [%d %d %d %d] /Resources << /ExtGState << /M << /BM /Multiply >> >> >>"
                    % (x0, y0, x1, y1), "/M gs 1 0.92 0.2 rg %d %d %d %d re f\n" % (x0, y0, x1 - x0, y1 - y0))
    return pdf.add("<< /Type /Annot /Subtype /Highlight /Rect [%d %d %d %d] /C [1 0.92 0.2] /T (Reviewer) /Contents (%s) "
                   "/QuadPoints [%d %d %d %d %d %d %d %d] /AP << /N %d 0 R >> /P %d 0 R >>"
                   % (x0, y0, x1, y1, esc(contents), x0, y1, x1, y1, x0, y0, x1, y0, ap, page))


def sample_document():
    pdf, catalog, pages, helv, res = base()
    ids = [pdf.reserve() for _ in range(8)]
    c, annots = [], [[] for _ in ids]
    body = ["Built over two centuries from the pale granite of the valley, the cathedral",
            "rises above the market square. Its west front carries two towers and a rose",
            "window of sixteen petals; inside, the nave runs ninety metres to the choir."]
    c.append(text("F2", 30, 72, 690, "The Granite Cathedral") + text("F1", 14, 72, 664, "A sample document for Velomark")
             + cathedral(196, 300, 1.0) + paragraph("F3", 12, 72, 220, body)
             + text("F1", 10, 72, 90, "Eight pages: text, illustrations, charts, a review round and a live form."))
    history = ["The first stone was laid in 1241, on the site of an older chapel whose",
               "crypt still lies under the choir. Work stopped twice: in the plague years",
               "and again when the quarry flooded. The towers were finished in 1436.",
               "",
               "The masons left their marks on every course of stone; more than four",
               "hundred different marks have been recorded, some of them repeated across",
               "the whole building, others found on a single block."]
    c.append(text("F2", 20, 72, 720, "History") + paragraph("F3", 12, 72, 690, history))
    c.append(text("F2", 20, 72, 720, "The west front") + cathedral(120, 330, 1.5)
             + paragraph("F3", 12, 72, 280, ["The rose window seen from the square at noon, when the sun",
                                              "stands behind the towers and the glass glows from inside."]))
    c.append(text("F2", 20, 72, 720, "Visitors by season")
             + bar_chart(100, 430, [1200, 3400, 5100, 2300], ["Winter", "Spring", "Summer", "Autumn"], (0.25, 0.45, 0.75))
             + text("F2", 14, 72, 360, "Where visitors come from")
             + pie_chart(200, 220, 100, [0.45, 0.3, 0.15, 0.1], [(0.85, 0.3, 0.25), (0.3, 0.6, 0.35), (0.95, 0.7, 0.2), (0.5, 0.5, 0.55)])
             + text("F1", 10, 330, 260, "45 % the valley") + text("F1", 10, 330, 244, "30 % the country")
             + text("F1", 10, 330, 228, "15 % abroad") + text("F1", 10, 330, 212, "10 % schools"))
    review = ["The restoration plan below is up for review. Reviewers marked what they",
              "want changed; the notes hold their comments.",
              "",
              "1. Clean the west front with low-pressure water only.",
              "2. Replace the lead of the rose window in the summer of next year.",
              "3. Open the north tower stairs to visitors on weekends."]
    c.append(text("F2", 20, 72, 720, "Review round") + paragraph("F3", 12, 72, 690, review))
    annots[4].append(highlight(pdf, ids[4], 70, 604, 420, 618, "Which pressure exactly?"))
    annots[4].append(note(pdf, ids[4], 440, 600, "Ask the stone conservator before we commit to water."))
    annots[4].append(note(pdf, ids[4], 440, 570, "Summer is the busiest season: consider the autumn.", (0.3, 0.55, 1)))
    plan = ["Floor plan of the nave, the aisles and the choir."]
    art = rect(156, 300, 300, 360, (0.92, 0.9, 0.86), (0.3, 0.3, 0.3), 2)
    for i in range(6):
        art += circle(206 + i * 40, 420, 6, (0.4, 0.38, 0.35)) + circle(206 + i * 40, 540, 6, (0.4, 0.38, 0.35))
    art += circle(306, 630, 24, (0.7, 0.55, 0.3), fill=False)
    c.append(text("F2", 20, 72, 720, "Floor plan") + art + paragraph("F3", 12, 72, 260, plan))
    c.append(text("F2", 20, 72, 720, "Opening hours") + paragraph("F3", 12, 72, 690, [
        "Monday to Saturday  9:00 to 18:00", "Sunday  12:00 to 17:00", "Tower climbs every hour on the hour."]))
    # The live form.
    form = text("F2", 20, 72, 720, "Book a guided tour") + text("F1", 12, 72, 650, "Name")
    form += text("F1", 12, 72, 600, "Visitors") + text("F1", 12, 72, 550, "Language") + text("F1", 12, 100, 502, "Tower climb")
    c.append(form)
    dr = "/DR << /Font << /Helv %d 0 R >> >>" % helv
    name = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [160 640 460 664] /F 4 /DA (/Helv 12 Tf 0 g) "
                   "/MK << /BC [0.4 0.4 0.4] >> /P %d 0 R >>" % ids[7])
    count = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (visitors) /Rect [160 590 240 614] /F 4 /DA (/Helv 12 Tf 0 g) "
                    "/V (2) /MK << /BC [0.4 0.4 0.4] >> /P %d 0 R >>" % ids[7])
    lang = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (language) /Rect [160 540 340 564] /F 4 "
                   "/DA (/Helv 12 Tf 0 g) /Opt [(English) (Deutsch) (Italiano) (Fran\\347ais)] /V (English) "
                   "/MK << /BC [0.4 0.4 0.4] >> /P %d 0 R >>" % ids[7])
    on = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 16 16]", "0 g 3 8 m 7 3 l 13 13 l 2 w S\n")
    off = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 16 16]", "")
    climb = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (climb) /Rect [72 498 88 514] /F 4 /V /Off /AS /Off "
                    "/MK << /BC [0.4 0.4 0.4] >> /AP << /N << /Yes %d 0 R /Off %d 0 R >> >> /P %d 0 R >>" % (on, off, ids[7]))
    annots[7] = [name, count, lang, climb]
    contents = [pdf.stream("", s, compress=True) for s in c]
    acro = " /AcroForm << /Fields [%d 0 R %d 0 R %d 0 R %d 0 R] /NeedAppearances true %s >>" % (name, count, lang, climb, dr)
    finish(pdf, catalog, pages, ids, contents, annots, res, "SampleDocument.pdf", "The Granite Cathedral",
           ["Title", "History", "The west front", "Visitors", "Review round", "Floor plan", "Opening hours", "Book a tour"], acro)


def pictogram(kind, x, y):
    green = (0.15, 0.45, 0.25)
    out = rect(x, y, 90, 90, green) + rect(x + 4, y + 4, 82, 82, (1, 1, 1)) + rect(x + 8, y + 8, 74, 74, green)
    white = (1, 1, 1)
    if kind == "hiker":
        out += circle(x + 45, y + 66, 7, white) + polygon([(x + 40, y + 58), (x + 50, y + 58), (x + 54, y + 34), (x + 36, y + 34)], white)
        out += polygon([(x + 38, y + 34), (x + 44, y + 34), (x + 38, y + 14), (x + 32, y + 14)], white)
        out += polygon([(x + 46, y + 34), (x + 52, y + 34), (x + 58, y + 14), (x + 52, y + 14)], white)
    elif kind == "peak":
        out += polygon([(x + 14, y + 16), (x + 40, y + 66), (x + 52, y + 46), (x + 60, y + 56), (x + 76, y + 16)], white)
    elif kind == "water":
        out += polygon([(x + 45, y + 70), (x + 62, y + 36), (x + 28, y + 36)], white) + circle(x + 45, y + 34, 17, white)
    else:  # hut
        out += polygon([(x + 18, y + 46), (x + 45, y + 70), (x + 72, y + 46)], white) + rect(x + 26, y + 16, 38, 30, white)
    return out


def trail_signage():
    pdf, catalog, pages, helv, res = base()
    ids = [pdf.reserve() for _ in range(2)]
    c = text("F2", 28, 72, 700, "Trail Signage") + text("F1", 13, 72, 676, "Pictograms of the valley trails, approved for print")
    for i, (kind, label) in enumerate([("hiker", "Footpath"), ("peak", "Summit"), ("water", "Drinking water"), ("hut", "Mountain hut")]):
        c += pictogram(kind, 72 + i * 120, 520) + text("F1", 11, 72 + i * 120, 500, label)
    rows = [("Destination", "Distance", "Time"), ("Lake Serra", "3.2 km", "1 h 05"), ("Pass of the Winds", "7.8 km", "2 h 50"),
            ("Granite Hut", "11.4 km", "4 h 10"), ("Summit of Orsa", "14.0 km", "5 h 30")]
    top = 430
    for r, row in enumerate(rows):
        y = top - r * 28
        c += rect(72, y - 8, 468, 28, (0.9, 0.94, 0.9) if r % 2 == 0 else (1, 1, 1), (0.6, 0.6, 0.6), 0.5)
        for k, cell in enumerate(row):
            c += text("F2" if r == 0 else "F1", 12, 84 + k * 170, y + 2, cell)
    c += "q 0 0 0 RG 0.8 w 330 140 m 540 140 l S Q\n" + text("F1", 10, 330, 126, "Approved by the trail office")
    c += "q 0.1 0.15 0.5 RG 1.6 w 340 150 m 360 190 370 140 385 175 c 395 195 405 150 420 168 c 440 185 455 150 480 170 c S Q\n"
    approved_ap = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 160 50] /Resources << /Font << /F2 %d 0 R >> >>"
                             % pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"),
                             "0.1 0.55 0.2 RG 3 w 2 2 156 46 re S BT 0.1 0.55 0.2 rg /F2 24 Tf 14 15 Td (APPROVED) Tj ET\n")
    stamp = pdf.add("<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [72 120 232 170] /T (Trail office) "
                    "/Contents (Approved for print) /AP << /N %d 0 R >> /P %d 0 R >>" % (approved_ap, ids[0]))
    c2 = text("F2", 20, 72, 720, "Placement notes") + paragraph("F3", 12, 72, 690, [
        "Signs stand at every junction, 1.8 m above the path, facing the walker.",
        "Distances are measured along the path and rounded to a tenth of a kilometre.",
        "Times assume 4 km an hour on the flat and 300 m of climb an hour."])
    contents = [pdf.stream("", c, compress=True), pdf.stream("", c2, compress=True)]
    finish(pdf, catalog, pages, ids, contents, [[stamp], []], res, "TrailSignage.pdf", "Trail Signage", ["Signs", "Placement notes"])


def visitor_guide():
    pdf, catalog, pages, helv, res = base()
    ids = [pdf.reserve() for _ in range(5)]
    c, annots = [], [[] for _ in ids]
    sky = rect(72, 380, 468, 260, (0.75, 0.86, 0.95))
    hills = polygon([(72, 380), (72, 470), (180, 540), (300, 460), (420, 560), (540, 470), (540, 380)], (0.35, 0.6, 0.35))
    c.append(text("F2", 30, 72, 700, "Visitor Guide") + sky + hills + circle(470, 600, 24, (1, 0.85, 0.3))
             + paragraph("F3", 13, 72, 340, ["Five pages on what to see, where to eat and how to get around.",
                                              "Start with the map on page 3."]))
    annots[0].append(pdf.add("<< /Type /Annot /Subtype /Link /Rect [70 310 400 326] /Border [0 0 0] /Dest [%d 0 R /Fit] >>" % ids[2]))
    c.append(text("F2", 20, 72, 720, "What to see") + cathedral(200, 420, 0.9)
             + paragraph("F3", 12, 72, 380, ["The cathedral opens at nine. Climb the north tower for the view",
                                              "over the old town and the river bend."]))
    annots[1].append(highlight(pdf, ids[1], 70, 376, 330, 392, "Best at sunset"))
    annots[1].append(note(pdf, ids[1], 480, 372, "Tickets for the tower are sold inside, left of the portal."))
    town = rect(72, 300, 468, 380, (0.95, 0.93, 0.88), (0.5, 0.5, 0.5), 1)
    town += "q 0.3 0.5 0.85 RG 14 w 72 420 m 200 470 300 380 540 440 c S Q\n"
    for k, (x, y, label) in enumerate([(150, 560, "Cathedral"), (330, 600, "Market"), (420, 340, "Station"), (250, 330, "Museum")]):
        town += circle(x, y, 9, (0.85, 0.25, 0.2)) + text("F1", 10, x + 12, y - 3, label)
    c.append(text("F2", 20, 72, 720, "Map of the old town") + town)
    food = ["Trattoria al Ponte, by the river: fish from the lake.", "Caffe Duomo, on the square: pastries from seven.",
            "The market hall: cheese and bread on Saturdays."]
    c.append(text("F2", 20, 72, 720, "Where to eat") + bar_chart(110, 420, [4, 5, 3], ["Ponte", "Duomo", "Market"], (0.85, 0.5, 0.2))
             + paragraph("F3", 12, 72, 360, food))
    annots[3].append(highlight(pdf, ids[3], 70, 356, 350, 372, "Booking needed at weekends"))
    c.append(text("F2", 20, 72, 720, "Getting around") + pictogram("hiker", 72, 560) + pictogram("hut", 200, 560)
             + paragraph("F3", 12, 72, 520, ["Buses leave the station every twenty minutes.", "Every path is signed in green."]))
    annots[4].append(note(pdf, ids[4], 300, 500, "The last bus leaves at 23:10.", (0.3, 0.8, 0.4)))
    contents = [pdf.stream("", s, compress=True) for s in c]
    finish(pdf, catalog, pages, ids, contents, annots, res, "VisitorGuide.pdf", "Visitor Guide",
           ["Welcome", "What to see", "Map", "Where to eat", "Getting around"])


def main():
    os.makedirs(OUT, exist_ok=True)
    sample_document()
    trail_signage()
    visitor_guide()


if __name__ == "__main__":
    main()
