#!/usr/bin/env python3
"""Checks Word packages with independent tools and prints one JSON object.

    docx_referee.py SCRATCH PDF:PAGE:DOCX ...

Per package: `unzip -t` passes, the entries stand in the expected order, every part passes
`xmllint --noout`, python-docx opens it, and the share of pdftotext's words of that page that
LibreOffice's plain-text conversion of the package recovers (see `recovered`). Words are the
runs of letters and digits of the NFKC text, counted with their repeats, after a hyphen at a line's end has joined
the two halves of its word (pdftotext joins them; the package keeps the hyphen).
With VELOTOOL set, "own" is the same share of the words of `velotool text` of that page: what
the export itself lost of the text the document reads.
"soffice" is false, and "recovered" null, when LibreOffice is not installed.
"""
import collections, difflib, json, os, re, shutil, subprocess, sys, unicodedata, zipfile

ORDER = ["[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
         "word/_rels/document.xml.rels", "word/styles.xml", "word/document.xml"]


def words(text):
    text = re.sub(r"(\w)-\s+(\w)", r"\1\2", unicodedata.normalize("NFKC", text))
    return re.findall(r"\w+", text)


def recovered(want, got):
    """Share of `want`'s words that `got` holds: as a word (counted with repeats), or, where the
    two tools split words differently ("Lo rem" against "Lorem", "0 1 2" against "012"), as the
    same letters in the same order in an alignment of the two texts without word boundaries."""
    if not want:
        return 1.0
    bag = collections.Counter(got)
    found = [False] * len(want)
    for i, w in enumerate(want):
        if bag[w] > 0:
            bag[w] -= 1
            found[i] = True
    a, b = "".join(want), "".join(got)
    matched = bytearray(len(a))
    for block in difflib.SequenceMatcher(None, a, b, autojunk=False).get_matching_blocks():
        matched[block.a:block.a + block.size] = b"\1" * block.size
    pos = 0
    for i, w in enumerate(want):
        if not found[i] and all(matched[pos:pos + len(w)]):
            found[i] = True
        pos += len(w)
    return sum(found) / len(want)


def main():
    scratch, items = sys.argv[1], [a.split(":") for a in sys.argv[2:]]
    soffice = shutil.which("soffice")
    velotool = os.environ.get("VELOTOOL")
    out = {"soffice": bool(soffice), "files": []}
    if soffice:
        profile = "file://" + os.path.join(os.path.abspath(scratch), "lo-profile")
        subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "txt:Text",
                        "--outdir", scratch] + [d for _, _, d in items], capture_output=True, timeout=600)
    for pdf, page, docx in items:
        row = {"name": os.path.basename(pdf) + ":" + page}
        row["unzip"] = subprocess.run(["unzip", "-tq", docx], capture_output=True).returncode == 0
        with zipfile.ZipFile(docx) as z:
            row["order"] = z.namelist() == ORDER
            # One xmllint run for all the parts: it fails when any of them does.
            parts = os.path.join(scratch, "parts-" + os.path.basename(docx))
            z.extractall(parts)
            row["xml"] = subprocess.run(["xmllint", "--noout"] + [os.path.join(parts, n) for n in z.namelist()],
                                        capture_output=True).returncode == 0
            shutil.rmtree(parts, ignore_errors=True)
        try:
            import docx as python_docx
            python_docx.Document(docx)
            row["docx"] = True
        except ImportError:
            row["docx"] = None
        except Exception as e:  # any failure to open counts
            row["docx"] = False
            row["docx_error"] = str(e)
        row["recovered"] = None
        txt = os.path.join(scratch, os.path.splitext(os.path.basename(docx))[0] + ".txt")
        if soffice and os.path.exists(txt):
            ref = subprocess.run(["pdftotext", "-f", page, "-l", page, pdf, "-"], capture_output=True).stdout
            with open(txt, encoding="utf-8-sig", errors="replace") as f:
                lo = words(f.read())
            row["recovered"] = recovered(words(ref.decode("utf-8", "replace")), lo)
            if velotool:
                own = subprocess.run([velotool, "text", pdf, "--page", page], capture_output=True).stdout
                row["own"] = recovered(words(own.decode("utf-8", "replace")), lo)
        out["files"].append(row)
    print(json.dumps(out))


main()
