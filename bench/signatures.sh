#!/bin/sh
# Signature pictures: ink extraction from photos of signatures on paper, as a whole process side
# by side with ImageMagick. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/signatures.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_REPEAT (runs per timing, the fastest counts; default 3).
#
# Measures, each over photos made by tools/gen/make_signature_photos.py (dark strokes on grey
# paper with noise, uneven light, a tilt and dust):
# - ink 1200x800: `velotool sigimage ink` (decode, Otsu split, coverage, despeckle, crop, PNG)
#   against ImageMagick's `convert -colorspace Gray -threshold 50% -transparent white`, the
#   plain thresholding a user would reach for, writing a PNG too;
# - ink 4000x3000: the same on a photo the decode first reduces to 1600 on its long side, against
#   ImageMagick thresholding after `-resize 1600x1600`;
# - thumbnails of 40 photos: `velotool siglib` reading a library of forty 1200 x 800 photos and
#   making a 120 x 60 thumbnail of each (written out as PNG), against one
#   `mogrify -thumbnail 120x60` over the same forty files.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec /usr/bin/python3 - "$velotool" "$here" <<'PY'
import json, os, shutil, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
scratch = tempfile.mkdtemp(prefix="velo-bench-signatures-")
gen = os.path.join(root, "tools", "gen", "make_signature_photos.py")

for name, (w, h), resize in (("ink 1200x800", (1200, 800), []), ("ink 4000x3000", (4000, 3000), ["-resize", "1600x1600"])):
    velo, peer_ms, peer_peak = Measure(), [], 0
    for seed in (1, 2, 3):
        photo = os.path.join(scratch, "photo-%d-%d.jpg" % (w, seed))
        subprocess.run(["/usr/bin/python3", gen, "photo", photo, str(w), str(h), str(seed)], check=True)
        out = os.path.join(scratch, "ink.png")
        v = timed([velotool, "sigimage", "ink", photo, "-o", out], repeat)
        p = timed(["convert", photo] + resize + ["-colorspace", "Gray", "-threshold", "50%", "-transparent", "white",
                                                 os.path.join(scratch, "peer.png")], repeat)
        if not (v[2] and p[2]):
            continue
        velo.add(v[0], v[1], v[0] / max(p[0], 1e-6))
        peer_ms.append(p[0] * 1000)
        peer_peak = max(peer_peak, p[1])
    if not peer_ms:
        print("%s: failed" % name)
        continue
    peer = "convert -threshold (%.1f ms, peak %.1f MB)" % (sorted(peer_ms)[len(peer_ms) // 2], peer_peak / 1024.0)
    print(velo.line(name, peer))

# Thumbnails of a library of forty photos.
photos = os.path.join(scratch, "photos")
os.makedirs(photos)
steps = []
for seed in range(40):
    photo = os.path.join(photos, "photo-%02d.jpg" % seed)
    subprocess.run(["/usr/bin/python3", gen, "photo", photo, "1200", "800", str(100 + seed)], check=True)
    steps.append({"op": "import", "path": photo})
library = os.path.join(scratch, "library")
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
script = os.path.join(scratch, "import.json")
with open(script, "w") as f:
    json.dump({"steps": steps}, f)
subprocess.run([velotool, "siglib", library, script], check=True, stdout=subprocess.DEVNULL, env=env)
thumbs = os.path.join(scratch, "thumbs")
os.makedirs(thumbs)
script = os.path.join(scratch, "thumbs.json")
with open(script, "w") as f:
    json.dump({"steps": [{"op": "thumbnail", "id": "@%d" % i, "width": 120, "height": 60,
                          "out": os.path.join(thumbs, "%02d.png" % i)} for i in range(40)]}, f)
os.environ["XDG_CONFIG_HOME"] = env["XDG_CONFIG_HOME"]
v = timed([velotool, "siglib", library, script], repeat)
peer_dir = os.path.join(scratch, "peer")
os.makedirs(peer_dir)
p = timed(["mogrify", "-path", peer_dir, "-format", "png", "-thumbnail", "120x60"] +
          [os.path.join(photos, n) for n in sorted(os.listdir(photos))], repeat)
if v[2] and p[2]:
    velo = Measure()
    velo.add(v[0], v[1], v[0] / max(p[0], 1e-6))
    print(velo.line("thumbnails of 40 photos", "mogrify -thumbnail (%.1f ms, peak %.1f MB)" % (p[0] * 1000, p[1] / 1024.0)))
else:
    print("thumbnails of 40 photos: failed")
shutil.rmtree(scratch, ignore_errors=True)
PY
