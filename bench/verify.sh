#!/bin/sh
# Verification cost of velotool against poppler's pdfsig on the same signed files. Not a test:
# it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/verify.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of the corpus; default ../shared/corpus), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3), BENCH_FILES (the largest files of pdfjs/ and qpdf/
# signed and timed; default 8).
#
# A throw-away self-signed digital ID is created in a temporary data home (XDG_DATA_HOME), never
# the user's. N is the whole `velotool verify FILE` process (read, every signature's CMS and
# chain, trust anchors loaded); the peer is the whole `pdfsig -nocert FILE` process, which checks
# integrity only, the ratio the median of the per-file ratios. The corpus's own signed files
# are timed on a line of their own.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import glob, json, os, shutil, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
limit = max(1, int(os.environ.get("BENCH_FILES", "8")))
if not shutil.which("pdfsig"):
    sys.exit("pdfsig is not installed")
files = glob.glob(os.path.join(corpus, "pdfjs", "*.pdf")) + glob.glob(os.path.join(corpus, "qpdf", "*.pdf"))
if not files:
    sys.exit("no PDFs in %s" % corpus)
scratch = tempfile.mkdtemp(prefix="velo-bench-verify-")
os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
made = subprocess.run([velotool, "ids", "--create", "--name", "Bench Signer"], capture_output=True, check=True)
thumbprint = json.loads(made.stdout)["created"]["thumbprint"]


def measure(path, m):
    t, peak, ok = timed([velotool, "verify", path], repeat)
    pt, _, pok = timed(["pdfsig", "-nocert", path], repeat)
    if not ok:
        return False
    m.add(t, peak, t / max(pt, 1e-6))
    return True


m, refused = Measure(), 0
for f in sorted(files, key=os.path.getsize, reverse=True):
    if len(m.times) >= limit:
        break
    out = os.path.join(scratch, "signed-%d.pdf" % len(m.times))
    p = subprocess.run([velotool, "sign", f, "-o", out, "--id", thumbprint], capture_output=True)
    if p.returncode != 0 or not measure(out, m):
        refused += 1
print(m.line("verify, largest corpus files signed (%d files, %d refused)" % (len(m.times), refused), "pdfsig -nocert"))

m = Measure()
for name in ("pdfjs/signed_verified.pdf", "qpdf/minimal-signed-restricted.pdf"):
    path = os.path.join(corpus, name)
    if os.path.exists(path):
        measure(path, m)
print(m.line("verify, the corpus's signed files (%d files)" % len(m.times), "pdfsig -nocert"))
shutil.rmtree(scratch, ignore_errors=True)
PY
