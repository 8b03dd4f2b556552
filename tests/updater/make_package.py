#!/usr/bin/env python3
"""Update packages, keys, feeds and hostile archives for the updater's tests and bench.

  make_package.py key DIR
      An Ed25519 key pair from `openssl genpkey -algorithm ed25519`: DIR/private.pem and
      DIR/public.b64 (the 32 raw key bytes in base64, as the program takes its key).
  make_package.py package --key PEM --version V [--build B] [--top FOLDER] [--extra JSON] -o ZIP NAME=PATH...
      A zip package holding the files (NAME=PATH: the file at PATH stored as NAME, its mode
      kept) and its manifest velomark-update.json, every entry under FOLDER when given. --extra
      adds entries outside the manifest (a JSON object of name to text). Prints
      {"path","length","signature","sha256"}; the signature is `openssl pkeyutl -sign -rawin`'s.
  make_package.py sign --key PEM FILE
      Prints the base64 Ed25519 signature of the file's bytes.
  make_package.py feed -o FEED ITEM_JSON...
      An appcast with one item per JSON object (keys: title, version, short_version, os, arch,
      url, length, signature, description).
  make_package.py hostile DIR
      Archives no package should be: dotdot.zip, abs.zip, drive.zip, link.zip, setuid.zip
      (Python's zipfile), many.zip (30,000 entries), zeros.zip (declares 2 GiB of zeros) and
      liar.zip (declares 1,000 bytes, inflates to 4 MiB), the last three written cheaply by hand.
"""
import base64
import hashlib
import json
import os
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from xml.sax.saxutils import escape, quoteattr


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


def make_key(folder):
    os.makedirs(folder, exist_ok=True)
    pem = os.path.join(folder, "private.pem")
    openssl("genpkey", "-algorithm", "ed25519", "-out", pem)
    der = openssl("pkey", "-in", pem, "-pubout", "-outform", "DER")
    public = base64.b64encode(der[-32:]).decode()
    with open(os.path.join(folder, "public.b64"), "w") as f:
        f.write(public)
    return pem, public


def sign(pem, path):
    return base64.b64encode(openssl("pkeyutl", "-sign", "-inkey", pem, "-rawin", "-in", path)).decode()


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def add_file(zf, name, path):
    info = zipfile.ZipInfo.from_file(path, name)
    info.compress_type = zipfile.ZIP_DEFLATED
    with open(path, "rb") as src, zf.open(info, "w") as dst:
        for chunk in iter(lambda: src.read(1 << 20), b""):
            dst.write(chunk)


def make_package(pem, version, build, files, out, top="", extra=None, compress_level=6):
    manifest = {"version": version, "files": {name: sha256(path) for name, path in files}}
    if build is not None:
        manifest["build"] = build
    prefix = top + "/" if top else ""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=compress_level) as zf:
        if top:
            zf.writestr(zipfile.ZipInfo(prefix), b"")
        zf.writestr(prefix + "velomark-update.json", json.dumps(manifest))
        for name, path in files:
            add_file(zf, prefix + name, path)
        for name, text in (extra or {}).items():
            zf.writestr(prefix + name, text)
    return {"path": out, "length": os.path.getsize(out), "signature": sign(pem, out), "sha256": sha256(out)}


def make_feed(out, items):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<rss version="2.0" '
             'xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">\n<channel>\n<title>Velomark</title>\n']
    for it in items:
        parts.append("<item>\n<title>%s</title>\n" % escape(it.get("title", "Velomark")))
        for key, element in (("version", "sparkle:version"), ("short_version", "sparkle:shortVersionString"),
                             ("os", "sparkle:os"), ("arch", "sparkle:arch")):
            if key in it:
                parts.append("<%s>%s</%s>\n" % (element, escape(it[key]), element))
        if "description" in it:
            parts.append("<description><![CDATA[%s]]></description>\n" % it["description"])
        attrs = " url=%s" % quoteattr(it["url"])
        if "length" in it:
            attrs += ' length="%d"' % it["length"]
        if "signature" in it:
            attrs += " sparkle:edSignature=%s" % quoteattr(it["signature"])
        parts.append('<enclosure%s type="application/octet-stream"/>\n</item>\n' % attrs)
    parts.append("</channel>\n</rss>\n")
    with open(out, "w") as f:
        f.write("".join(parts))


