#!/bin/sh
# The counts over every page (signing spots, watermarks, redaction marks) that a menu's opening
# starts on a worker, over tracemonkey joined to each size, in the real program under a virtual X
# server: the File menu is opened once (the walk starts), then, until the program reports the
# counts summed (LUMO_PERF_STDOUT's "page counts summed" line), Page Down is pressed, a page is
# turned (the first four times) and the menu opened and closed again, as a user would meanwhile.
# The program's lock witness (VELO_LOCK_WAITS) records each wait of the window's thread for the
# document longer than BENCH_WAIT_MS (default 5) with the holders it waited behind. Not a test:
# it prints, per size,
#
#   page counts walk, <N> pages: median <T> ms, <ratio>x 14-page, peak <M> MB
#   window's longest wait during the walk, <N> pages: median <T> ms, <ratio>x a 16 ms frame, peak <M> MB
#
# then the holders met in waits over BENCH_WAIT_MS, each with the longest it held.
#
#   bench/counts-walk.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_SIZES (page counts; default "14 1408 20000"), BENCH_REPEAT (runs per size;
# default 1), BENCH_WAIT_MS.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
source="$here/../shared/corpus/pdfjs/tracemonkey.pdf"
if [ ! -f "$source" ]; then echo "no tracemonkey.pdf at $source" >&2; exit 1; fi
for tool in xvfb-run xdotool qpdf openbox; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$source" "$here" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, time

velomark, source, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import Measure, joined_book, own_peak_kib  # noqa: E402
import xdrive  # noqa: E402
from xdrive import read_json, read_text, xdotool  # noqa: E402

sizes = [int(s) for s in os.environ.get("BENCH_SIZES", "14 1408 20000").split()]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "1")))
wait_ms = float(os.environ.get("BENCH_WAIT_MS", "5"))
SUMMED = "page counts summed"
scratch = tempfile.mkdtemp(prefix="velo-bench-counts-")


def one_run(pdf, pages, run):
    """The walk's length (s), the window's longest recorded wait (ms), the peak KiB, the waits."""
    os.makedirs(run)
    os.chmod(run, 0o700)
    status, waits, errors_path = (os.path.join(run, n) for n in ("status.json", "waits.json", "stderr"))
    manager = xdrive.keyless_openbox(run)
    env = xdrive.environment(dict(VELO_STATUS_DUMP=status, VELO_NO_SINGLE_INSTANCE="1", LUMO_PERF_STDOUT="1",
                                  VELO_LOCK_WAITS=waits, VELO_LOCK_WAITS_MS="%g" % wait_ms,
                                  XDG_CONFIG_HOME=run + "/config", XDG_DATA_HOME=run + "/data", XDG_RUNTIME_DIR=run))
    errors = open(errors_path, "w")
    program, started = xdrive.open_at_page_one([velomark, pdf], env, errors, status, pages)
    walk, peak = None, 0
    if started:
        shown = set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())

        def popups():
            return set(xdotool("search", "--onlyvisible", "--pid", program.pid).split()) - shown

        def menu_once():
            xdotool("key", "--clearmodifiers", "alt+f")
            xdrive.wait_for(popups, 30, step=0.005)
            xdotool("key", "--clearmodifiers", "Escape")
            xdrive.wait_for(lambda: not popups(), 20, step=0.005)

        def summed():
            return SUMMED in read_text(errors_path)

        began = time.monotonic()
        menu_once()
        turns = 0
        while not summed() and time.monotonic() - began < 600:
            for _ in range(3):
                xdotool("key", "Next")
                xdrive.wait_for(summed, 0.15, step=0.01)
            if turns < 4:
                before = (read_json(status) or {}).get("pageSize")
                xdotool("key", "--clearmodifiers", "ctrl+alt+Right")
                xdrive.wait_for(lambda: (read_json(status) or {}).get("pageSize") != before, 20, step=0.01)
                turns += 1
            menu_once()
        if xdrive.wait_for(summed, 600, step=0.05):
            # The program's own figure: from the walk's start to its sums.
            line = [l for l in read_text(errors_path).splitlines() if SUMMED in l][0]
            walk = float(line.split("ms")[0].split()[-1]) / 1000.0
        peak = own_peak_kib(program.pid) or 0
    xdrive.stop(program, 20)
    xdrive.stop(manager, 5)
    errors.close()
    recorded = (read_json(waits) or {}).get("waits", [])
    longest = max([w.get("ms", 0) for w in recorded] or [0])
    return walk, longest, peak, recorded


walks, waits_of, holders = {}, {}, {}
for pages in sizes:
    pdf = source if pages == 14 else joined_book(source, pages, os.path.join(scratch, "book-%d.pdf" % pages))
    walks[pages], waits_of[pages] = Measure(), Measure()
    for k in range(repeat):
        walk, longest, peak, recorded = one_run(pdf, pages, os.path.join(scratch, "run-%d-%d" % (pages, k)))
        if walk is None:
            print("  %d pages: the counts were not summed in time" % pages)
            continue
        walks[pages].add(walk, peak)
        waits_of[pages].add(longest / 1000.0, peak, longest / 16.0)
        for w in recorded:
            for h in w.get("holders") or [w]:
                name = "%s (%d pages)" % (h.get("holder") or "?", pages)
                holders[name] = max(holders.get(name, 0), h.get("held_ms") or 0)
base = walks.get(14)
for pages in sizes:
    m = walks[pages]
    if base and base.times and m.times:
        import statistics
        m.ratios = [statistics.median(m.times) / statistics.median(base.times)]
    print(m.line("page counts walk, %d pages" % pages, "14-page"))
    print(waits_of[pages].line("window's longest wait during the walk, %d pages" % pages, "a 16 ms frame"))
for name, held in sorted(holders.items(), key=lambda kv: -kv[1]):
    print("  held by %s: longest %.1f ms" % (name, held))
shutil.rmtree(scratch, ignore_errors=True)
PY
