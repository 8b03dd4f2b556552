#!/bin/sh
# Conversion into PDF, whole processes side by side with peer tools. Not a test: it prints one
# line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/convert.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of SVG files, searched below; default the resvg suite),
# BENCH_SVG_STEP (every Nth drawing of it; default 4), BENCH_REPEAT (runs per timing, the
# fastest counts; default 3).
#
# Measures, each the median over files of velotool's time over the peer's:
# - drawings: `velotool svg-to-pdf` against `rsvg-convert -f pdf`;
# - pictures: `velotool import` against `img2pdf`, on pictures written by
#   tests/convert/make_import_fixtures.py and a few larger ones made here (a 3000 x 2000 JPEG
#   photograph-like gradient, 2000 x 1500 PNG and TIFF).
# Peaks are the largest resident set of any run of that tool in that measure.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec /usr/bin/python3 - "$velotool" "$here" <<'PY'
import glob, os, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
step = max(1, int(os.environ.get("BENCH_SVG_STEP", "4")))
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "resvg", "tests"))
scratch = tempfile.mkdtemp(prefix="velo-bench-convert-")
out_a, out_b = os.path.join(scratch, "a.pdf"), os.path.join(scratch, "b.pdf")

drawings = sorted(glob.glob(os.path.join(corpus, "**", "*.svg"), recursive=True))[::step]
velo_svg, rsvg = Measure(), Measure()
for svg in drawings:
    v = timed([velotool, "svg-to-pdf", svg, "-o", out_a], repeat)
    r = timed(["rsvg-convert", "-f", "pdf", "-o", out_b, svg], repeat)
    if not (v[2] and r[2]):
        continue
    velo_svg.add(v[0], v[1], v[0] / max(r[0], 1e-6))
    rsvg.add(r[0], r[1], 1.0)

pictures = os.path.join(scratch, "pictures")
subprocess.run(["/usr/bin/python3", os.path.join(root, "tests", "convert", "make_import_fixtures.py"), pictures],
               check=True, stderr=subprocess.DEVNULL)
subprocess.run(["/usr/bin/python3", "-c", """
import sys
from PIL import Image
d = sys.argv[1]
def grad(w, h):
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 7 + y) % 256, (x * y) % 256, (y * 3) % 256) for y in range(h) for x in range(w)])
    return im
grad(3000, 2000).save(d + '/big.jpg', quality=90, dpi=(300, 300))
grad(2000, 1500).save(d + '/big.png', dpi=(150, 150))
grad(2000, 1500).save(d + '/big.tif', dpi=(200, 200))
""", pictures], check=True)
names = ["red.png", "dpi300.png", "jpeg150.jpg", "blue.jpg", "three.tif", "anim.gif", "big.jpg", "big.png", "big.tif"]
velo_img, img2pdf = Measure(), Measure()
for name in names:
    path = os.path.join(pictures, name)
    v = timed([velotool, "import", path, "-o", out_a], repeat)
    p = timed(["img2pdf", path, "-o", out_b], repeat)
    if not (v[2] and p[2]):
        continue
    velo_img.add(v[0], v[1], v[0] / max(p[0], 1e-6))
    img2pdf.add(p[0], p[1], 1.0)

subprocess.run(["rm", "-rf", scratch])
print("# %d drawings of %s, %d pictures, fastest of %d runs" % (len(velo_svg.times), os.path.normpath(corpus),
                                                                len(velo_img.times), repeat))
print(velo_svg.line("drawing to PDF, velotool svg-to-pdf", "rsvg-convert"))
print(rsvg.line("drawing to PDF, rsvg-convert -f pdf", "rsvg-convert"))
print(velo_img.line("picture to PDF, velotool import", "img2pdf"))
print(img2pdf.line("picture to PDF, img2pdf", "img2pdf"))
PY