def raw_zip(out, entries):
    """A zip written by hand: entries are (name, method, crc, compressed bytes, declared size)."""
    with open(out, "wb") as f:
        central = []
        for name, method, crc, data, size in entries:
            offset = f.tell()
            n = name.encode()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(data), size, len(n), 0))
            f.write(n)
            f.write(data)
            central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, len(data),
                                       size, len(n), 0, 0, 0, 0, 0o100644 << 16, offset) + n)
        start = f.tell()
        for c in central:
            f.write(c)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central), len(central), f.tell() - start, start, 0))


def zeros_deflate(total):
    """Raw deflate of `total` zero bytes, made of one compressed MiB repeated: a full flush ends
    each piece byte-aligned with a fresh history, so every piece is the same bytes."""
    mib = 1 << 20
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = c.compress(b"\0" * mib) + c.flush(zlib.Z_FULL_FLUSH)
    return piece * (total // mib) + c.flush()


def make_hostile(folder):
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    for name, entry in (("dotdot.zip", "../evil"), ("abs.zip", "/abs/evil"), ("drive.zip", "C:x")):
        with zipfile.ZipFile(path(name), "w") as zf:
            zf.writestr("velomark", b"program")
            zf.writestr(entry, b"evil")
    with zipfile.ZipFile(path("link.zip"), "w") as zf:
        zf.writestr("velomark", b"program")
        info = zipfile.ZipInfo("escape")
        info.create_system = 3
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        zf.writestr(info, "/etc/passwd")
    with zipfile.ZipFile(path("setuid.zip"), "w") as zf:
        info = zipfile.ZipInfo("velomark")
        info.create_system = 3
        info.external_attr = (stat.S_IFREG | stat.S_ISUID | stat.S_ISGID | 0o777) << 16
        zf.writestr(info, b"#!/bin/sh\n")
        info = zipfile.ZipInfo("data")
        info.create_system = 3
        info.external_attr = (stat.S_IFREG | 0o666) << 16
        zf.writestr(info, b"data")
    empty_crc = zlib.crc32(b"")
    raw_zip(path("many.zip"), [("f%05d" % i, 0, empty_crc, b"", 0) for i in range(30000)])
    two_gib = 2 << 30
    zeros = zeros_deflate(two_gib)
    # The CRC is never reached: the declared size is refused first.
    raw_zip(path("zeros.zip"), [("velomark", 8, 0, zeros, two_gib & 0xFFFFFFFF or 0xFFFFFFFF)])
    liar = zeros_deflate(4 << 20)
    raw_zip(path("liar.zip"), [("velomark", 8, zlib.crc32(b"\0" * (4 << 20)), liar, 1000)])


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    cmd, args = argv[1], argv[2:]
    if cmd == "key" and len(args) == 1:
        make_key(args[0])
        return
    if cmd == "sign" and len(args) == 3 and args[0] == "--key":
        print(sign(args[1], args[2]))
        return
    if cmd == "hostile" and len(args) == 1:
        make_hostile(args[0])
        return
    if cmd == "feed" and len(args) >= 2 and args[0] == "-o":
        make_feed(args[1], [json.loads(a) for a in args[2:]])
        return
    if cmd == "package":
        opts, files, i = {"--build": None, "--top": "", "--extra": None}, [], 0
        while i < len(args):
            if args[i] in ("--key", "--version", "--build", "--top", "--extra", "-o"):
                opts[args[i]] = args[i + 1]
                i += 2
            else:
                name, _, p = args[i].partition("=")
                files.append((name, p))
                i += 1
        extra = json.loads(opts["--extra"]) if opts["--extra"] else None
        print(json.dumps(make_package(opts["--key"], opts["--version"], opts["--build"], files, opts["-o"],
                                      opts["--top"], extra)))
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
