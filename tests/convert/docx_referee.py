#!/usr/bin/env python3
"""Checks Word packages with independent tools and prints one JSON object.

    docx_referee.py SCRATCH PDF:PAGE:DOCX ...

Per package: `unzip -t` passes, the entries stand in the expected order, every part passes
`xmllint --noout`, python-docx opens it, and the share of pdftotext's words of that page (NFKC,
counted with their repeats) that LibreOffice's plain-text conversion of the package recovers.
"soffice" is false, and "recovered" null, when LibreOffice is not installed.
"""
import collections, json, os, shutil, subprocess, sys, unicodedata, zipfile

ORDER = ["[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
         "word/_rels/document.xml.rels", "word/styles.xml", "word/document.xml"]


def words(text):
    return unicodedata.normalize("NFKC", text).split()


def main():
    scratch, items = sys.argv[1], [a.split(":") for a in sys.argv[2:]]
    soffice = shutil.which("soffice")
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
            row["xml"] = all(subprocess.run(["xmllint", "--noout", "-"], input=z.read(n), capture_output=True)
                             .returncode == 0 for n in z.namelist())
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
            want = collections.Counter(words(ref.decode("utf-8", "replace")))
            with open(txt, encoding="utf-8-sig", errors="replace") as f:
                got = collections.Counter(words(f.read()))
            total = sum(want.values())
            row["recovered"] = sum(min(n, got[w]) for w, n in want.items()) / total if total else 1.0
        out["files"].append(row)
    print(json.dumps(out))


main()
