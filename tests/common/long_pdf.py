#!/usr/bin/env python3
"""A long PDF whose pages own their objects: unlike a file joined from copies of one by
`qpdf --pages`, no page shares its content, annotations or structure with another, as in a real
book. Each page shows its number in a line of text; on request each page also carries a note
annotation, the outline lists every page under chapters of 20, the form has a few fields on the
first and last pages, and the structure tree has a paragraph per page. The file is written and
then rewritten by qpdf, whose output the tests read.

    long_pdf.py OUT PAGES [--notes] [--outline] [--form] [--tags]
"""
import os
import subprocess
import sys
import tempfile

CHAPTER = 20


def build(pages, notes, outline, form, tags):
    objects = {}  # number -> bytes

    def put(number, text):
        objects[number] = text if isinstance(text, bytes) else text.encode("latin-1")

    # Fixed objects: 1 catalog, 2 pages, 3 font, 4 outline root, 5 AcroForm, 6 struct root,
    # 7 document element, 8 parent tree; then per page: page, content, note, element.
    font = 3
    first = 20
    per_page = 4

    def page_obj(i):
        return first + per_page * i

    kids = " ".join("%d 0 R" % page_obj(i) for i in range(pages))
    fields = []
    extra = first + per_page * pages
    next_free = [extra]

    def fresh():
        n = next_free[0]
        next_free[0] += 1
        return n

    page_annots = {i: [] for i in range(pages)}
    if notes:
        for i in range(pages):
            n = page_obj(i) + 2
            put(n, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /P %d 0 R /Contents (Note on page %d) "
                   "/T (Reader %d) /C [1 0.8 0] /Name /Comment /F 4 >>" % (page_obj(i), i + 1, i % 7))
            page_annots[i].append(n)
    if form:
        def text_field(page, name, y, value):
            n = fresh()
            put(n, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s) /V (%s) /Rect [72 %d 300 %d] /P %d 0 R /F 4 "
                   "/DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> >>" % (name, value, y, y + 20, page_obj(page)))
            page_annots[page].append(n)
            fields.append(n)

        text_field(0, "Name", 600, "Ada")
        text_field(0, "City", 560, "")
        if pages > 1:
            text_field(pages - 1, "Signed by", 120, "")
        box = fresh()
        put(box, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Off /AS /Off /Rect [72 520 90 538] "
                 "/P %d 0 R /F 4 /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) >>" % page_obj(0))
        page_annots[0].append(box)
        fields.append(box)
        put(5, "<< /Fields [%s] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv %d 0 R >> >> >>"
            % (" ".join("%d 0 R" % f for f in fields), font))
    for i in range(pages):
        p, c = page_obj(i), page_obj(i) + 1
        annots = " /Annots [%s]" % " ".join("%d 0 R" % a for a in page_annots[i]) if page_annots[i] else ""
        struct = " /StructParents %d" % i if tags else ""
        put(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
               "/Contents %d 0 R%s%s >>" % (font, c, annots, struct))
        line = "Page %d of a long book, line one of its text." % (i + 1)
        if tags:
            stream = "/P << /MCID 0 >> BDC BT /F1 18 Tf 72 700 Td (%s) Tj ET EMC" % line
        else:
            stream = "BT /F1 18 Tf 72 700 Td (%s) Tj ET" % line
        put(c, "<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
    put(2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages))
    put(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    catalog = "<< /Type /Catalog /Pages 2 0 R"
    if outline and pages:
        chapters = []
        for start in range(0, pages, CHAPTER):
            chapters.append((fresh(), start, list(range(start, min(start + CHAPTER, pages)))))
        items = {}
        for number, start, members in chapters:
            items[number] = [fresh() for _ in members]
        for k, (number, start, members) in enumerate(chapters):
            prev = " /Prev %d 0 R" % chapters[k - 1][0] if k > 0 else ""
            nxt = " /Next %d 0 R" % chapters[k + 1][0] if k + 1 < len(chapters) else ""
            kids_of = items[number]
            put(number, "<< /Title (Chapter %d) /Parent 4 0 R /Dest [%d 0 R /Fit] /First %d 0 R /Last %d 0 R "
                        "/Count -%d%s%s >>" % (k + 1, page_obj(start), kids_of[0], kids_of[-1], len(kids_of), prev,
                                                 nxt))
            for j, item in enumerate(kids_of):
                prev = " /Prev %d 0 R" % kids_of[j - 1] if j > 0 else ""
                nxt = " /Next %d 0 R" % kids_of[j + 1] if j + 1 < len(kids_of) else ""
                put(item, "<< /Title (Page %d) /Parent %d 0 R /Dest [%d 0 R /XYZ 0 792 0]%s%s >>"
                          % (members[j] + 1, number, page_obj(members[j]), prev, nxt))
        put(4, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>"
            % (chapters[0][0], chapters[-1][0], len(chapters)))
        catalog += " /Outlines 4 0 R /PageMode /UseOutlines"
    if form:
        catalog += " /AcroForm 5 0 R"
    if tags and pages:
        for i in range(pages):
            put(page_obj(i) + 3, "<< /Type /StructElem /S /P /P 7 0 R /Pg %d 0 R /K 0 >>" % page_obj(i))
        put(7, "<< /Type /StructElem /S /Document /P 6 0 R /K [%s] >>"
            % " ".join("%d 0 R" % (page_obj(i) + 3) for i in range(pages)))
        put(8, "<< /Nums [%s] >>" % " ".join("%d [%d 0 R]" % (i, page_obj(i) + 3) for i in range(pages)))
        put(6, "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R /ParentTreeNextKey %d >>" % pages)
        catalog += " /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> /Lang (en-GB)"
    put(1, catalog + " >>")

    size = max(objects) + 1
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n" % size
    for number in range(size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out, pages = argv[1], int(argv[2])
    flags = set(argv[3:])
    data = build(pages, "--notes" in flags, "--outline" in flags, "--form" in flags, "--tags" in flags)
    fd, raw = tempfile.mkstemp(prefix="long-pdf-", suffix=".pdf", dir=os.path.dirname(os.path.abspath(out)))
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    try:
        # qpdf writes it anew (object streams as a real long file has them) and checks it.
        subprocess.run(["qpdf", "--object-streams=generate", raw, out], check=True)
    finally:
        os.unlink(raw)


if __name__ == "__main__":
    main(sys.argv)
