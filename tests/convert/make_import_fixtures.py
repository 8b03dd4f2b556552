#!/usr/bin/env python3
"""Writes the image and Photoshop fixtures of the import tests into the folder given.

    make_import_fixtures.py OUTDIR

Pictures come from Pillow, the multi-frame TIFF from a small writer here (each frame with its
own size, resolution and unit), the Photoshop files from ImageMagick (skipped, with a line on
standard error, when it is not installed). Every picture is a gradient, so that a page showing
the wrong picture, or a picture turned or cut, differs from its source.
"""
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image


def gradient(w, h, seed, mode="RGB"):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255 // max(w - 1, 1) + seed) % 256, (y * 255 // max(h - 1, 1)) % 256, (seed * 7) % 256)
    return im.convert(mode) if mode != "RGB" else im


def solid(w, h, colour):
    return Image.new("RGB", (w, h), colour)


def write_tiff(path, frames):
    """frames: (image, xres, yres, unit) with unit 1 none, 2 inch, 3 centimetre; little-endian,
    uncompressed, one strip a frame, resolutions as rationals of value x 1000 / 1000."""
    out = bytearray(b"II*\0\0\0\0\0")
    ifd_offsets = []
    for im, xres, yres, unit in frames:
        rgb = im.convert("RGB")
        w, h = rgb.size
        data = rgb.tobytes()
        data_at = len(out)
        out += data
        if len(out) % 2:
            out += b"\0"
        rat_at = len(out)
        out += struct.pack("<IIII", int(round(xres * 1000)), 1000, int(round(yres * 1000)), 1000)
        bps_at = len(out)
        out += struct.pack("<HHH", 8, 8, 8)
        entries = [
            (256, 4, 1, w), (257, 4, 1, h), (258, 3, 3, bps_at), (259, 3, 1, 1), (262, 3, 1, 2),
            (273, 4, 1, data_at), (277, 3, 1, 3), (278, 4, 1, h), (279, 4, 1, len(data)),
            (282, 5, 1, rat_at), (283, 5, 1, rat_at + 8), (296, 3, 1, unit),
        ]
        ifd_offsets.append(len(out))
        out += struct.pack("<H", len(entries))
        for tag, typ, count, value in entries:
            if typ == 3 and count == 1:
                out += struct.pack("<HHIHH", tag, typ, count, value, 0)
            else:
                out += struct.pack("<HHII", tag, typ, count, value)
        out += b"\0\0\0\0"  # next IFD, patched below
    struct.pack_into("<I", out, 4, ifd_offsets[0])
    for a, b in zip(ifd_offsets, ifd_offsets[1:]):
        count = struct.unpack_from("<H", out, a)[0]
        struct.pack_into("<I", out, a + 2 + count * 12, b)
    with open(path, "wb") as f:
        f.write(out)


def imagemagick():
    # Debian's own name first: a plain "convert" on PATH may be something else.
    for name in ("convert-im6.q16", "convert-im6", "convert"):
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    solid(600, 400, (255, 0, 0)).save(p("red.png"))
    gradient(600, 400, 10).save(p("dpi300.png"), dpi=(300, 300))
    solid(600, 400, (0, 0, 255)).save(p("blue.jpg"), quality=95, dpi=(150, 150))
    gradient(600, 400, 20).save(p("jpeg150.jpg"), quality=95, dpi=(150, 150))
    # EXIF orientation 6: stored 600 x 400, shown 400 x 600.
    exif = Image.Exif()
    exif[274] = 6
    gradient(600, 400, 30).save(p("turned.jpg"), quality=95, exif=exif.tobytes())
    # Resolution from EXIF only (the JFIF segment states an aspect ratio, no unit).
    exif = Image.Exif()
    exif[282] = 200
    exif[283] = 100
    exif[296] = 2
    gradient(600, 400, 25).save(p("exifdpi.jpg"), quality=95, exif=exif.tobytes())
    # Pixels twice as tall as wide: 96 x 48 dpi.
    gradient(60, 40, 35).save(p("aniso.bmp"), dpi=(96, 48))
    write_tiff(p("aniso.tif"), [(gradient(30, 20, 45), 300, 0, 2)])
    frames = [
        (gradient(60, 40, 40), 100, 100, 2),
        (gradient(30, 50, 80), 40, 40, 3),
        (gradient(20, 20, 120), 300, 300, 1),
    ]
    write_tiff(p("three.tif"), frames)
    for i, (im, _, _, _) in enumerate(frames):
        im.save(p("three-%d.png" % i))
    anim = [gradient(50, 30, s) for s in (0, 90, 180)]
    anim[0].save(p("anim.gif"), save_all=True, append_images=anim[1:], duration=100, loop=0)
    anim[0].convert("P").convert("RGB").save(p("anim-0.png"))
    with open(p("corrupt.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
    open(p("empty.png"), "wb").close()

    # Photoshop files from one source, with the PNG each should come back as.
    src = gradient(40, 30, 50)
    src.save(p("psd-src.png"))
    src.convert("L").convert("RGB").save(p("psd-grey-src.png"))
    with open(p("psd-25.psd"), "wb") as f:
        f.write(b"8BPS" + b"\0" * 21)
    magick = imagemagick()
    if not magick:
        sys.stderr.write("make_import_fixtures: ImageMagick is not installed; no Photoshop fixtures\n")
        return
    rgba = src.convert("RGBA")
    rgba.putalpha(gradient(40, 30, 0, "L"))
    rgba.save(p("psd-rgba-src.png"))
    runs = [
        ("psd-rgb-raw.psd", [p("psd-src.png"), "-compress", "None"], "PSD"),
        ("psd-rgb-rle.psd", [p("psd-src.png"), "-compress", "RLE"], "PSD"),
        ("psd-grey.psd", [p("psd-grey-src.png"), "-colorspace", "Gray", "-type", "Grayscale"], "PSD"),
        ("psd-rgba.psd", [p("psd-rgba-src.png")], "PSD"),
        ("psd-big.psb", [p("psd-src.png")], "PSB"),
        ("psd-16bit.psd", [p("psd-src.png"), "-depth", "16"], "PSD"),
        ("psd-cmyk.psd", [p("psd-src.png"), "-colorspace", "CMYK"], "PSD"),
    ]
    for name, args, fmt in runs:
        subprocess.run([magick] + args + ["%s:%s" % (fmt, p(name))], check=True)
    with open(p("psd-rgb-raw.psd"), "rb") as f:
        whole = f.read()
    with open(p("psd-truncated.psd"), "wb") as f:
        f.write(whole[: len(whole) - 200])


if __name__ == "__main__":
    main()
