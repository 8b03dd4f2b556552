#!/bin/sh
# The window's memory at the first page, file by file: velomark opens each PDF of the pdfjs corpus
# under a virtual X server and quits a while after its first layout (the page drawn); its peak
# resident set (wait4) is set beside the bound 2x `mutool draw` of that page at 96 dpi + 60 MB.
# Not a test: it prints one line per file over the bound,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
# (the time is the whole run, the ratio our peak over mutool's), then how many files are over it.
#
#   bench/window-memory.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Besides the corpus, three pages of large images made by bench/large_images.py: a 1,100 dpi
# bilevel G4 scan of a letter page, a 40000 x 512 JPEG and a page of sixteen 3000 x 2000 JPEGs.
#
# Environment: BENCH_FILES (PDFs instead of the corpus and those, separated by spaces), BENCH_QUIT_MS (how long
# the window stays after its first layout; default 2500), BENCH_JOBS (files measured at once;
# default 2), BENCH_ALL (1: a line for every file, not only those over the bound).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
corpus="$here/../shared/corpus/pdfjs"
if [ -z "${BENCH_FILES:-}" ] && [ ! -d "$corpus" ]; then echo "no corpus at $corpus" >&2; exit 1; fi
for tool in xvfb-run mutool; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$corpus" "$here" <<'PY'
import concurrent.futures, glob, os, shutil, subprocess, sys, tempfile, time

velomark, corpus, root = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "bench"))
from benchlib import pinned  # noqa: E402

quit_ms = os.environ.get("BENCH_QUIT_MS", "2500")
jobs = max(1, int(os.environ.get("BENCH_JOBS", "2")))
show_all = os.environ.get("BENCH_ALL", "") == "1"
scratch = tempfile.mkdtemp(prefix="velo-bench-window-memory-")
files = os.environ.get("BENCH_FILES", "").split()
if not files:
    # The corpus, and pages of large images it lacks (bench/large_images.py).
    made = subprocess.run([sys.executable, os.path.join(root, "bench", "large_images.py"), os.path.join(scratch, "large")],
                          check=True, capture_output=True, text=True).stdout.split()
    files = sorted(glob.glob(os.path.join(corpus, "*.pdf"))) + made


def peak_kib(cmd, env, limit):
    """Peak resident KiB and seconds of one run, ended after `limit` seconds at the latest."""
    import subprocess
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(["timeout", "-s", "KILL", str(limit)] + pinned(cmd), stdout=null, stderr=null, env=env)
        _, _, usage = os.wait4(p.pid, 0)
        p.returncode = 0
    return usage.ru_maxrss, time.perf_counter() - start


def measure(pdf):
    # Empty settings, data and runtime folders: no start is a hand-over to another window.
    run = tempfile.mkdtemp(dir=scratch)
    os.chmod(run, 0o700)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": run + "/config", "XDG_DATA_HOME": run + "/data", "XDG_RUNTIME_DIR": run,
                "XDG_DOCUMENTS_DIR": run + "/Documents", "VELO_QUIT_AFTER_MS": quit_ms})
    ours, seconds = peak_kib([velomark, pdf], env, 120)
    peer, _ = peak_kib(["mutool", "draw", "-q", "-r", "96", "-o", os.path.join(run, "page.png"), pdf, "1"],
                       dict(os.environ), 120)
    shutil.rmtree(run, ignore_errors=True)
    return pdf, ours, peer, seconds


over = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for pdf, ours, peer, seconds in pool.map(measure, files):
        bound = 2 * peer + 60 * 1024
        if ours > bound:
            over += 1
        if ours > bound or show_all:
            print("window memory at the first page (%s, bound %.1f MB): median %.1f ms, %.2fx mutool, peak %.1f MB"
                  % (os.path.basename(pdf), bound / 1024.0, seconds * 1000, ours / max(peer, 1), ours / 1024.0),
                  flush=True)
print("files over 2x mutool + 60 MB: %d of %d" % (over, len(files)))
shutil.rmtree(scratch, ignore_errors=True)
PY
