#!/bin/sh
# The editing palettes: the installed font catalogue's first build (velotool font-catalogue, one
# process: fontconfig's list, the family names and their collation) beside fc-list listing the
# same faces, and whole paints of the annotations, edit, swatches and text palettes over a fake
# host with full lists, at scale 1 and 2, beside the paint of a bare palette of the same size (its
# chrome alone). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/palettes.sh [VELOTOOL [PALETTES_BENCH]]
#
# Defaults: build/tools/velotool/velotool and build/tests/app/palettes/bench/palettes_bench.
# Environment: BENCH_REPEAT (runs and paints per measure; default 15).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
driver=${2:-"$here/build/tests/app/palettes/bench/palettes_bench"}
for f in "$velotool" "$driver"; do
  if [ ! -x "$f" ]; then echo "no $f (build velotool and palettes_bench)" >&2; exit 1; fi
done
exec python3 - "$velotool" "$driver" "$here" <<'PY'
import json, os, statistics, subprocess, sys

velotool, driver, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import alternated

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "15")))
result = alternated([("ours", [velotool, "font-catalogue"]), ("fc-list", ["fc-list", "--format", "%{family}\n"])],
                    runs=repeat)
ours, theirs = result["ours"], result["fc-list"]
if not (ours[2] and theirs[2]):
    sys.exit("a catalogue run failed")
print("font catalogue, first build (whole process): median %.1f ms, %.2fx fc-list, peak %.1f MB"
      % (ours[0] * 1000, ours[0] / theirs[0] if theirs[0] else 1, ours[1] / 1024.0))

p = subprocess.Popen([driver, str(repeat)], stdout=subprocess.PIPE)
out = p.stdout.read()
_, status, usage = os.wait4(p.pid, 0)
if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
    sys.exit("palettes_bench failed")
peak = usage.ru_maxrss / 1024.0
for entry in json.loads(out)["paints"]:
    mine, bare = statistics.median(entry["ms"]), statistics.median(entry["bare_ms"])
    print("%s palette paint at scale %g: median %.2f ms, %.2fx bare palette paint, peak %.1f MB"
          % (entry["palette"], entry["scale"], mine, mine / bare if bare else 1, peak))
PY
