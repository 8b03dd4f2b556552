#!/usr/bin/env python3
"""Writes the files the import tests open into the folder given.

    make_import_fixtures.py OUTDIR

photo.jpg is a PNG under a JPEG name; drawing.svg a small SVG; letter.docx a Word document made
by python-docx (two paragraphs and a table); notword.zip a ZIP without word/document.xml;
art.eps a PostScript drawing; a.png, b.png good pictures and broken.png a PNG signature followed
by rubbish.
"""
import io
import os
import sys
import zipfile

from PIL import Image


def png(w, h, colour):
    out = io.BytesIO()
    Image.new("RGB", (w, h), colour).save(out, "PNG")
    return out.getvalue()


def main(out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "photo.jpg"), "wb") as f:
        f.write(png(64, 48, (200, 30, 30)))
    with open(os.path.join(out, "a.png"), "wb") as f:
        f.write(png(40, 30, (0, 0, 255)))
    with open(os.path.join(out, "b.png"), "wb") as f:
        f.write(png(30, 40, (0, 255, 0)))
    with open(os.path.join(out, "broken.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + b"not a picture at all" * 8)
    with open(os.path.join(out, "drawing.svg"), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">'
                '<rect x="10" y="10" width="180" height="80" fill="#3366cc"/></svg>')
    with zipfile.ZipFile(os.path.join(out, "notword.zip"), "w") as z:
        z.writestr("readme.txt", "nothing Word-like here")
    with open(os.path.join(out, "art.eps"), "w") as f:
        f.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nnewpath 0 0 moveto 100 100 lineto stroke\n")
    try:
        import docx
    except ImportError:
        print("python-docx is missing: letter.docx not written", file=sys.stderr)
        return
    d = docx.Document()
    d.add_heading("Quarterly letter", 1)
    d.add_paragraph("The granite cathedral stands above the valley.")
    t = d.add_table(rows=2, cols=2)
    t.cell(0, 0).text = "north"
    t.cell(1, 1).text = "south"
    d.save(os.path.join(out, "letter.docx"))


if __name__ == "__main__":
    main(sys.argv[1])
