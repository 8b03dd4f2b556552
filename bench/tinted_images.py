#!/usr/bin/env python3
"""Writes pages of one large image each, into a folder: how long a worker's draw holds the
document while it decodes and converts them is measured on them. Their colours go through more
than one space, or the image is written inline:

  devicen-into-separation.pdf  1500 x 1500, three inks by a calculator into a spot ink, itself into CMYK;
  devicen-into-indexed.pdf     1500 x 1500, three inks by a calculator into an Indexed RGB palette;
  separation-16bit.pdf         2500 x 2500, one ink of 16 bits into CMYK;
  lab.pdf                      2000 x 2000 Lab samples;
  inline-rgb.pdf               1200 x 1000 RGB samples inline in the content, in hexadecimal;
  cmyk-jpeg.pdf                a 2500 x 2500 CMYK JPEG (from a small libjpeg program compiled here).

Usage:
  bench/tinted_images.py FOLDER      prints the files' paths, one a line."""
import os, subprocess, sys, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from large_images import JPEG_WRITER, write_pdf  # noqa: E402

# The bench's RGB JPEG writer made to write four components of CMYK.
CMYK_WRITER = (JPEG_WRITER.replace("c.input_components = 3; c.in_color_space = JCS_RGB;",
                                   "c.input_components = 4; c.in_color_space = JCS_CMYK;")
               .replace("(size_t)w * 3", "(size_t)w * 4")
               .replace("row[x * 3] = (unsigned char)r; row[x * 3 + 1] = (unsigned char)g; row[x * 3 + 2] = (unsigned char)b;",
                        "row[x * 4] = (unsigned char)r; row[x * 4 + 1] = (unsigned char)g; row[x * 4 + 2] = (unsigned char)b; "
                        "row[x * 4 + 3] = (unsigned char)((r + b) / 4);"))

SPOT = (b"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
        b"/C1 [0.1 0.7 0.2 0.05] /N 1.5 >>]")


def samples(side, comps, bits):
    """Bands and grain: few colours repeat across a row, as in a photograph."""
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            for c in range(comps):
                v = (x * (3 + c) + y * (5 - c) + (x * y >> (7 + c))) & 255
                row.append(v)
                if bits == 16:
                    row.append((x * 7 + y * 13 + c) & 255)
        rows.append(bytes(row))
    return zlib.compress(b"".join(rows), 6)


def image_page(path, side, comps, bits, space, extra=()):
    """One page of 612 x 612 points covered by the image (object 5); `extra` objects from 6."""
    data = samples(side, comps, bits)
    content = b"q 612 0 0 612 0 0 cm /Im0 Do Q"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Resources << /XObject << /Im0 5 0 R >> >> "
            b"/Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent %d /ColorSpace %s "
            b"/Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, bits, space, len(data)) + data
            + b"\nendstream"]
    objs.extend(extra)
    write_pdf(path, objs)


def inline_page(path, w, h):
    """One page covered by an inline RGB image of w x h, its samples in ASCIIHex."""
    hexed = zlib.decompress(samples(max(w, h), 3, 8))[: w * h * 3].hex().upper().encode()
    lines = b"\n".join(hexed[i:i + 78] for i in range(0, len(hexed), 78))
    content = (b"q 612 0 0 612 0 0 cm BI /W %d /H %d /CS /RGB /BPC 8 /F /AHx ID\n" % (w, h) + lines
               + b">\nEI Q")
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    write_pdf(path, objs)


def calculator(range_, program):
    return (b"<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range %s /Length %d >>\nstream\n" % (range_, len(program))
            + program + b"\nendstream")


def main(folder):
    os.makedirs(folder, exist_ok=True)
    palette = bytes(v for i in range(256) for v in (i, 255 - i, (i * 3) & 255))
    pages = {
        "devicen-into-separation.pdf": (1500, 3, 8, b"[/DeviceN [/A /B /C] " + SPOT + b" 6 0 R]",
                                        [calculator(b"[0 1]", b"{ add add 3 div }")]),
        "devicen-into-indexed.pdf": (1500, 3, 8, b"[/DeviceN [/A /B /C] [/Indexed /DeviceRGB 255 7 0 R] 6 0 R]",
                                     [calculator(b"[0 255]", b"{ add add 85 mul }"),
                                      b"<< /Length %d >>\nstream\n" % len(palette) + palette + b"\nendstream"]),
        "separation-16bit.pdf": (2500, 1, 16, SPOT, []),
        "lab.pdf": (2000, 3, 8, b"[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]", []),
    }
    made = []
    for name, (side, comps, bits, space, extra) in pages.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            image_page(path, side, comps, bits, space, extra)
        made.append(path)
    path = os.path.join(folder, "cmyk-jpeg.pdf")
    if not os.path.exists(path):
        writer, src, jpg = (os.path.join(folder, n) for n in ("write-cmyk-jpeg", "write-cmyk-jpeg.c", "cmyk.jpg"))
        with open(src, "w") as f:
            f.write(CMYK_WRITER)
        subprocess.run(["cc", "-O2", "-o", writer, src, "-ljpeg"], check=True)
        subprocess.run([writer, "2500", "2500", "5", jpg], check=True)
        with open(jpg, "rb") as f:
            data = f.read()
        for p in (writer, src, jpg):
            os.remove(p)
        content = b"q 612 0 0 612 0 0 cm /Im0 Do Q"
        write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Resources << /XObject << /Im0 5 0 R >> >> "
                         b"/Contents 4 0 R >>",
                         b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
                         b"<< /Type /XObject /Subtype /Image /Width 2500 /Height 2500 /ColorSpace /DeviceCMYK "
                         b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(data) + data
                         + b"\nendstream"])
    made.append(path)
    path = os.path.join(folder, "inline-rgb.pdf")
    if not os.path.exists(path):
        inline_page(path, 1200, 1000)
    made.append(path)
    print("\n".join(made))


if __name__ == "__main__":
    main(sys.argv[1])
