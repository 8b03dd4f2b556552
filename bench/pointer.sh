#!/bin/sh
# The pointer moved over a page in the window. Not a test: it prints one line per file,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/pointer.sh [VELOMARK] [FILE...]   (defaults: build/app/main/velomark; bug1978317 of the
#                                            pdf.js corpus, tracemonkey with a page-8 annotation)
#
# Environment: BENCH_REPEAT (runs per file; default 3), BENCH_MOVES (moves per run; default 40),
# BENCH_VERBOSE (set: each move's time on standard error), BENCH_CPUS (taskset's list for velomark).
#
# The measure, "pointer's longest move, <file>": velomark under a virtual X server with the Reading
# Select tool (chosen by a click off the page, VELO_TOOL_GESTURE), from its first frame on (the
# status bar's dump shows page 1): the pointer moved by xdotool over a grid across the middle of the
# canvas (VELO_CANVAS_RECT), after a first move to its left edge that is not counted, each move
# once the one before was answered; the longest time from a move (the end of xdotool) to the cursor
# dump (VELO_CURSOR_DUMP, written after the cursor's choice at the new place) changing. Its peer is
# pdftoppm drawing the first page at 96 dpi (the whole process). The peak is the largest resident
# set of the process (wait4).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
  set -- "$here/../shared/corpus/pdfjs/bug1978317.pdf" "$here/../shared/corpus/pdfjs/tracemonkey_annotation_on_page_8.pdf"
fi
for tool in xvfb-run xdotool pdftoppm; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$here" "$@" <<'PY'
import os, shutil, subprocess, sys, tempfile, time

velomark, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
moves = max(4, int(os.environ.get("BENCH_MOVES", "40")))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import Measure, pinned, timed  # noqa: E402
from xdrive import read_json, read_text, wait_for  # noqa: E402

scratch = tempfile.mkdtemp(prefix="velo-bench-pointer-")


for doc in files:
    measure = Measure()
    for run in range(repeat):
        status = os.path.join(scratch, "status-%d.json" % run)
        cursor = os.path.join(scratch, "cursor-%d.json" % run)
        rect = os.path.join(scratch, "canvas-%d.json" % run)
        env = dict(os.environ, VELO_OPEN_DOC=doc, VELO_ZOOM="100", VELO_STATUS_DUMP=status, VELO_CURSOR_DUMP=cursor,
                   VELO_CANVAS_RECT=rect,
                   VELO_NO_SINGLE_INSTANCE="1", VELO_NO_SPLASH="1",
                   VELO_TOOL_GESTURE="tool_pdf_read_select;-100,-100",
                   XDG_CONFIG_HOME=os.path.join(scratch, "config-%d" % run),
                   XDG_DATA_HOME=os.path.join(scratch, "data-%d" % run))
        program = subprocess.Popen(pinned([velomark]), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        longest = None
        if wait_for(lambda: (read_json(status) or {}).get("page") == 1, 60, step=0.01):
            ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
                                 capture_output=True, text=True, timeout=30).stdout.split()
            if ids:
                subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=30)
                canvas = wait_for(lambda: read_json(rect), 30) or {}
                x0, y0, w, h = (canvas.get(k, 0) for k in ("x", "y", "w", "h"))
                # A first move to the canvas's left edge, beside the page, not counted, answered once
                # the start's work is done.
                before = read_text(cursor)
                subprocess.run(["xdotool", "mousemove", str(x0 + 3), str(y0 + h // 2)], timeout=30)
                wait_for(lambda: read_text(cursor) != before, 30, step=0.001)
                longest = 0.0
                columns = max(2, moves // 4)
                for i in range(moves):
                    row, column = divmod(i, columns)
                    x = x0 + int(w * (0.3 + 0.4 * column / (columns - 1)))
                    y = y0 + int(h * (0.2 + 0.6 * row / max(1, (moves - 1) // columns)))
                    before = read_text(cursor)
                    subprocess.run(["xdotool", "mousemove", str(x), str(y)], timeout=30)
                    moved = time.monotonic()
                    answered = wait_for(lambda: read_text(cursor) != before and time.monotonic(), 60, step=0.001)
                    if not answered:
                        longest = None
                        break
                    longest = max(longest, answered - moved)
                    if os.environ.get("BENCH_VERBOSE"):
                        print("move %d: %.1f ms, cursor %s" % (i, (answered - moved) * 1000, (read_json(cursor) or {}).get("want")),
                              file=sys.stderr)
        program.terminate()
        _, code, usage = os.wait4(program.pid, 0)
        peer, _, _ = timed(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", doc, os.path.join(scratch, "page")], 1)
        if longest is not None:
            measure.add(longest, usage.ru_maxrss, longest / peer)
    print(measure.line("pointer's longest move, " + os.path.basename(doc), "pdftoppm"))
shutil.rmtree(scratch, ignore_errors=True)
PY
