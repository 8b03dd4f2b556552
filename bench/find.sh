#!/bin/sh
# The find controller over long files: `velotool find FILE WORD` (the document opened, the
# search run as the typing timer starts it, the results taken) beside `pdftotext FILE - | grep
# -oi WORD | wc -l`, the text the peer extracts and counts. Not a test: it prints one line per
# measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/find.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (the shared corpus folder; default ../shared/corpus), BENCH_REPEAT
# (runs per timing; default 5). The long files are copies of tracemonkey.pdf joined by qpdf
# (tests/app/commands/core/make_long_pdf.sh) into 140 and 504 pages, in a temporary folder.
# Each line also checks that both counted the same number of hits.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
for tool in ("pdftotext", "qpdf", "grep"):
    if not shutil.which(tool):
        sys.exit(tool + " is not installed")


def run(cmd, shell=False):
    """Seconds, peak resident KiB and standard output of one process (a shell pipeline's peak
    is its largest member's)."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, shell=shell)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss, out


def timed(cmd, shell=False):
    runs = [run(cmd, shell) for _ in range(repeat)]
    return statistics.median(r[0] for r in runs) * 1000, max(r[1] for r in runs) / 1024, runs[-1][2]


source = os.path.join(corpus, "pdfjs", "tracemonkey.pdf")
folder = tempfile.mkdtemp(prefix="bench-find-")
try:
    files = [("14 pages", source)]
    for copies in (10, 36):
        path = os.path.join(folder, "long%d.pdf" % copies)
        subprocess.run([os.path.join(root, "tests/app/commands/core/make_long_pdf.sh"), path, source, str(copies)],
                       check=True)
        files.append(("%d pages" % (14 * copies), path))
    for label, path in files:
        for word in ("trace", "JavaScript"):
            ours, peak, out = timed([velotool, "find", path, word])
            count = json.loads(out)["count"]
            # The children of the pipeline are pdftotext, grep and wc; the shell reports its own peak.
            theirs, peer_peak, peer_out = timed("pdftotext -q '%s' - | grep -oi '%s' | wc -l" % (path, word), shell=True)
            agree = "same count" if int(peer_out) == count else "counts differ: %d vs %d" % (count, int(peer_out))
            print("find %s in %s (%d hits, %s): median %.1f ms, %.2fx pdftotext | grep -c, peak %.1f MB"
                  % (word, label, count, agree, ours, ours / theirs, peak))
finally:
    shutil.rmtree(folder)
PY
