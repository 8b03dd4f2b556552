#!/usr/bin/env python3
"""Seed corpus of one fuzz target: make_seeds.py TARGET OUTDIR [MAX_BYTES].

Seeds come from the interpreter's test fixtures, the PDFs under tests/ and the shared corpus,
wrapped in the parameter header each harness reads (see tests/fuzz/fuzz_*.cpp), plus the few
seeds kept in tests/fuzz/seeds/TARGET.
"""
import base64
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "pdf", "interp", "fixtures")
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def lzw_encode(data, early=True):
    out, acc, nbits = [], 0, 0
    width, table, next_code = 9, {}, 258

    def put(code):
        nonlocal acc, nbits
        acc = (acc << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)

    def reset():
        nonlocal width, table, next_code
        width, next_code = 9, 258
        table = {bytes([i]): i for i in range(256)}

    reset()
    put(256)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        put(table[w])
        table[wc] = next_code
        next_code += 1
        if next_code + (1 if early else 0) > (1 << width) and width < 12:
            width += 1
        if next_code >= 4093:
            put(256)
            reset()
        w = bytes([c])
    if w:
        put(table[w])
    put(257)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def runlength_encode(data):
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out.append(len(chunk) - 1)
        out += chunk
    out.append(128)
    return bytes(out)


def png_rows(data, row, tag):
    out = bytearray()
    for i in range(0, len(data), row):
        out.append(tag)
        out += data[i:i + row]
    return bytes(out)


def filters_seeds():
    src = fixture("ccitt_source.pbm")[:1200]
    seeds = {}
    # Header: stages - 1 | truncate << 2 | budget shift << 3; per stage the filter number with
    # bit 7 for parameters (predictor index, colours, bits index, columns, early change).
    seeds["ahx"] = bytes([0, 0]) + src[:200].hex().encode() + b">"
    seeds["a85"] = bytes([0, 1]) + base64.a85encode(src[:300], adobe=True)[2:]
    seeds["rl"] = bytes([0, 2]) + runlength_encode(src[:400])
    seeds["lzw"] = bytes([0, 3]) + lzw_encode(src)
    seeds["flate"] = bytes([0, 4]) + zlib.compress(src)
    seeds["flate_trunc"] = bytes([4 | (10 << 3), 4]) + zlib.compress(src)
    # PNG predictor 12 (index 4), 3 colours, 8 bits (index 3), 20 columns.
    seeds["flate_png"] = bytes([0, 0x84, 4, 3, 3, 0, 20, 0]) + zlib.compress(png_rows(src[:600], 60, 2))
    seeds["flate_png_paeth"] = bytes([0, 0x84, 7, 1, 3, 0, 60, 0]) + zlib.compress(png_rows(src[:600], 60, 4))
    seeds["lzw_tiff"] = bytes([0, 0x83, 1, 3, 3, 0, 20, 1]) + lzw_encode(src[:600])
    seeds["ahx_flate"] = bytes([1, 0, 4]) + zlib.compress(src).hex().encode() + b">"
    seeds["a85_lzw_png"] = bytes([1, 1, 0x83, 2, 1, 0, 0, 30, 0]) + base64.a85encode(
        lzw_encode(png_rows(src[:300], 30, 1), early=False), adobe=True)[2:]
    seeds["codec_last"] = bytes([1, 4, 5]) + zlib.compress(b"\xff\xd8\xff\xd9")
    return seeds


def ccitt_seeds():
    seeds = {}
    for name, k in (("ccitt_g4.bin", -1), ("ccitt_g3_1d.bin", 0), ("ccitt_g3_2d.bin", 1)):
        data = fixture(name)
        for flags in (0, 2):
            seeds[f"{name}_{flags}"] = struct.pack(">HHbB", 203, 97, k, flags) + data
    return seeds


def dct_seeds():
    seeds = {}
    for name in ("dct_gray.jpg", "dct_cmyk.jpg", "dct_rgb_baseline.jpg", "dct_rgb_progressive.jpg"):
        data = fixture(name)
        for mode in (0, 1, 2):
            seeds[f"{name}_{mode}"] = bytes([mode]) + data
    return seeds


def jpx_seeds():
    return {n: fixture(n) for n in ("jpx_gray.jp2", "jpx_rgb.j2k", "jpx_rgb.jp2", "dct_source.png", "dct_gray.jpg")}


