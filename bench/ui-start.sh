#!/bin/sh
# The editor's start: from launching `velomark FILE` to the first painted frame of page 1 under a
# virtual X server, beside `mutool draw -r 96` of that page (the work of drawing it once, without
# a window). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/ui-start.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_FILE (the PDF; default the corpus's tracemonkey.pdf), BENCH_REPEAT (runs per
# program; default 5), BENCH_GRAB (socket: read the screen through the X socket, as before).
#
# The first frame is seen by reading the X screen every 5 ms until it shows a page (a fifth of the
# screen pure white with dark text strokes on it, alike in two reads in a row); the time from the
# process's start to the first of those two reads (when it was asked for) is the measure. The
# peak is the process's largest resident set (wait4) once it is ended. Each start gets empty
# settings, data and runtime folders, so no start is a hand-over to another. The screen is read
# over shared memory (MIT-SHM), so that the poller and Xvfb load the machine little (see
# bench/window.sh), else through the X socket; the reader used is printed on stderr.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
file=${BENCH_FILE:-"$here/../shared/corpus/pdfjs/tracemonkey.pdf"}
if [ ! -f "$file" ]; then echo "no PDF at $file" >&2; exit 1; fi
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (scripts/setup.sh)" >&2; exit 1; }
command -v mutool > /dev/null || { echo "mutool is not installed (scripts/setup.sh)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$file" "$here" <<'PY'
import os, shutil, sys, tempfile

velomark, pdf, root = sys.argv[1], sys.argv[2], sys.argv[3]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
from benchlib import BenchScreen, Measure, first_painted_page, timed  # noqa: E402

screen = BenchScreen(1600, 1000)
print("the screen read over %s" % screen.how, file=sys.stderr)


peer_time, peer_peak, ok = timed(["mutool", "draw", "-q", "-r", "96", "-o", os.devnull, pdf, "1"], repeat)
ours = Measure()
for _ in range(repeat):
    scratch = tempfile.mkdtemp(prefix="velo-bench-start-")
    os.chmod(scratch, 0o700)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": scratch + "/config", "XDG_DATA_HOME": scratch + "/data", "XDG_RUNTIME_DIR": scratch,
                "XDG_DOCUMENTS_DIR": scratch + "/Documents"})
    t, peak = first_painted_page([velomark, pdf], env, screen)
    shutil.rmtree(scratch, ignore_errors=True)
    if t is not None:
        ours.add(t / 1000, peak, t / 1000 / peer_time if ok and peer_time else None)
print(ours.line("ui start to page 1 (%s)" % os.path.basename(pdf), "mutool draw -r 96"))
if ok:
    print("mutool draw -r 96 page 1: median %.1f ms, 1.00x mutool draw -r 96, peak %.1f MB" % (peer_time * 1000, peer_peak / 1024.0))
PY
