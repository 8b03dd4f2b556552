"""The X screen as bytes, for the window's tests and bench: a rectangle of the root window read
through Xlib (ctypes, no extra package) as rows of B, G, R, X, and written as PNG.

    from xscreen import Screen, write_png
    screen = Screen()                       # the display of $DISPLAY
    pixels = screen.grab(x, y, width, height)
"""
import ctypes
import os
import struct
import zlib


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class Screen:
    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self._x = x
        self._display = x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("no X display")
        self._root = x.XDefaultRootWindow(self._display)

    def grab(self, left, top, width, height):
        """The rectangle's pixels, 4 bytes each (B, G, R, unused), rows top to bottom; b"" on failure."""
        image = self._x.XGetImage(self._display, self._root, left, top, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return b""
        im = image.contents
        if im.bytes_per_line == im.width * 4:
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        else:
            data = b"".join(ctypes.string_at(im.data + y * im.bytes_per_line, im.width * 4) for y in range(im.height))
        self._x.XFree(im.data)
        self._x.XFree(image)
        return data


def write_png(path, width, height, bgrx):
    """The pixels as an RGB PNG file, replaced atomically."""
    raw = bytearray()
    for y in range(height):
        row = bgrx[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        raw += b"\0" + rgb

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b"")
    with open(path + ".tmp", "wb") as f:
        f.write(png)
    os.replace(path + ".tmp", path)
