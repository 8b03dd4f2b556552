#!/usr/bin/env python3
"""Writes the large-image pages the window's memory is measured on into a folder:

  scan-g4-1100dpi.pdf  a bilevel letter page scanned at 1,100 dpi (9350 x 12100), through
                       ppm2tiff, `tiffcp -c g4` and img2pdf, as scanners write them;
  jpeg-40000x512.pdf   one 40000 x 512 JPEG (img2pdf);
  many-jpegs.pdf       one page of sixteen 3000 x 2000 JPEGs;
  scan-jbig2-1100dpi.pdf  the same scan as a JBIG2 page: its G4 data as an MMR generic region.

JPEGs come from a small libjpeg program compiled here (cc, libjpeg-dev). Usage:
  bench/large_images.py FOLDER      prints the files' paths, one a line."""
import os, random, re, struct, subprocess, sys

JPEG_WRITER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
/* width height seed out.jpg: smooth colour bands with some grain, quality 85. */
int main(int argc, char** argv) {
  int w = atoi(argv[1]), h = atoi(argv[2]); unsigned seed = (unsigned)atoi(argv[3]);
  FILE* f = fopen(argv[4], "wb"); if (!f) return 1;
  struct jpeg_compress_struct c; struct jpeg_error_mgr e;
  c.err = jpeg_std_error(&e); jpeg_create_compress(&c); jpeg_stdio_dest(&c, f);
  c.image_width = w; c.image_height = h; c.input_components = 3; c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c); jpeg_set_quality(&c, 85, TRUE); jpeg_start_compress(&c, TRUE);
  unsigned char* row = malloc((size_t)w * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      int grain = (int)((seed >> 16) & 15) - 8;
      int r = (x * 255 / w + grain) & 255, g = (y * 255 / h + grain) & 255, b = ((x / 97 + y / 61) * 40 + grain) & 255;
      row[x * 3] = (unsigned char)r; row[x * 3 + 1] = (unsigned char)g; row[x * 3 + 2] = (unsigned char)b;
    }
    JSAMPROW p = row; jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c); fclose(f); free(row); return 0;
}
"""


def scan_pbm(path, w=9350, h=12100, seed=7):
    """Lines of glyph-like strokes between one-inch margins, 1 for black."""
    rng = random.Random(seed)
    rb = (w + 7) // 8
    white = bytes(rb)
    with open(path, "wb") as out:
        out.write(b"P4\n%d %d\n" % (w, h))
        y = 0
        while y < h:
            if 1100 <= y < h - 1210 and (y - 1100) % 180 == 0:
                glyphs, x = [], 1100
                while x < w - 1100:
                    gw = rng.randint(40, 90)
                    glyphs.append((x, gw, rng.randint(0, 2)))
                    x += gw + (70 if rng.random() < 0.18 else 12)
                for r in range(110):
                    b = bytearray(rb)
                    for gx, gw, kind in glyphs:
                        segs = [(gx, 14), (gx + gw - 14, 14)] if kind == 0 else [(gx + gw // 2 - 7, 14)]
                        if (kind == 1 and r % 40 < 12) or (kind == 2 and r > 96):
                            segs.append((gx, gw))
                        for sx, sl in segs:
                            for px in range(sx, min(sx + sl, w)):
                                b[px >> 3] |= 0x80 >> (px & 7)
                    out.write(bytes(b))
                y += 110
            else:
                out.write(white)
                y += 1


def write_pdf(path, objs):
    """A PDF of the objects (numbered from 1, the first the catalogue) with its table."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def pdf_of_jpegs(path, jpegs, cols, size):
    """One page of `size` points holding the JPEGs (each 3000 x 2000) in a grid of `cols` columns."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", None, None]
    names, ops = [], []
    cw = size[0] / cols
    ch = cw * 2 / 3
    for i, data in enumerate(jpegs):
        n = len(objs) + 1
        objs.append(b"<< /Type /XObject /Subtype /Image /Width 3000 /Height 2000 /ColorSpace /DeviceRGB "
                    b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        names.append(b"/Im%d %d 0 R" % (i, n))
        ops.append(b"q %.2f 0 0 %.2f %.2f %.2f cm /Im%d Do Q" % (cw, ch, (i % cols) * cw, size[1] - (i // cols + 1) * ch, i))
    content = b"\n".join(ops)
    objs[2] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << %s >> >> /Contents 4 0 R >>"
               % (size[0], size[1], b" ".join(names)))
    objs[3] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
    write_pdf(path, objs)


def jbig2_of_scan(scan, path):
    """The scan's G4 rows as a JBIG2 page of one MMR-coded generic region (JBIG2's MMR is G4)."""
    with open(scan, "rb") as f:
        pdf = f.read()
    start = pdf.rfind(b" obj", 0, pdf.index(b"/CCITTFaxDecode"))
    body = pdf.index(b"stream", start)
    head = pdf[start:body]
    w, h, length = (int(re.search(rb"/%s (\d+)" % k, head).group(1)) for k in (b"Width", b"Height", b"Length"))
    body += len(b"stream\r\n") if pdf[body + 6:body + 8] == b"\r\n" else len(b"stream\n")
    g4 = pdf[body:body + length]

    def segment(number, kind, data):
        return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data

    page = struct.pack(">IIIIBH", w, h, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", w, h, 0, 0, 0) + b"\x01" + g4
    jb = segment(0, 48, page) + segment(1, 38, region)
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> "
            b"/Contents 4 0 R >>"]
    content = b"q 612 0 0 792 0 0 cm /Im0 Do Q"
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                b"/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n" % (w, h, len(jb))
                + jb + b"\nendstream")
    write_pdf(path, objs)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    made = []
    scan = os.path.join(folder, "scan-g4-1100dpi.pdf")
    if not os.path.exists(scan):
        pbm, tif, g4 = (os.path.join(folder, n) for n in ("scan.pbm", "scan.tif", "scan-g4.tif"))
        scan_pbm(pbm)
        subprocess.run(["ppm2tiff", "-R", "1100", pbm, tif], check=True)
        subprocess.run(["tiffcp", "-c", "g4", tif, g4], check=True)
        subprocess.run(["img2pdf", "-o", scan, g4], check=True)
        for p in (pbm, tif, g4):
            os.remove(p)
    made.append(scan)
    writer = os.path.join(folder, "write-jpeg")
    if not os.path.exists(writer):
        src = writer + ".c"
        with open(src, "w") as f:
            f.write(JPEG_WRITER)
        subprocess.run(["cc", "-O2", "-o", writer, src, "-ljpeg"], check=True)
    wide = os.path.join(folder, "jpeg-40000x512.pdf")
    if not os.path.exists(wide):
        jpg = os.path.join(folder, "wide.jpg")
        subprocess.run([writer, "40000", "512", "3", jpg], check=True)
        subprocess.run(["img2pdf", "-o", wide, jpg], check=True)
        os.remove(jpg)
    made.append(wide)
    many = os.path.join(folder, "many-jpegs.pdf")
    if not os.path.exists(many):
        jpegs = []
        for i in range(16):
            jpg = os.path.join(folder, "part.jpg")
            subprocess.run([writer, "3000", "2000", str(i + 1), jpg], check=True)
            with open(jpg, "rb") as f:
                jpegs.append(f.read())
            os.remove(jpg)
        pdf_of_jpegs(many, jpegs, 4, (612, 792))
    made.append(many)
    jbig2 = os.path.join(folder, "scan-jbig2-1100dpi.pdf")
    if not os.path.exists(jbig2):
        jbig2_of_scan(scan, jbig2)
    made.append(jbig2)
    print("\n".join(made))


if __name__ == "__main__":
    main(sys.argv[1])
