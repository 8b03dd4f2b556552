#!/bin/sh
# Page rendering speed and memory against pdftocairo and mutool on a corpus of real PDFs.
#
#   bench/render.sh [VELOTOOL] [DPI]
#
# Renders every page of /usr/share/doc/**/*.pdf and the qpdf corpus with `velotool render
# --all` (no output), `pdftocairo -png` (into a scratch folder) and `mutool draw` (no output),
# one file after another, and prints per tool the median time ratio per page (velotool time
# divided by the peer's, over files all three render) and the peak resident memory. Not a test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
dpi=${2:-72}
exec python3 - "$velotool" "$dpi" "$here" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, tempfile, time

velotool, dpi, root = sys.argv[1], sys.argv[2], sys.argv[3]
files = sorted(glob.glob("/usr/share/doc/**/*.pdf", recursive=True))
files += sorted(glob.glob(os.path.join(root, "..", "shared", "corpus", "qpdf", "*.pdf")))
have_time = os.path.exists("/usr/bin/time")
scratch = tempfile.mkdtemp(prefix="velo-bench-")


def run(cmd):
    """Seconds, peak resident KiB and success of one command."""
    if have_time:
        cmd = ["/usr/bin/time", "-v"] + cmd
    else:
        cmd = [sys.executable, "-c",
               "import resource,subprocess,sys;r=subprocess.run(sys.argv[1:]);"
               "sys.stderr.write('Maximum resident set size (kbytes): %d\\n'%"
               "resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss);sys.exit(r.returncode)"] + cmd
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    elapsed = time.perf_counter() - start
    rss = 0
    for line in p.stderr.decode("utf-8", "replace").splitlines():
        if "Maximum resident set size" in line:
            rss = int(line.split(":")[-1])
    return elapsed, rss, p.returncode == 0


def pages(path):
    p = subprocess.run(["qpdf", "--show-npages", path], capture_output=True)
    try:
        return int(p.stdout.strip())
    except ValueError:
        return 0


tools = {
    "velotool": lambda f: [velotool, "render", f, "--all", "--dpi", dpi],
    "pdftocairo": lambda f: ["pdftocairo", "-png", "-r", dpi, f, os.path.join(scratch, "p")],
    "mutool": lambda f: ["mutool", "draw", "-q", "-r", dpi, f],
}
ratios = {"pdftocairo": [], "mutool": []}
peak = {name: 0 for name in tools}
used = 0
for f in files:
    n = pages(f)
    if n <= 0:
        continue
    results = {}
    for name, make in tools.items():
        try:
            results[name] = run(make(f))
        except subprocess.TimeoutExpired:
            results[name] = (0, 0, False)
        for leftover in glob.glob(os.path.join(scratch, "*")):
            os.remove(leftover)
    for name, (_, rss, _) in results.items():
        peak[name] = max(peak[name], rss)
    if all(ok for _, _, ok in results.values()):
        used += 1
        ours = results["velotool"][0] / n
        for peer in ratios:
            ratios[peer].append(ours / max(results[peer][0] / n, 1e-9))
shutil.rmtree(scratch, ignore_errors=True)
print("files rendered by all three tools: %d of %d (dpi %s)" % (used, len(files), dpi))
for peer, r in ratios.items():
    if r:
        print("median time ratio per page, velotool / %s: %.2f" % (peer, statistics.median(r)))
for name, kib in peak.items():
    print("peak resident memory, %s: %.1f MiB" % (name, kib / 1024.0))
PY
