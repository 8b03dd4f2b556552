#!/bin/sh
# The window thread's longest scene work while pages are drawn from the editable scene. Not a
# test: it prints one line per file,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/scene-draw.sh [VELOMARK]   (default: build/app/main/velomark)
#
# Environment: BENCH_REPEAT (runs per file; default 3), BENCH_FORMS (forms a page of the nested
# file; default 540), BENCH_ZOOM (the window's zoom in percent; default 100).
#
# velomark under a virtual X server, at BENCH_ZOOM, with a click of the object tool at (100, 100) on the
# first page at its start (which builds the scene); from its first frame on, Next Page (Shift+Page Down) pressed three times, each once the one
# before was answered (the status bar's dump). The measure is the longest window-thread scope of
# the performance trace that draws from the scene: "record page picture" (a page recorded on the
# window's thread), "snapshot page scene" (a slice of the copy a page is drawn from elsewhere),
# "replay page picture" (a recorded page drawn into the frame) and "composite page raster" (the
# page's raster drawn from its picture elsewhere, put into the frame);
# a run ends once the first page's picture is made and the presses are answered.
# A second line per file gives the longest canvas frame ("frame: canvas") after the first page
# picture drawn from the scene. Files: ../shared/corpus/pdfjs/bug1978317.pdf and a page of nested forms
# (tests/document/make_nested_forms.py). Peer: pdftoppm drawing the first page at 96 dpi.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
for tool in xvfb-run xdotool pdftoppm; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$here" <<'PY'
import os, re, shutil, subprocess, sys, tempfile, time

velomark, root = sys.argv[1], sys.argv[2]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
forms = os.environ.get("BENCH_FORMS", "540")
zoom = os.environ.get("BENCH_ZOOM", "100")
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "common"))
from benchlib import Measure, timed  # noqa: E402
from xdrive import read_json, wait_for  # noqa: E402

scratch = tempfile.mkdtemp(prefix="velo-bench-scene-")
nested = os.path.join(scratch, "nested.pdf")
subprocess.run(["/usr/bin/python3", os.path.join(root, "tests", "document", "make_nested_forms.py"), nested, forms, "3"],
               check=True)
files = [("bug1978317.pdf", os.path.join(root, "..", "shared", "corpus", "pdfjs", "bug1978317.pdf")),
         ("%s nested forms" % forms, nested)]


def shown(status, page):
    """The dump shows the page (or the last, on a shorter file)."""
    d = read_json(status) or {}
    return d.get("page") == min(page, d.get("pages") or page)


def drawn(log, count=1):
    """Whether the log holds that many page pictures recorded from the scene."""
    with open(log, errors="replace") as f:
        text = f.read()
    return text.count("record page picture") + text.count("page picture drawn aside") >= count


canvas_frame = re.compile(r"^\[perf\]\s+([0-9.]+) ms\s+frame: canvas\b")
scope = re.compile(r"^\[perf\]\s+([0-9.]+) ms\s+(record page picture|snapshot page scene|replay page picture|composite page raster)\b")

for label, doc in files:
    m, frames = Measure(), Measure()
    for run in range(repeat):
        status = os.path.join(scratch, "status-%d.json" % run)
        log = os.path.join(scratch, "log-%d.txt" % run)
        env = dict(os.environ, VELO_OPEN_DOC=doc, VELO_ZOOM=zoom, VELO_STATUS_DUMP=status, VELO_NO_SINGLE_INSTANCE="1",
                   VELO_TOOL_GESTURE="tool_pdf_object;100,100;100,100", LUMO_PERF_STDOUT="1",
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"))
        with open(log, "w") as err:
            program = subprocess.Popen([velomark], env=env, stdout=subprocess.DEVNULL, stderr=err)
            done = wait_for(lambda: (read_json(status) or {}).get("page") == 1, 120, step=0.01)
            # The scene's first page picture made, on the window's thread or beside it.
            done = done and wait_for(lambda: drawn(log), 300, step=0.05)
            if done:
                ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
                                     capture_output=True, text=True, timeout=60).stdout.split()
                if ids:
                    subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=30)
                    for page in (2, 3, 4):
                        # Next Page: at a zoom where a screen holds less than a page, Page Down
                        # would only scroll.
                        subprocess.run(["xdotool", "key", "shift+Next"], timeout=30)
                        if not wait_for(lambda: shown(status, page), 120, step=0.01):
                            break
            program.terminate()
            _, code, usage = os.wait4(program.pid, 0)
        longest = frame = 0.0
        built = False
        with open(log, errors="replace") as f:
            for line in f:
                hit = scope.match(line)
                if hit:
                    longest = max(longest, float(hit.group(1)) / 1000.0)
                built = built or "page picture drawn aside" in line or "record page picture" in line
                hit = canvas_frame.match(line)
                if hit and built:
                    frame = max(frame, float(hit.group(1)) / 1000.0)
        peer, _, _ = timed(["pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", doc, os.path.join(scratch, "page")], 1)
        m.add(longest, usage.ru_maxrss, longest / peer if peer > 0 else None)
        frames.add(frame, usage.ru_maxrss, frame / peer if peer > 0 else None)
    at = "" if zoom == "100" else ", %s %%" % zoom
    print(m.line("window's longest scene draw, %s%s" % (label, at), "pdftoppm"))
    print(frames.line("window's longest frame once a page is drawn from the scene, %s%s" % (label, at), "pdftoppm"))
shutil.rmtree(scratch, ignore_errors=True)
PY
