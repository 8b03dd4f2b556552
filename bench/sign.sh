#!/bin/sh
# Signing cost of velotool against openssl signing the same bytes. Not a test: it prints one
# line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/sign.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of the corpus; default ../shared/corpus), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3), BENCH_FILES (the largest files of pdfjs/ and qpdf/
# timed; default 8).
#
# A throw-away RSA 2048 key and certificate come from `openssl req`. N is the whole
# `velotool sign FILE -o OUT --key --cert` process (invisible signature: open, update, CMS,
# atomic write); the peer is the whole `openssl cms -sign -binary` process over the bytes that
# signature covers (SHA-256, certificate embedded, DER out), the ratio the median of the
# per-file ratios. tracemonkey.pdf and its 10x copy (`qpdf --empty --pages`) are timed one by
# one besides, with a visible signature (picture and line) beside the invisible one.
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
for tool in ("openssl", "qpdf"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")
files = glob.glob(os.path.join(corpus, "pdfjs", "*.pdf")) + glob.glob(os.path.join(corpus, "qpdf", "*.pdf"))
if not files:
    sys.exit("no PDFs in %s" % corpus)
scratch = tempfile.mkdtemp(prefix="velo-bench-sign-")
key, cert = os.path.join(scratch, "key.pem"), os.path.join(scratch, "cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=bench",
                "-keyout", key, "-out", cert], check=True, stderr=subprocess.DEVNULL)
out = os.path.join(scratch, "out.pdf")
covered = os.path.join(scratch, "covered.bin")
der = os.path.join(scratch, "peer.der")


def sign_cmd(path, extra=()):
    return [velotool, "sign", path, "-o", out, "--key", key, "--cert", cert] + list(extra)


def signed_range(path, extra=()):
    """The byte range of one signing run, or None when velotool refuses the file."""
    p = subprocess.run(sign_cmd(path, extra), capture_output=True)
    if p.returncode != 0:
        return None
    return json.loads(p.stdout.decode("utf-8", "replace"))["byte_range"]


def measure(path, m, extra=()):
    rng = signed_range(path, extra)
    if rng is None:
        return False
    with open(out, "rb") as f:
        data = f.read()
    with open(covered, "wb") as f:
        f.write(data[:rng[1]] + data[rng[2]:])
    t, peak, ok = timed(sign_cmd(path, extra), repeat)
    pt, _, pok = timed(["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-nosmimecap", "-outform", "DER",
                        "-signer", cert, "-inkey", key, "-in", covered, "-out", der], repeat)
    if not (ok and pok):
        return False
    m.add(t, peak, t / max(pt, 1e-6))
    return True


largest = sorted(files, key=os.path.getsize, reverse=True)
m, refused = Measure(), 0
for f in largest:
    if len(m.times) >= limit:
        break
    if not measure(f, m):
        refused += 1
print(m.line("sign invisible, largest corpus files (%d files, %d refused)" % (len(m.times), refused), "openssl cms"))

trace = os.path.join(corpus, "pdfjs", "tracemonkey.pdf")
if os.path.exists(trace):
    picture = os.path.join(scratch, "picture.pdf")
    with open(picture, "wb") as f:
        f.write(b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] "
                b"/Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>\nendobj\n"
                b"trailer\n<< /Root 1 0 R >>\n%%EOF\n")
    visible = ["--page", "1", "--rect", "300,80,500,180", "--picture", picture, "--line1", "Bench Signer"]
    for copies in (1, 10):
        path = os.path.join(scratch, "tracemonkey-x%d.pdf" % copies)
        if copies == 1:
            shutil.copyfile(trace, path)
        else:
            subprocess.run(["qpdf", "--empty", "--pages"] + [trace] * copies + ["--", path], check=True,
                           stderr=subprocess.DEVNULL)
        size = os.path.getsize(path) // 1024
        for label, extra in (("invisible", ()), ("visible", visible)):
            m = Measure()
            measure(path, m, extra)
            print(m.line("sign %s, tracemonkey x%d (%d KB)" % (label, copies, size), "openssl cms"))
shutil.rmtree(scratch, ignore_errors=True)
PY
