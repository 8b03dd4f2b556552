#!/bin/sh
# Word import, whole processes side by side with LibreOffice. Not a test: it prints one line per
# measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/docx-import.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_REPEAT (runs per timing, the fastest counts; default 3).
#
# The documents are tools/gen/make_docx_fixtures.py's (an A4 report with headings, lists and a
# table, a Letter document, 2,000 list items) and a 40-page document of plain paragraphs made
# here. The measure is the median over documents of `velotool docx-to-pdf`'s time over
# `soffice --headless --convert-to pdf`'s (one profile, made before timing).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec /usr/bin/python3 - "$velotool" "$here" <<'PY'
import os, shutil, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

if not shutil.which("soffice"):
    sys.exit("bench/docx-import.sh needs soffice (libreoffice-writer-nogui)")
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
scratch = tempfile.mkdtemp(prefix="velo-bench-docx-")
docs = os.path.join(scratch, "docs")
subprocess.run(["/usr/bin/python3", os.path.join(root, "tools", "gen", "make_docx_fixtures.py"), docs], check=True)
subprocess.run(["/usr/bin/python3", "-c", """
import sys, docx
d = docx.Document()
for i in range(400):
    d.add_paragraph('Paragraph %d. ' % i + 'A plain sentence of ordinary words that fills the line. ' * 4)
d.save(sys.argv[1])
""", os.path.join(docs, "long.docx")], check=True)
profile = "-env:UserInstallation=file://" + os.path.join(scratch, "profile")
lo_out = os.path.join(scratch, "lo")
soffice = lambda path: ["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", lo_out, path]
subprocess.run(soffice(os.path.join(docs, "letter.docx")), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

ours, theirs = Measure(), Measure()
for name in ["a4.docx", "letter.docx", "labels.docx", "long.docx"]:
    path = os.path.join(docs, name)
    v = timed([velotool, "docx-to-pdf", path, "-o", os.path.join(scratch, "ours.pdf")], repeat)
    s = timed(soffice(path), repeat)
    if not (v[2] and s[2]):
        print("# %s: a conversion failed" % name)
        continue
    print("# %s: velotool %.0f ms, soffice %.0f ms" % (name, v[0] * 1000, s[0] * 1000))
    ours.add(v[0], v[1], v[0] / max(s[0], 1e-6))
    theirs.add(s[0], s[1], 1.0)

shutil.rmtree(scratch, ignore_errors=True)
print("# %d documents, fastest of %d runs" % (len(ours.times), repeat))
print(ours.line("Word document to PDF, velotool docx-to-pdf", "soffice"))
print(theirs.line("Word document to PDF, soffice --convert-to pdf", "soffice"))
PY
