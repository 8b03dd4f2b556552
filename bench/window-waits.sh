#!/bin/sh
# How long the window's thread waits for a document that background work holds, over real files:
# each file of the corpus is opened in the window under a virtual X server (the pages pane shown,
# as it starts), at 100 %, and Page Down is pressed until the status bar shows page BENCH_PAGES + 1
# (or the last but one), each press once the last has turned the page or a second has passed. The
# program's lock witness (VELO_LOCK_WAITS) records every wait of the window's thread longer than a
# frame (16 ms) with the holders it waited behind. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/window-waits.sh [VELOMARK] [VELOTOOL]
#                         (defaults: build/app/main/velomark, build/tools/velotool/velotool)
#
# The measure is the longest recorded wait of each file that had one; its peer is the frame those
# waits must fit in. Then one line per such file, with the holder it waited longest behind, and a
# count of the files with no wait over a frame. A file whose page 1 is not shown within 60 s, or
# whose pages do not turn that far in three presses a page, is named; files that do not open, or
# only with a password, are left out.
#
# Environment: BENCH_CORPUS (a folder of PDFs; default the pdfjs corpus), BENCH_LIMIT (the first
# N files in name order; default all), BENCH_PAGES (presses per file; default 6), BENCH_FRAME_MS
# (the wait recorded from; default 16).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
velotool=${2:-"$here/build/tools/velotool/velotool"}
corpus=${BENCH_CORPUS:-"$here/../shared/corpus/pdfjs"}
if [ ! -d "$corpus" ]; then echo "no corpus at $corpus" >&2; exit 1; fi
for tool in xvfb-run xdotool; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$velotool" "$corpus" "$here" <<'PY'
import glob, json, os, shutil, subprocess, sys, tempfile

velomark, velotool, corpus, root = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
limit = int(os.environ.get("BENCH_LIMIT", "0"))
presses = max(1, int(os.environ.get("BENCH_PAGES", "6")))
frame_ms = float(os.environ.get("BENCH_FRAME_MS", "16"))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import Measure  # noqa: E402
from xdrive import read_json, wait_for  # noqa: E402

scratch = tempfile.mkdtemp(prefix="velo-bench-waits-")
files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if limit:
    files = files[:limit]


def wait_page(path, page, seconds):
    return wait_for(lambda: (read_json(path) or {}).get("page") == page, seconds, step=0.002)


def opens(pdf):
    """Whether the document opens without a password (velotool's info)."""
    try:
        r = subprocess.run([velotool, "info", pdf], capture_output=True, timeout=120)
        info = json.loads(r.stdout)
    except (subprocess.TimeoutExpired, ValueError):
        return False
    return bool(info.get("ok")) and not info.get("needs_password")


longest, quiet, stuck, named, closed = Measure(), 0, [], [], 0
for n, pdf in enumerate(files):
    if not opens(pdf):
        closed += 1
        continue
    run = os.path.join(scratch, "run-%d" % n)
    os.makedirs(run)
    os.chmod(run, 0o700)
    status, waits = os.path.join(run, "status.json"), os.path.join(run, "waits.json")
    env = dict(os.environ, VELO_OPEN_DOC=pdf, VELO_ZOOM="100", VELO_STATUS_DUMP=status, VELO_NO_SINGLE_INSTANCE="1",
               VELO_LOCK_WAITS=waits, VELO_LOCK_WAITS_MS="%g" % frame_ms,
               XDG_CONFIG_HOME=run + "/config", XDG_DATA_HOME=run + "/data", XDG_RUNTIME_DIR=run)
    program = subprocess.Popen([velomark], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    turned = wait_page(status, 1, 60)
    if turned:
        ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
                             capture_output=True, text=True, timeout=30).stdout.split()
        if ids:
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=30)
        # The window's own count: a repaired page tree may hold fewer pages than another reader finds.
        pages = int((read_json(status) or {}).get("pages", 1))
        # A press scrolls by a screen, less than a page at 100 %: some presses leave the page as it
        # was, so each is answered once the page has moved on or a second has passed.
        # The last page may never be the status bar's page: the view cannot scroll past the end.
        page, last = 1, min(pages - 1, presses + 1)
        for _ in range(3 * presses):
            if page >= last:
                break
            subprocess.run(["xdotool", "key", "Next"], timeout=30)
            wait_for(lambda: int((read_json(status) or {}).get("page", 0)) > page, 1, step=0.002)
            page = int((read_json(status) or {}).get("page", page))
        turned = page >= last
    program.terminate()
    _, _, usage = os.wait4(program.pid, 0)
    name = os.path.basename(pdf)
    if not turned:
        stuck.append(name)
    recorded = (read_json(waits) or {}).get("waits", [])
    if not recorded:
        quiet += 1
        continue
    worst = max(recorded, key=lambda w: w.get("ms", 0))
    longest.add(worst["ms"] / 1000.0, usage.ru_maxrss, worst["ms"] / frame_ms)
    holder = max(worst.get("holders") or [worst], key=lambda h: h.get("held_ms") or 0)
    named.append("  %s: %.1f ms, waited for by %s, behind %s (%s, held %.1f ms, processor %s ms), %d waits over a frame" % (
        name, worst["ms"], worst.get("waiter") or "?", holder.get("holder") or "?",
        "bounded" if holder.get("bounded") else "unbounded", holder.get("held_ms") or 0,
        "%.1f" % holder["cpu_ms"] if holder.get("cpu_ms") is not None else "-", len(recorded)))
print(longest.line("window's longest wait for a held document, %d of %d files" % (len(longest.times), len(files)),
                   "a %g ms frame" % frame_ms))
for line in named:
    print(line)
print("files with no wait over a frame: %d of %d (%d that do not open, or only with a password, left out)" % (
    quiet, len(files), closed))
for name in stuck:
    print("  pages did not turn in time: %s" % name)
shutil.rmtree(scratch, ignore_errors=True)
PY
