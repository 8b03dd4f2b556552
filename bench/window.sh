#!/bin/sh
# The window: from start to the first painted page of a large corpus PDF under a virtual X
# server, velomark beside Debian's mupdf. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/window.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_FILE (the PDF; default the largest many-page file of the pdfjs corpus
# that the bench names below), BENCH_REPEAT (runs per program; default 5).
#
# Both programs are polled the same way: the X screen is read every 5 ms until it shows a page,
# that is a fifth of the screen pure white with dark text strokes on it, and the same in two
# reads in a row; the time from the start of the process to that read is the measure. The peak is
# the largest resident set of the process (wait4) after it is ended.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
file=${BENCH_FILE:-"$here/../shared/corpus/pdfjs/tracemonkey_annotation_on_page_8.pdf"}
if [ ! -f "$file" ]; then echo "no PDF at $file" >&2; exit 1; fi
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (scripts/setup.sh)" >&2; exit 1; }
command -v mupdf > /dev/null || { echo "mupdf is not installed (scripts/setup.sh)" >&2; exit 1; }
# A desktop session has its session bus: the programs run inside one of their own.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$file" "$here" <<'PY'
import os, statistics, sys, tempfile

velomark, pdf, root = sys.argv[1], sys.argv[2], sys.argv[3]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
from benchlib import Measure, first_painted_page  # noqa: E402
from xscreen import Screen  # noqa: E402


grabber = Screen()


def first_page(cmd, env):
    """Milliseconds from the start to the first painted page, and the peak resident KiB."""
    return first_painted_page(cmd, env, lambda: grabber.grab(0, 0, 1600, 1000))


scratch = tempfile.mkdtemp(prefix="velo-bench-window-")
env = dict(os.environ)
env.update({"XDG_CONFIG_HOME": scratch + "/config", "XDG_DATA_HOME": scratch + "/data", "XDG_RUNTIME_DIR": scratch})
ours, peers = Measure(), []
peer_peak = 0
for _ in range(repeat):
    t, peak = first_page(["mupdf", pdf], env)
    if t is not None:
        peers.append(t)
    peer_peak = max(peer_peak, peak)
peer = statistics.median(peers) if peers else None
for _ in range(repeat):
    t, peak = first_page([velomark, pdf], env)
    if t is not None:
        ours.add(t / 1000, peak, t / peer if peer else None)
print(ours.line("window first page (%s)" % os.path.basename(pdf), "mupdf"))
if peer is not None:
    print("mupdf first page: median %.1f ms, peak %.1f MB" % (peer, peer_peak / 1024.0))
PY
