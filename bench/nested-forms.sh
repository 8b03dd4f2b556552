#!/bin/sh
# A file of many nested forms (tests/document/make_nested_forms.py: FORMS form XObjects on each of
# three pages, each form listing in its resources the forms before it), in the window and in the
# fonts report. Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/nested-forms.sh [VELOMARK] [VELOTOOL]   (defaults: build/app/main/velomark, build/tools/velotool/velotool)
#
# Environment: BENCH_REPEAT (runs per measure; default 3), BENCH_FORMS (forms per page; default 540),
# BENCH_VERBOSE (set: each press's time on standard error).
#
# Measures:
# - "fonts report": the "ms" of a `fonts_json` step of `velotool host --no-owner` (the whole report
#   read at once), beside Debian's pdffonts listing the same file's fonts (the whole process);
# - "window's longest wait": velomark under a virtual X server, from its first frame on (the status
#   bar's dump shows page 1): Page Down and Page Up pressed ten times in turn, each once the one
#   before was answered; the measure is the longest time from a press (the end of xdotool) to the
#   status bar's dump showing the page it turned to, while the fonts report reads the forms beside
#   the window. Its peer is pdftoppm drawing one page of the file at 96 dpi (the whole process): the
#   least a viewer does to show a page.
# The peak is the largest resident set of the process (wait4).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
velotool=${2:-"$here/build/tools/velotool/velotool"}
for tool in xvfb-run xdotool pdffonts pdftoppm; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$velotool" "$here" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time

velomark, velotool, root = sys.argv[1], sys.argv[2], sys.argv[3]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
forms = os.environ.get("BENCH_FORMS", "540")
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import Measure, timed  # noqa: E402
from xdrive import read_json, wait_for  # noqa: E402

scratch = tempfile.mkdtemp(prefix="velo-bench-nested-")
doc = os.path.join(scratch, "nested.pdf")
subprocess.run(["/usr/bin/python3", os.path.join(root, "tests", "document", "make_nested_forms.py"), doc, forms, "3"],
               check=True)
script = os.path.join(scratch, "fonts.json")
with open(script, "w") as f:
    json.dump({"steps": [{"call": "fonts_json"}]}, f)

report = Measure()
for _ in range(repeat):
    p = subprocess.run(["/usr/bin/time", "-f", "%M", velotool, "host", doc, script, "--no-owner"], capture_output=True)
    ms = json.loads(p.stdout)["steps"][0]["ms"]
    peer, _, _ = timed(["pdffonts", doc], 1)
    report.add(ms / 1000.0, int(p.stderr.split()[-1]), (ms / 1000.0) / peer)
print(report.line("fonts report", "pdffonts"))


def wait_page(path, page, seconds):
    """When the dump first shows the page, or None."""
    shown = wait_for(lambda: (read_json(path) or {}).get("page") == page and time.monotonic(), seconds, step=0.002)
    return shown or None


window = Measure()
for run in range(repeat):
    status = os.path.join(scratch, "status-%d.json" % run)
    env = dict(os.environ, VELO_OPEN_DOC=doc, VELO_ZOOM="100", VELO_STATUS_DUMP=status, VELO_NO_SINGLE_INSTANCE="1",
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"))
    program = subprocess.Popen([velomark], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    longest = None
    if wait_page(status, 1, 60):
        ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
                             capture_output=True, text=True, timeout=30).stdout.split()
        if ids:
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=30)
            longest = 0.0
            for i in range(10):
                key, page = ("Next", 2) if i % 2 == 0 else ("Prior", 1)
                subprocess.run(["xdotool", "key", key], timeout=30)
                pressed = time.monotonic()
                answered = wait_page(status, page, 120)
                if answered is None:
                    longest = None
                    break
                longest = max(longest, answered - pressed)
                if os.environ.get("BENCH_VERBOSE"):
                    print("press %d: %.1f ms" % (i, (answered - pressed) * 1000), file=sys.stderr)
    program.terminate()
    _, code, usage = os.wait4(program.pid, 0)
    peer, _, _ = timed(["pdftoppm", "-r", "96", "-f", "2", "-l", "2", "-png", doc, os.path.join(scratch, "page")], 1)
    if longest is not None:
        window.add(longest, usage.ru_maxrss, longest / peer)
print(window.line("window's longest wait", "pdftoppm"))
shutil.rmtree(scratch, ignore_errors=True)
PY
