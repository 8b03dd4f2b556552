#!/bin/sh
# Feedback attachments: fitting a large photograph under the per-attachment limit, as a whole
# process side by side with ImageMagick. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/attachments.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_REPEAT (runs per timing, the fastest counts; default 3).
#
# Measures:
# - fit 40 MP photo: `velotool feedback attach` on a 7300 x 5475 photograph-like JPEG (made by
#   tools/gen/make_feedback_images.py), which reads, decodes and fits it as a JPEG under
#   5,242,880 bytes, against ImageMagick's `convert -resize P% -quality 80` at the scale velotool
#   chose. Debian's resource policy for ImageMagick (256 MiB of pixel memory, 512 MiB mapped)
#   keeps a 40-megapixel picture and its 75 % copy (8 bytes a pixel at Q16) out of memory, so
#   that run goes through a disk cache and takes minutes; the policy cannot be raised from the
#   environment, and it is what a user of Debian's ImageMagick meets;
# - fit 9 MP photo: the same for a 3700 x 2775 one.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec /usr/bin/python3 - "$velotool" "$here" <<'PY'
import json, os, re, shutil, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
scratch = tempfile.mkdtemp(prefix="velo-bench-attachments-")
gen = os.path.join(root, "tools", "gen", "make_feedback_images.py")
env_dirs = {"XDG_CONFIG_HOME": os.path.join(scratch, "config"), "XDG_DATA_HOME": os.path.join(scratch, "data")}
os.environ.update(env_dirs)

for name, (w, h) in (("fit 40 MP photo", (7300, 5475)), ("fit 9 MP photo", (3700, 2775))):
    photo = os.path.join(scratch, "photo-%dx%d.jpg" % (w, h))
    subprocess.run(["/usr/bin/python3", gen, "photo", photo, str(w), str(h)], check=True)
    out = os.path.join(scratch, "out")
    os.makedirs(out, exist_ok=True)
    report = json.loads(subprocess.run([velotool, "feedback", "attach", "--out", out, photo], check=True,
                                       capture_output=True, text=True).stdout)
    note = report["attachments"][0]["note"]
    m = re.search(r"scaled to (\d+)%", note)
    percent = int(m.group(1)) if m else 100
    v = timed([velotool, "feedback", "attach", "--out", out, photo], repeat)
    peer_out = os.path.join(scratch, "peer.jpg")
    p = timed(["convert", photo, "-resize", "%d%%" % percent, "-quality", "80", peer_out], repeat)
    if not (v[2] and p[2]):
        print("%s: failed" % name)
        continue
    velo = Measure()
    velo.add(v[0], v[1], v[0] / max(p[0], 1e-6))
    print(velo.line(name, "convert at %d%% (%.1f ms, peak %.1f MB)" % (percent, p[0] * 1000, p[1] / 1024.0)))
shutil.rmtree(scratch, ignore_errors=True)
PY
