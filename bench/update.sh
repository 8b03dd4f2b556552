#!/bin/sh
# Cost of the updater's package checks against the command-line tools on the same package. Not a
# test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/update.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_REPEAT (runs per timing, the fastest counts; default 3), BENCH_PACKAGE_MB
# (the size of the files packed; default 240, which makes a package of about 200 MB).
#
# The package (tests/updater/make_package.py, signed with a throw-away key made by openssl)
# holds files of 10 MB, three of random bytes to one of text. verify: the whole
# `velotool update verify` process against `openssl pkeyutl -verify -rawin`; unpack: the whole
# `velotool update unpack` process against `unzip -o`.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import json, os, random, shutil, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "updater"))
from benchlib import Measure, timed  # noqa: E402
import make_package  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
size_mb = max(10, int(os.environ.get("BENCH_PACKAGE_MB", "240")))
for tool in ("openssl", "unzip"):
    if not shutil.which(tool):
        sys.exit("%s is not installed" % tool)
scratch = tempfile.mkdtemp(prefix="velo-bench-update-")
try:
    pem, public = make_package.make_key(os.path.join(scratch, "key"))
    # Written a MiB at a time and zipped by a child process, so that this process stays small: a
    # child started from it begins with its peak memory counted.
    files, rng = [], random.Random(7)
    words = [b"velomark", b"page", b"update", b"glyph", b"stream", b"object", b"signature", b"\n"]
    for i in range(size_mb // 10):
        path = os.path.join(scratch, "files", "part%02d.bin" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            for _ in range(10):
                text = b" ".join(rng.choice(words) for _ in range(1 << 17))[: 1 << 20]
                f.write(os.urandom(1 << 20) if i % 4 else text)
        files.append(("lib/part%02d.bin" % i, path))
    package = os.path.join(scratch, "update-26.15.zip")
    made = subprocess.run([sys.executable, os.path.join(root, "tests", "updater", "make_package.py"), "package",
                           "--key", pem, "--version", "26.15", "--build", "18", "--top", "app", "-o", package]
                          + ["%s=%s" % f for f in files], capture_output=True, check=True, text=True)
    info = json.loads(made.stdout)
    sig_file = os.path.join(scratch, "sig.b64")
    with open(sig_file, "w") as f:
        f.write(info["signature"])
    raw_sig = os.path.join(scratch, "sig.bin")
    with open(raw_sig, "wb") as f:
        f.write(make_package.base64.b64decode(info["signature"]))
    pub_pem = os.path.join(scratch, "public.pem")
    subprocess.run(["openssl", "pkey", "-in", pem, "-pubout", "-out", pub_pem], check=True)
    mb = info["length"] / 1e6

    m = Measure()
    t, peak, ok = timed([velotool, "update", "verify", package, "--public-key", public, "--signature-file", sig_file,
                         "--length", str(info["length"])], repeat)
    pt, _, pok = timed(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pub_pem, "-rawin", "-in", package,
                        "-sigfile", raw_sig], repeat)
    if not (ok and pok):
        sys.exit("a verification failed")
    m.add(t, peak, t / max(pt, 1e-6))
    print(m.line("verify, %.0f MB package" % mb, "openssl pkeyutl -verify"))

    m = Measure()
    t, peak, ok = timed([velotool, "update", "unpack", package, "-o", os.path.join(scratch, "ours")], repeat)
    pt, _, pok = timed(["unzip", "-q", "-o", package, "-d", os.path.join(scratch, "theirs")], repeat)
    if not (ok and pok):
        sys.exit("an unpack failed")
    m.add(t, peak, t / max(pt, 1e-6))
    print(m.line("unpack, %.0f MB package (%d files)" % (mb, len(files) + 1), "unzip"))
finally:
    shutil.rmtree(scratch, ignore_errors=True)
PY
