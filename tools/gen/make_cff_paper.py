#!/usr/bin/python3
"""Writes a four-page "review paper" set in bare CFF subsets without /ToUnicode, as office
programs export them: body text in a serif subset, headings in a sans one, each an embedded
Type 1C program holding only the glyphs the paper uses, reached by codes 1, 2, 3, ... in order
of first use (the program's own encoding and the font's /Differences both say so). Full pages of
text, letter size, so that every page spans the canvas's width at 100 %.

usage: make_cff_paper.py OUT.pdf   (needs fontTools)
Exits 3 when the installed faces are missing (a test then skips).
"""
import io
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "pdf", "interp", "fixtures"))
from pdf_objects import Pdf  # noqa: E402

try:
    from fontTools.ttLib import TTFont
    from fontTools import subset
except ImportError:
    sys.exit(3)

FACES = {"body": ("C059", "QWERTY+C059-Roman"), "head": ("Nimbus Sans", "ASDFGH+NimbusSans-Regular")}

WORDS = ("the species evolved to become part of a wider network whose members adapted over many "
         "generations while their habitats changed quickly and the records kept by field workers "
         "show how each population moved between valleys as rivers shifted their courses; "
         "observers noted that juvenile forms became rare once the climate warmed and the "
         "remaining groups evolved new habits of feeding, nesting and migration").split()


def face_file(family):
    path = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, text=True).stdout
    return path if path.endswith(".otf") and os.path.exists(path) else None


class Subset:
    """A CFF subset of an installed face and the one-byte codes of its characters."""

    def __init__(self, family, name, text):
        path = face_file(family)
        if not path:
            sys.exit(3)
        self.name = name
        font = TTFont(path)
        cmap = font.getBestCmap()
        self.upem = font["head"].unitsPerEm
        chars = []
        for ch in text:
            if ord(ch) in cmap and ch not in chars:
                chars.append(ch)
        options = subset.Options()
        options.glyph_names = True
        options.notdef_outline = True
        options.layout_features = []
        sub = subset.Subsetter(options)
        sub.populate(unicodes=[ord(c) for c in chars])
        sub.subset(font)
        cff = font["CFF "].cff
        top = cff.topDictIndex[0]
        cff.fontNames[0] = name.split("+")[1]
        # Glyphs named as Windows printer drivers name them: "G" and the code point in hex,
        # names that give a reader no Unicode value.
        reverse = {}
        for cp, glyph in cmap.items():
            reverse.setdefault(glyph, cp)
        rename = {g: ("G%02X" % reverse[g]) if g in reverse else g for g in top.charset}
        strings = top.CharStrings
        strings.charStrings = {rename[g]: i for g, i in strings.charStrings.items()}
        top.charset = [rename[g] for g in top.charset]
        cmap = {cp: rename.get(g, g) for cp, g in cmap.items()}
        hmtx = {rename.get(g, g): v for g, v in font["hmtx"].metrics.items()}
        self.codes = {}
        self.names = []
        self.widths = []
        encoding = [".notdef"] * 256
        for i, ch in enumerate(chars[:250]):
            glyph = cmap[ord(ch)]
            code = i + 1
            self.codes[ch] = code
            self.names.append(glyph)
            self.widths.append(round(hmtx[glyph][0] * 1000 / self.upem))
            encoding[code] = glyph
        top.Encoding = encoding
        out = io.BytesIO()
        cff.compile(out, font)
        self.program = out.getvalue()

    def encode(self, text):
        out = []
        for ch in text:
            code = self.codes.get(ch)
            if code is not None:
                out.append("\\%03o" % code)
        return "".join(out)

    def width(self, text, size):
        return sum(self.widths[self.codes[c] - 1] for c in text if c in self.codes) * size / 1000

    def add_to(self, pdf):
        program = pdf.stream("/Subtype /Type1C", self.program, compress=True)
        descriptor = pdf.add("<< /Type /FontDescriptor /FontName /%s /Flags 4 /FontBBox [-200 -300 1200 1000] "
                             "/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 %d 0 R >>"
                             % (self.name, program))
        return pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 1 /LastChar %d /Widths [%s] "
                       "/Encoding << /Type /Encoding /Differences [1 %s] >> /FontDescriptor %d 0 R >>"
                       % (self.name, len(self.names), " ".join(str(w) for w in self.widths),
                          " ".join("/" + n for n in self.names), descriptor))


def paragraphs(seed, count):
    out = []
    for k in range(count):
        start = (seed * 7 + k * 11) % len(WORDS)
        out.append(" ".join(WORDS[(start + j) % len(WORDS)] for j in range(70)))
    return out


def wrap(font, text, size, width):
    lines, line = [], ""
    for word in text.split():
        trial = (line + " " + word).strip()
        if font.width(trial, size) > width and line:
            lines.append(line)
            line = word
        else:
            line = trial
    if line:
        lines.append(line)
    return lines


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_cff_paper.py OUT.pdf")
    pages_text = []
    for n in range(4):
        heading = "%d. How the species evolved to become what it is" % (n + 1)
        pages_text.append((heading, paragraphs(n, 5)))
    all_body = " ".join(" ".join(p) for _, p in pages_text) + " 0123456789.;,"
    all_head = " ".join(h for h, _ in pages_text)
    body = Subset(FACES["body"][0], FACES["body"][1], all_body)
    head = Subset(FACES["head"][0], FACES["head"][1], all_head)
    pdf = Pdf()
    parent = pdf.reserve()
    fb, fh = body.add_to(pdf), head.add_to(pdf)
    kids = []
    for heading, paras in pages_text:
        ops = ["BT /F2 16 Tf 72 720 Td (%s) Tj ET" % head.encode(heading)]
        y = 690
        for para in paras:
            for line in wrap(body, para, 11, 468):
                if y < 72:
                    break
                ops.append("BT /F1 11 Tf 72 %d Td (%s) Tj ET" % (y, body.encode(line)))
                y -= 14
            y -= 8
        kids.append(pdf.page(parent, 612, 792, "\n".join(ops) + "\n",
                             "<< /Font << /F1 %d 0 R /F2 %d 0 R >> >>" % (fb, fh)))
    pdf.write_pages(sys.argv[1], parent, kids)


if __name__ == "__main__":
    main()
