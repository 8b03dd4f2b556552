#!/bin/sh
# SVG rendering speed and memory of `velotool scene-render` against rsvg-convert on the resvg
# test cases (../shared/corpus/resvg/tests). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/scene_render.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_CORPUS (folder of SVG cases with their reference PNGs), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3), BENCH_AREAS (space-separated folders below the
# corpus; default: every folder).
#
# Each case is a whole run of each tool (start, read, draw, write a PNG into a scratch folder)
# at its reference PNG's width, as the resvg references were made. A case's ratio is velotool's
# time over rsvg-convert's; the median is over cases both tools render. Peaks are the largest
# resident set of any run of that tool.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec python3 - "$velotool" "$here" <<'PY'
import os, statistics, struct, subprocess, sys, tempfile, time

velotool, root = sys.argv[1], sys.argv[2]
corpus = os.environ.get("BENCH_CORPUS", os.path.join(root, "..", "shared", "corpus", "resvg", "tests"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
areas = os.environ.get("BENCH_AREAS", "").split()
if not os.path.isdir(corpus):
    sys.exit("no resvg cases in %s" % corpus)
if subprocess.run(["sh", "-c", "command -v rsvg-convert"], capture_output=True).returncode != 0:
    sys.exit("rsvg-convert is not installed")
# Outputs go to memory when the machine has a RAM folder, so neither tool waits for the disk
# (velotool flushes what it writes to disk before it replaces a file; rsvg-convert does not).
scratch = tempfile.mkdtemp(prefix="velo-bench-svg-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
out_png = os.path.join(scratch, "out.png")


def png_width(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n":
        return 0
    return struct.unpack(">I", head[16:20])[0]


sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import run_once  # noqa: E402


cases = []
for dirpath, _, names in os.walk(corpus):
    rel = os.path.relpath(dirpath, corpus)
    if areas and not any(rel == a or rel.startswith(a + "/") for a in areas):
        continue
    for n in names:
        if n.endswith(".svg") and os.path.exists(os.path.join(dirpath, n[:-4] + ".png")):
            cases.append(os.path.join(dirpath, n))
cases.sort()

ours_t, peer_t, ratios = [], [], []
ours_peak = peer_peak = 0
for svg in cases:
    width = png_width(svg[:-4] + ".png")
    if width <= 0:
        continue
    tools = {
        "velotool": [velotool, "scene-render", svg, "-o", out_png, "--width", str(width)],
        "rsvg-convert": ["rsvg-convert", "-w", str(width), "-o", out_png, svg],
    }
    best = {name: None for name in tools}
    ok = True
    # Runs alternate between the tools so that a busy moment of the machine hits both.
    for _ in range(repeat):
        for name, cmd in tools.items():
            t, rss, good = run_once(cmd)
            ok = ok and good
            best[name] = t if best[name] is None else min(best[name], t)
            if name == "velotool":
                ours_peak = max(ours_peak, rss)
            else:
                peer_peak = max(peer_peak, rss)
    if not ok:
        continue
    ours_t.append(best["velotool"])
    peer_t.append(best["rsvg-convert"])
    ratios.append(best["velotool"] / max(best["rsvg-convert"], 1e-6))

for leftover in os.listdir(scratch):
    os.remove(os.path.join(scratch, leftover))
os.rmdir(scratch)
if not ratios:
    sys.exit("no case rendered by both tools")
print("# %d of %d resvg cases rendered by both tools, fastest of %d runs" % (len(ratios), len(cases), repeat))
print("scene render velotool (PNG): median %.1f ms, %.2fx rsvg-convert, peak %.1f MB" %
      (statistics.median(ours_t) * 1000, statistics.median(ratios), ours_peak / 1024.0))
print("scene render rsvg-convert (PNG): median %.1f ms, 1.00x rsvg-convert, peak %.1f MB" %
      (statistics.median(peer_t) * 1000, peer_peak / 1024.0))
PY