def function_seeds():
    calc = [
        b"{ dup 0.5 mul exch 1 exch sub }",
        b"{ 360 mul sin 2 div 0.5 add dup 0.3 gt { pop 1 } { 0.2 add } ifelse }",
        b"{ 2 copy add 3 1 roll mul exch 2 index cvi 3 mod 1 eq { neg } if abs sqrt }",
        b"{ dup 255 mul cvi 16 bitshift 4 and 0 ne { 1 } { 0 } ifelse exch ln exch atan }",
        b"{ 1 index 1 index lt 3 -1 roll not and { true } { false } ifelse pop 0.5 exp floor round truncate ceiling }",
    ]
    seeds = {f"calc{i}": bytes([0, 0x09 + 8 * (i % 3)]) + p for i, p in enumerate(calc)}
    objs = {
        "type2": [b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] /N 2.2 >>"],
        "type3": [b"<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 5 0 R] /Bounds [0.4] /Encode [0 1 1 0] >>", b"",
                  b"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", b"",
                  b"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 3 >>"],
        "type0": [b"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [4] /BitsPerSample 8 /Encode [0 3] >>",
                  bytes([0, 255, 64, 128, 128, 64, 255, 0])],
        "type0_2d": [b"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 3] /BitsPerSample 4 >>",
                     bytes([0x0F, 0x37, 0xA5])],
        "type4": [b"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                  b"{ 2 copy mul 3 1 roll add 2 div exch dup }"],
        "array": [b"[4 0 R 4 0 R]", b"", b"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"],
    }
    for name, parts in objs.items():
        seeds[name] = bytes([1]) + b"\0".join(parts)
    return seeds


def jbig2_seeds():
    return {}


def page_seeds(max_bytes):
    seeds = {}
    for base in (os.path.join(ROOT, "tests"), CORPUS):
        for d, _, files in os.walk(base):
            for f in files:
                if not f.endswith(".pdf"):
                    continue
                p = os.path.join(d, f)
                if os.path.getsize(p) <= max_bytes:
                    with open(p, "rb") as fh:
                        seeds[os.path.relpath(p, base).replace(os.sep, "_")] = fh.read()
    return seeds


def convert_seeds(max_bytes):
    """Mode byte 0 Photoshop, 1 swatch table, 2 normaliser, 3 content rewrite, 4 frame listing."""
    seeds = {}
    swatches = ('<svg xmlns:se="urn:se" se:swatches="[{&quot;name&quot;:&quot;R&quot;,&quot;hex&quot;:'
                '&quot;#ff0000&quot;,&quot;id&quot;:&quot;r&quot;,&quot;c&quot;:0,&quot;m&quot;:100,&quot;y&quot;:100,'
                '&quot;k&quot;:0}]"><rect fill="#ff0000" se:fill-swatch="r"/></svg>')
    seeds["swatches"] = bytes([1]) + swatches.encode()
    seeds["normalize"] = bytes([2]) + (b"<!DOCTYPE svg [<!ENTITY c 'red'>]><svg><style>.a{fill:&c;} #b{stroke:blue}"
                                       b"</style><rect class='a' id='b'/></svg>")
    seeds["content"] = bytes([3]) + (b"q /CS0 cs 1 0 0 sc 0 1 0 sc Q 1 0 0 rg 0.5 G (x) Tj <41> Tj /Fm0 Do "
                                     b"BI /W 1 /H 1 ID x EI")
    psd = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, 2, 2, 8, 3) + b"\0" * 12 + struct.pack(">H", 1)
    psd += struct.pack(">6H", *([2] * 6)) + b"\x01\x10\x20" * 6
    seeds["psd"] = bytes([0]) + psd
    for d, _, files in os.walk(os.path.join(ROOT, "tests")):
        for f in files:
            if f.lower().endswith((".png", ".jpg", ".gif", ".tif", ".bmp", ".webp")):
                p = os.path.join(d, f)
                if os.path.getsize(p) <= max_bytes:
                    with open(p, "rb") as fh:
                        seeds["image_" + f] = bytes([4]) + fh.read()
    return seeds


def docx_seeds():
    """Mode byte 0 whole package, 1 style part, 2 numbering part, 3 main part."""
    import io
    import zipfile
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    document = ('<w:document %s><w:body><w:p><w:pPr><w:pStyle w:val="H"/><w:numPr><w:ilvl w:val="0"/>'
                '<w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>a b</w:t><w:tab/><w:br/>'
                '<w:sym w:char="2022"/></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:sectPr>'
                '<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="720"/></w:sectPr></w:body></w:document>' % w)
    styles = ('<w:styles %s><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault>'
              '</w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="N"/><w:style w:styleId="H">'
              '<w:basedOn w:val="N"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:i/></w:rPr></w:style></w:styles>' % w)
    numbering = ('<w:numbering %s><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="3"/>'
                 '<w:numFmt w:val="upperRoman"/><w:lvlText w:val="%%1.%%2"/></w:lvl></w:abstractNum>'
                 '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % w)
    package = io.BytesIO()
    with zipfile.ZipFile(package, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('word/document.xml', document)
        z.writestr('word/styles.xml', styles)
        z.writestr('word/numbering.xml', numbering)
    return {"package": bytes([0]) + package.getvalue(), "styles": bytes([1]) + styles.encode(),
            "numbering": bytes([2]) + numbering.encode(), "document": bytes([3]) + document.encode()}


def ase_seeds():
    """The colour picker's .ase fixtures, as make_ase_fixtures.py writes them."""
    import subprocess
    import tempfile
    seeds = {}
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "app", "colorpick", "make_ase_fixtures.py"), tmp],
                       check=True)
        for f in sorted(os.listdir(tmp)):
            if f.endswith(".ase"):
                with open(os.path.join(tmp, f), "rb") as fh:
                    seeds[f] = fh.read()
    return seeds


def main():
    target, out = sys.argv[1], sys.argv[2]
    max_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 1 << 20
    makers = {"filters": filters_seeds, "ccitt": ccitt_seeds, "dct": dct_seeds, "jpx": jpx_seeds,
              "function": function_seeds, "jbig2": jbig2_seeds, "page": lambda: page_seeds(max_bytes),
              "convert": lambda: convert_seeds(max_bytes), "docx": docx_seeds, "ase": ase_seeds}
    if target not in makers:
        sys.exit(f"unknown target {target}")
    seeds = makers[target]()
    kept = os.path.join(ROOT, "tests", "fuzz", "seeds", target)
    if os.path.isdir(kept):
        for f in sorted(os.listdir(kept)):
            with open(os.path.join(kept, f), "rb") as fh:
                seeds["kept_" + f] = fh.read()
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, "seed_" + name), "wb") as fh:
            fh.write(data[:max_bytes])
    print(f"{len(seeds)} seeds for {target}")


if __name__ == "__main__":
    main()
