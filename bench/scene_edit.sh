#!/bin/sh
# Gesture to screen for a scene drag: 100 objects of a scripted 20000-operator page moved in one
# scene gesture, from the commit to the page's new scene (planning, the edits written to the PDF
# as one step, the page projected again and swapped in). Not a test: it prints one line,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/scene_edit.sh
#
# Environment: VELOTOOL (default build/tools/velotool/velotool), BENCH_REPEAT (velotool runs;
# default 5), BENCH_OBJECTS (objects moved; default 100).
#
# N is the median over the runs of the scene step's "commit_ms". The peer is pdftoppm drawing
# the same page at 96 dpi (the whole process); the peak is velotool's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" "$@" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile
sys.path.insert(0, os.path.join(sys.argv[1], "bench"))
import benchlib

root = sys.argv[1]
velotool = os.environ.get("VELOTOOL", os.path.join(root, "build", "tools", "velotool", "velotool"))
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
moved = max(1, int(os.environ.get("BENCH_OBJECTS", "100")))
if not shutil.which("pdftoppm"):
    sys.exit("pdftoppm is not installed")
scratch = tempfile.mkdtemp(prefix="velo-bench-scene-")

# 10000 filled squares of two operators each: 20000 operators, object ids p0/0 .. p0/9999.
ops = ["%g %g 5 5 re f" % ((i % 100) * 6, (i // 100) * 7.5) for i in range(10000)]
content = ("\n".join(ops) + "\n").encode()
page = os.path.join(scratch, "page.pdf")
benchlib.write_one_page_pdf(page, content)

step = 10000 // moved
changes = [{"set": "p0/%d" % (i * step), "attr": "transform", "value": "translate(3,0) matrix(1 0 0 -1 0 792)"}
           for i in range(moved)]
script = os.path.join(scratch, "drag.json")
with open(script, "w") as f:
    json.dump([{"op": "scene", "label": "Drag", "changes": changes}], f)

times, peak = [], 0
for _ in range(repeat):
    p = subprocess.Popen([velotool, "edit", page, script], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    peak = max(peak, usage.ru_maxrss)
    entry = json.loads(out)["steps"][0]
    if not entry.get("ok"):
        sys.exit("the drag was refused: " + entry.get("message", ""))
    times.append(entry["commit_ms"] / 1000.0)

peer = benchlib.Measure()
for _ in range(repeat):
    t, rss, ok = benchlib.run_once(["pdftoppm", "-r", "96", "-png", "-singlefile", page, os.path.join(scratch, "ref")])
    if ok:
        peer.add(t, rss)
m = benchlib.Measure()
reference = statistics.median(peer.times) if peer.times else 1.0
for t in times:
    m.add(t, peak, t / max(reference, 1e-6))
print(m.line("scene drag of %d objects, 20000-operator page" % moved, "pdftoppm page"))
shutil.rmtree(scratch, ignore_errors=True)
PY
