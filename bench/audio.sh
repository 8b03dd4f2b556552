#!/bin/sh
# Importing long audio files as a sound to attach, whole processes side by side with sox. Not a
# test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/audio.sh [VELOTOOL]        (default: build/tools/velotool/velotool)
#
# Environment: BENCH_AUDIO_SECONDS (length of the made files; default 600), BENCH_REPEAT (runs
# per timing, the fastest counts; default 3).
#
# Measures: `velotool audio import FILE -o OUT.wav` (decoded through FFmpeg's libraries to 16-bit
# samples, byte-swapped and written as WAV) against `sox FILE -t s16 OUT` (decoded to the same
# raw samples), on a stereo 44.1 kHz FLAC and a 192 kbit/s MP3 that sox makes here.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velotool=${1:-"$here/build/tools/velotool/velotool"}
exec /usr/bin/python3 - "$velotool" "$here" <<'PY'
import os, subprocess, sys, tempfile

velotool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import Measure, timed  # noqa: E402

repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
seconds = max(1, int(os.environ.get("BENCH_AUDIO_SECONDS", "600")))
scratch = tempfile.mkdtemp(prefix="velo-bench-audio-")
wav = os.path.join(scratch, "long.wav")
# A chord that wanders, so that the encoders have something to do.
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds), "sine", "220-880",
                "sine", "330-660", "gain", "-6"], check=True)
files = {"FLAC": os.path.join(scratch, "long.flac"), "MP3": os.path.join(scratch, "long.mp3")}
subprocess.run(["sox", wav, files["FLAC"]], check=True)
subprocess.run(["sox", wav, "-C", "192", files["MP3"]], check=True)
os.remove(wav)
out_a, out_b = os.path.join(scratch, "a.wav"), os.path.join(scratch, "b.raw")
print("# %d s stereo 44.1 kHz, fastest of %d runs" % (seconds, repeat))
for kind, path in files.items():
    ours, peer = Measure(), Measure()
    v = timed([velotool, "audio", "import", path, "-o", out_a], repeat)
    s = timed(["sox", path, "-t", "s16", out_b], repeat)
    if v[2] and s[2]:
        ours.add(v[0], v[1], v[0] / max(s[0], 1e-6))
        peer.add(s[0], s[1], 1.0)
    print(ours.line("%s import, velotool audio import" % kind, "sox"))
    print(peer.line("%s import, sox -t s16" % kind, "sox"))
subprocess.run(["rm", "-rf", scratch])
PY
