#!/usr/bin/python3
"""Writes a one-page "typeset paper" whose words are set with ligature glyphs, as TeX sets them:
an embedded Type 1 font (URW Nimbus Roman) without /ToUnicode, whose /Differences name the
glyphs ff, fi, fl, ffi and ffl. Its text therefore reads through the glyph names, so the
ligatures read as U+FB00 to U+FB04; one line repeats some words letter by letter.

usage: make_ligature_paper.py OUT.pdf
Exits 3 when the font files are missing (a test then skips).
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "pdf", "interp", "fixtures"))
from make_text_fixtures import read, type1_fontfile  # noqa: E402
from pdf_objects import Pdf  # noqa: E402

FONT = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular"

# Ligature letters and the codes the font's /Differences give them.
LIGATURES = {"ffi": 0x83, "ffl": 0x84, "ff": 0x80, "fi": 0x81, "fl": 0x82}

LINES = [
    "Efficient methods for fluid flow",
    "An efficient office finds that the effluent",
    "of a difficult staff flows on, and efficiently so;",
    "the figures float in the first field of the affine map.",
]
PLAIN = "Letter by letter: efficient office find flow staff."


def afm_widths_by_name(path):
    widths = {}
    for line in read(path).decode("latin-1").splitlines():
        m = re.match(r"C (-?\d+) ; WX (\d+) ; N (\S+)", line)
        if m:
            widths[m.group(3)] = int(m.group(2))
    return widths


def set_with_ligatures(text):
    """The string's bytes with ligature codes, longest ligature first."""
    out = bytearray()
    i = 0
    while i < len(text):
        for letters, code in LIGATURES.items():
            if text.startswith(letters, i):
                out.append(code)
                i += len(letters)
                break
        else:
            c = text[i]
            out += (b"\\" + c.encode()) if c in "()\\" else c.encode("latin-1")
            i += 1
    return bytes(out)


def main():
    out_path = sys.argv[1]
    program, l1, l2, l3 = type1_fontfile(read(FONT + ".t1"))
    by_name = afm_widths_by_name(FONT + ".afm")
    names = {code: name for name, code in LIGATURES.items()}
    first, last = 32, max(LIGATURES.values())
    widths = []
    for code in range(first, last + 1):
        name = names.get(code)
        widths.append(by_name.get(name, 0) if name else by_name.get(_standard_name(code), 0))

    pdf = Pdf()
    catalog, pages, page = pdf.reserve(), pdf.reserve(), pdf.reserve()
    fontfile = pdf.stream("/Length1 %d /Length2 %d /Length3 %d" % (l1, l2, l3), program, compress=True)
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 "
                         "/FontBBox [-168 -281 1000 924] /ItalicAngle 0 /Ascent 683 /Descent -217 /CapHeight 662 "
                         "/StemV 84 /FontFile %d 0 R >>" % fontfile)
    differences = " ".join("%d /%s" % (code, name) for code, name in sorted(names.items()))
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar %d /LastChar %d "
                   "/Widths [%s] /Encoding << /Type /Encoding /Differences [%s] >> /FontDescriptor %d 0 R >>"
                   % (first, last, " ".join(str(w) for w in widths), differences, descriptor))
    content = b"BT /F1 14 Tf 18 TL 72 720 Td\n"
    for line in LINES:
        content += b"(" + set_with_ligatures(line) + b") Tj T*\n"
    content += b"(" + PLAIN.encode("latin-1") + b") Tj\nET\n"
    contents = pdf.stream("", content, compress=True)
    pdf.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                  "/Contents %d 0 R >>" % (pages, font, contents))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    pdf.write(out_path, catalog)


def _standard_name(code):
    """The glyph name of a printable ASCII code in the font's own (Standard) encoding."""
    c = chr(code)
    special = {" ": "space", ".": "period", ",": "comma", ";": "semicolon", ":": "colon", "'": "quoteright",
               "-": "hyphen", "(": "parenleft", ")": "parenright"}
    if c.isalpha():
        return c
    return special.get(c, "")


if __name__ == "__main__":
    main()
