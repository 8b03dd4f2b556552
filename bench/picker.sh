#!/bin/sh
# The colour picker's drawing: each tab painted whole into a raster at scale 1 and 2, cold (its
# gradient caches emptied first) against warm, and the LCH wheel's 32,400 Lab-to-sRGB
# conversions against Little CMS's cmsDoTransform of the same pixels. Not a test: it prints one
# line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/picker.sh [PICKER_BENCH]        (default: build/tests/app/colorpick/bench/picker_bench)
#
# Environment: BENCH_REPEAT (paints and conversions per measure; default 15). The peak is the
# driver's largest resident set (one process does every measure).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-"$here/build/tests/app/colorpick/bench/picker_bench"}
if [ ! -x "$driver" ]; then echo "no picker_bench at $driver (build the picker_bench target)" >&2; exit 1; fi
exec python3 - "$driver" "$here" <<'PY'
import json, os, statistics, subprocess, sys

driver, root = sys.argv[1], sys.argv[2]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "15")))
p = subprocess.Popen([driver, str(repeat)], stdout=subprocess.PIPE)
out = p.stdout.read()
_, status, usage = os.wait4(p.pid, 0)
if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
    sys.exit("picker_bench failed")
data = json.loads(out)
peak = usage.ru_maxrss / 1024.0
tabs = ["Classic", "Picker", "LCH Studio", "Harmonies", "Universe", "Shades", "Libraries"]
for entry in data["paints"]:
    cold, warm = statistics.median(entry["cold_ms"]), statistics.median(entry["warm_ms"])
    name = "%s tab at scale %g" % (tabs[entry["tab"]], entry["scale"])
    print("%s, cold paint: median %.2f ms, %.2fx warm paint, peak %.1f MB" % (name, cold, cold / warm if warm else 1, peak))
    print("%s, warm paint: median %.2f ms, 1.00x warm paint, peak %.1f MB" % (name, warm, peak))
wheel = data["wheel"]
ours, theirs = statistics.median(wheel["ours_ms"]), statistics.median(wheel["lcms_ms"])
print("LCH wheel, %d conversions: median %.2f ms, %.2fx Little CMS cmsDoTransform, peak %.1f MB"
      % (wheel["pixels"], ours, ours / theirs if theirs else 1, peak))
PY
