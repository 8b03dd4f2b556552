#!/usr/bin/python3
"""Writes shaded_clips.pdf into DIR: one page of 4,800 small clipped rectangles, each painted by
`sh` with one axial shading whose stitching function (40 exponential pieces) is written inside
the shading, the kind of page whose functions and gradient were read again at every use.

    python3 bench/make_shaded_clips.py DIR && BENCH_CORPUS=DIR bench/render-pages.sh
"""
import os
import sys
import zlib


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    pieces = 40
    fn = "<< /FunctionType 3 /Domain [0 1] /Functions [%s] /Bounds [%s] /Encode [%s] >>" % (
        " ".join("<< /FunctionType 2 /Domain [0 1] /C0 [%g 0 0] /C1 [0 %g 1] /N 1 >>" % (i / pieces, 1 - i / pieces)
                 for i in range(pieces)),
        " ".join("%g" % ((i + 1) / pieces) for i in range(pieces - 1)), " ".join("0 1" for _ in range(pieces)))
    content = "".join("q %d %d 9 9 re W n /S sh Q\n" % (x * 10, y * 10) for y in range(80) for x in range(60))
    data = zlib.compress(content.encode("latin-1"))
    objs = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Shading << /S 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 600 0] /Function %s /Extend [true true] >>" % fn,
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode("latin-1"))
    offsets.append(len(out))
    out += b"5 0 obj\n<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream\nendobj\n"
    xref = len(out)
    out += b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(os.path.join(out_dir, "shaded_clips.pdf"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
