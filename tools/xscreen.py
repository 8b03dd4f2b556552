"""The X screen as bytes, for the window's tests and bench: a rectangle of the root window read
through Xlib (ctypes, no extra package) as rows of B, G, R, X, and written as PNG.

    from xscreen import Screen, write_png
    screen = Screen()                       # the display of $DISPLAY
    pixels = screen.grab(x, y, width, height)

Each grab is a GetImage request whose 4 bytes a pixel come back through the X socket. A poller
that reads the whole screen every few milliseconds (the benches) is then a large load of its own
on the machine it measures, Xvfb's share included: `Screen(shared=True)` reads through the MIT-SHM
extension instead, the server writing the pixels straight into memory shared with us, and falls
back to the socket when the extension or shared memory is missing (`screen.shared` tells which).
Its `watch` gives a reader that also tells a read alike to the one before without copying either.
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
_IPC_PRIVATE = 0
_IPC_CREAT = 0o1000
_IPC_RMID = 0


class _ShmSegmentInfo(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]


_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _shm_library():
    """libXext's MIT-SHM calls and libc's System V shared memory, or None when either is missing."""
    try:
        xext = ctypes.CDLL("libXext.so.6")
        libc = ctypes.CDLL(None, use_errno=True)
    except OSError:
        return None
    xext.XShmQueryExtension.restype = ctypes.c_int
    xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
    xext.XShmCreateImage.restype = ctypes.POINTER(_XImage)
    xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_void_p,
                                     ctypes.POINTER(_ShmSegmentInfo), ctypes.c_uint, ctypes.c_uint]
    xext.XShmAttach.restype = ctypes.c_int
    xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ShmSegmentInfo)]
    xext.XShmDetach.restype = ctypes.c_int
    xext.XShmDetach.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ShmSegmentInfo)]
    xext.XShmGetImage.restype = ctypes.c_int
    xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XImage), ctypes.c_int,
                                  ctypes.c_int, ctypes.c_ulong]
    libc.shmget.restype = ctypes.c_int
    libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
    libc.shmat.restype = ctypes.c_void_p
    libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    libc.shmdt.restype = ctypes.c_int
    libc.shmdt.argtypes = [ctypes.c_void_p]
    libc.shmctl.restype = ctypes.c_int
    libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
    libc.memcmp.restype = ctypes.c_int
    libc.memcmp.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    return xext, libc


class _SharedImage:
    """One XImage over a segment of shared memory that the server has attached. The segment is
    marked for removal as soon as both sides hold it, so it goes with the last detach, or with
    the process, whatever happens."""

    def __init__(self, screen, width, height):
        xext, libc = screen._shm
        x, display = screen._x, screen._display
        self.width, self.height, self._screen, self._image, self.serial = width, height, screen, None, None
        self._info = _ShmSegmentInfo()
        image = xext.XShmCreateImage(display, x.XDefaultVisual(display, screen._number),
                                     x.XDefaultDepth(display, screen._number), _Z_PIXMAP, None,
                                     ctypes.byref(self._info), width, height)
        if not image:
            raise OSError("no shared image")
        self._image = image
        im = image.contents
        if im.bits_per_pixel != 32 or im.bytes_per_line != width * 4:
            self.close()
            raise OSError("not 4 bytes a pixel")
        self.size = im.bytes_per_line * height
        self._info.shmid = libc.shmget(_IPC_PRIVATE, self.size, _IPC_CREAT | 0o600)
        if self._info.shmid < 0:
            self.close()
            raise OSError(ctypes.get_errno(), "shmget")
        address = libc.shmat(self._info.shmid, None, 0)
        if address in (None, ctypes.c_void_p(-1).value):
            libc.shmctl(self._info.shmid, _IPC_RMID, None)
            self._info.shmid = -1
            self.close()
            raise OSError(ctypes.get_errno(), "shmat")
        self._info.shmaddr = address
        self._info.readOnly = 0
        im.data = address
        try:
            attached = screen._checked(lambda: xext.XShmAttach(display, ctypes.byref(self._info)))
        finally:
            libc.shmctl(self._info.shmid, _IPC_RMID, None)
        if not attached:
            self._info.shmseg = 0
            self.close()
            raise OSError("the server did not attach the segment")
        self.address = address
        self.pixels = memoryview((ctypes.c_ubyte * self.size).from_address(address)).cast("B")

    def read(self, left, top):
        s = self._screen
        return bool(s._shm[0].XShmGetImage(s._display, s._root, self._image, left, top, _ALL_PLANES))

    def close(self):
        s = self._screen
        xext, libc = s._shm
        self.pixels = None
        if self._info.shmseg:
            xext.XShmDetach(s._display, ctypes.byref(self._info))
            s._x.XSync(s._display, 0)
            self._info.shmseg = 0
        if self._info.shmaddr:
            libc.shmdt(self._info.shmaddr)
            self._info.shmaddr = None
        if self._image:
            self._image.contents.data = None
            s._x.XFree(self._image)
            self._image = None


class Screen:
    def __init__(self, shared=False):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.restype = ctypes.c_int
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDefaultVisual.restype = ctypes.c_void_p
        x.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDefaultDepth.restype = ctypes.c_int
        x.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self._x = x
        self._display = x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("no X display")
        self._root = x.XDefaultRootWindow(self._display)
        self._number = x.XDefaultScreen(self._display)
        self._images, self._serial = {}, 0
        self._shm = _shm_library() if shared else None
        if self._shm and not self._shm[0].XShmQueryExtension(self._display):
            self._shm = None
        if self._shm:
            try:
                _SharedImage(self, 1, 1).close()
            except OSError:
                self._shm = None
        self.shared = self._shm is not None

    def _checked(self, call):
        """The call's answer, false when the server answered it with an error: Xlib's own handler
        would end the process on the first one."""
        failed = []

        def note(_display, _event):
            failed.append(True)
            return 0

        handler = _ErrorHandler(note)
        before = self._x.XSetErrorHandler(ctypes.cast(handler, ctypes.c_void_p))
        try:
            answer = call()
            self._x.XSync(self._display, 0)
        finally:
            self._x.XSetErrorHandler(before)
        return answer and not failed

    def _shared_read(self, left, top, width, height):
        """The rectangle read into one of the two shared images of its size, in turn, stamped
        with the read's serial number; None when the read failed. Two, and no more, so that a
        watch compares a read with the one before in place while the poller's resident set
        stays about what the socket's reads left it. A size the server cannot share turns the
        screen over to the socket (`shared` false), and the read to it."""
        pair = self._images.get((width, height))
        if pair is None:
            pair = []
            try:
                pair.append(_SharedImage(self, width, height))
                pair += [_SharedImage(self, width, height), 0]
            except OSError:
                for image in pair:
                    image.close()
                self.shared = False
                return None
            self._images[(width, height)] = pair
        image = pair[pair[2]]
        pair[2] = 1 - pair[2]
        self._serial += 1
        image.serial = self._serial if image.read(left, top) else None
        return image if image.serial else None

    def _socket_grab(self, left, top, width, height):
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

    def grab(self, left, top, width, height):
        """The rectangle's pixels, 4 bytes each (B, G, R, unused), rows top to bottom; b"" on failure."""
        image = self._shared_read(left, top, width, height) if self.shared else None
        if not self.shared:
            return self._socket_grab(left, top, width, height)
        return ctypes.string_at(image.address, image.size) if image else b""

    def watch(self, left, top, width, height):
        """A reader of the rectangle, for polling it: see `Watch`."""
        return Watch(self, left, top, width, height)

    def close(self):
        for pair in self._images.values():
            pair[0].close()
            pair[1].close()
        self._images = {}


class Watch:
    """Reads of one rectangle of the screen, each told alike or not to the one before it.

    `read()` returns the pixels as `Screen.grab` would, and `same` whether they are byte for byte
    those of the read before. Over shared memory the screen's two images of the size take the
    reads in turn: the pixels are a view of one that stays good until the next read of that size
    (a grab included), and the two are compared in place; a read whose image another read took
    meanwhile is told changed. Over the socket the pixels are the grab's bytes."""

    def __init__(self, screen, left, top, width, height):
        self._screen, self._rect = screen, (left, top, width, height)
        self._last, self._last_serial, self.same = None, None, False

    def read(self):
        left, top, width, height = self._rect
        image = self._screen._shared_read(left, top, width, height) if self._screen.shared else None
        last = self._last
        if not self._screen.shared:
            data = self._screen._socket_grab(left, top, width, height)
            self.same = isinstance(last, bytes) and data == last
            self._last = data
            return data
        if image is None:
            self.same, self._last = False, None
            return b""
        self.same = (last is not None and last is not image and last.serial == self._last_serial
                     and self._screen._shm[1].memcmp(image.address, last.address, image.size) == 0)
        self._last, self._last_serial = image, image.serial
        return image.pixels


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
