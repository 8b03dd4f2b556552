#!/usr/bin/python3
"""Writes a one-page letter set as some word processors write theirs: an embedded TrueType font
(Liberation Sans) shown through /Identity-H, each glyph's code its glyph id, and the spaces
between words drawn with the font's blank space glyph. The /ToUnicode map gives every letter
its text and, in the first file, leaves the space glyph out; the second file is the same page
with the space mapped, for a referee that reads the first one without its spaces.

Its lines are justified the way such writers justify: a TJ adjustment after each space glyph
widens the gaps of a line up to its right edge; the last line of a paragraph is ragged.

usage: make_unmapped_spaces.py UNMAPPED.pdf MAPPED.pdf
Exits 3 when the font file is missing (a test then skips).
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "pdf", "interp", "fixtures"))
from make_text_fixtures import advances, cmap_unicode, read, sfnt_tables  # noqa: E402
from pdf_objects import Pdf  # noqa: E402

FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
SIZE = 11
LEFT, RIGHT, TOP, PITCH = 72, 540, 720, 15

PARAGRAPHS = [
    "Dear reader, the annual report of the garden club is ready. The garden club met twelve times "
    "this year, and the annual report lists every meeting of the garden club with its minutes. "
    "Please read the annual report before the next meeting of the club.",
    "The spring fair of the garden club was a success: the spring fair raised more than last year, "
    "and the new greenhouse of the club opens in May. Thank you for your help with the spring fair.",
]


def main():
    unmapped_path, mapped_path = sys.argv[1], sys.argv[2]
    data = read(FONT)
    tables = sfnt_tables(data)
    upem, adv = advances(tables)
    gid_of = cmap_unicode(tables)

    def width(gid):
        return round(adv[min(gid, len(adv) - 1)] * 1000.0 / upem)

    space = gid_of[ord(" ")]
    used = {space}
    for text in PARAGRAPHS:
        used.update(gid_of[ord(c)] for c in text)

    # Lines: words set by their advances, broken before the right edge.
    lines = []  # (words, justified)
    for text in PARAGRAPHS:
        words, line = text.split(" "), []
        for w in words:
            trial = line + [w]
            if line and sum(sum(width(gid_of[ord(c)]) for c in x) for x in trial) * SIZE / 1000.0 + \
                    (len(trial) - 1) * width(space) * SIZE / 1000.0 > RIGHT - LEFT:
                lines.append((line, True))
                line = [w]
            else:
                line = trial
        lines.append((line, False))

    def content():
        out = ["BT /F1 %d Tf" % SIZE]
        y = TOP
        for words, justified in lines:
            natural = sum(sum(width(gid_of[ord(c)]) for c in w) for w in words) + (len(words) - 1) * width(space)
            slack = (RIGHT - LEFT) * 1000.0 / SIZE - natural
            extra = slack / (len(words) - 1) if justified and len(words) > 1 else 0
            parts = []
            for i, w in enumerate(words):
                hexes = "".join("%04X" % gid_of[ord(c)] for c in w)
                if i + 1 < len(words):
                    hexes += "%04X" % space
                parts.append("<%s>" % hexes)
                if i + 1 < len(words) and extra:
                    parts.append("%.2f" % -extra)
            out.append("1 0 0 1 %d %d Tm [%s] TJ" % (LEFT, y, " ".join(parts)))
            y -= PITCH
        out.append("ET")
        return "\n".join(out)

    for path, map_space in ((unmapped_path, False), (mapped_path, True)):
        pdf = Pdf()
        pages = pdf.reserve()
        ff = pdf.stream("/Length1 %d" % len(data), data, compress=True)
        fd = pdf.add("<< /Type /FontDescriptor /FontName /AAAAAA+LiberationSans /Flags 32"
                     " /FontBBox [-544 -303 1302 980] /ItalicAngle 0 /Ascent 905 /Descent -212"
                     " /CapHeight 729 /StemV 80 /FontFile2 %d 0 R >>" % ff)
        w = " ".join("%d [%d]" % (g, width(g)) for g in sorted(used))
        cid = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+LiberationSans"
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                      " /CIDToGIDMap /Identity /DW 1000 /W [%s] /FontDescriptor %d 0 R >>" % (w, fd))
        text_of = {g: cp for cp, g in sorted(gid_of.items(), reverse=True) if g in used}
        if not map_space:
            del text_of[space]
        entries = "\n".join("<%04X> <%04X>" % (g, cp) for g, cp in sorted(text_of.items()))
        cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                "%d beginbfchar\n%s\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n"
                % (len(text_of), entries))
        tu = pdf.stream("", cmap)
        font = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+LiberationSans /Encoding /Identity-H"
                       " /DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (cid, tu))
        page = pdf.page(pages, 612, 792, content(), "<< /Font << /F1 %d 0 R >> >>" % font)
        pdf.write_pages(path, pages, [page])


if __name__ == "__main__":
    main()
