#!/bin/sh
# The window: from start to the first painted page under a virtual X server, velomark beside
# Debian's mupdf in the same run, on three kinds of file: the corpus's tracemonkey paper, a book of
# 300 pages or more joined from the pdfjs corpus (`qpdf --empty --pages`, its files in name order)
# and a scanned file (the corpus's scanned form, issue7229.pdf, as a 200 dpi bilevel scan: one
# page-sized picture and no text). Not a test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/window.sh [VELOMARK]        (default: build/app/main/velomark)
#
# With the first file, a bare Qt Widgets window that only draws text (bench/bare_window.cpp, built
# here) is timed the same way beside the same mupdf runs: the toolkit's floor, as its own line.
#
# Environment: BENCH_FILE (one PDF instead of the three), BENCH_REPEAT (runs per program and
# file; default 5), BENCH_BOOK (a book joined before, instead of joining one), BENCH_GRAB
# (socket: read the screen through the X socket, as the bench did before).
#
# Both programs are polled the same way: the X screen is read every 5 ms until it shows the page,
# that is dark strokes and at least four fifths of the pure white that the program's screen holds
# once it has settled (a first run of each program on each file, left 4 s, tells), and the same in
# two reads in a row; the time from the start of the process to the first of those two reads (when
# it was asked for) is the measure. The runs of the two programs alternate, so a busy machine
# slows both alike; the ratio is the median of ours over the median of mupdf's. The peak is the
# process's own largest resident set up to that read (VmHWM, read before it is ended: wait4's
# would count the poller's own peak, about 33 MB, which a process started by vfork is charged).
# Each is also measured as the processor time the process's main thread (the window's) had run
# when that grab was read, a line of its own: our page is drawn on another thread, mupdf draws
# on its only one.
#
# The screen is read over shared memory (MIT-SHM): the server copies its 6.4 MB into a segment
# shared with the poller, which compares each read with the last in place and copies a read out
# only to test whether it shows the page. Read through the X socket instead (GetImage, the
# pixels sent in pieces to the poller, 4-5 ms of both sides' processor a read), the poller and
# Xvfb took about a third of the two cores the programs were measured on (a sixth over shared
# memory), and more from ours, which starts several threads, than from mupdf. The reader used is
# printed on stderr; the socket is also the fallback when the server offers no shared memory.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
corpus="$here/../shared/corpus/pdfjs"
if [ -z "${BENCH_FILE:-}" ] && [ ! -d "$corpus" ]; then echo "no corpus at $corpus" >&2; exit 1; fi
if [ -n "${BENCH_FILE:-}" ] && [ ! -f "$BENCH_FILE" ]; then echo "no PDF at $BENCH_FILE" >&2; exit 1; fi
for tool in xvfb-run mupdf qpdf pdftoppm; do
  command -v $tool > /dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
# A desktop session has its session bus: the programs run inside one of their own.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 - "$velomark" "$corpus" "$here" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, tempfile, zlib

velomark, corpus, root = sys.argv[1], sys.argv[2], sys.argv[3]
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tools"))
from benchlib import BenchScreen, Measure, first_painted_page, join_book, qpdf_page_count, settled_white, shows_white  # noqa: E402

screen = BenchScreen(1600, 1000)
print("the screen read over %s" % screen.how, file=sys.stderr)
scratch = tempfile.mkdtemp(prefix="velo-bench-window-")


def fresh_env():
    """Empty settings, data and runtime folders: no start is a hand-over to another, and no window
    comes back where a previous one was left."""
    run = tempfile.mkdtemp(dir=scratch)
    os.chmod(run, 0o700)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": run + "/config", "XDG_DATA_HOME": run + "/data", "XDG_RUNTIME_DIR": run,
                "XDG_DOCUMENTS_DIR": run + "/Documents"})
    return env


def scanned_file():
    """Page 1 of the corpus's scanned form as a bilevel scan: pdftoppm's 200 dpi black-and-white
    bitmap as the page's one picture (rows of bits, as in a PBM file)."""
    base = os.path.join(scratch, "scan")
    subprocess.run(["pdftoppm", "-mono", "-r", "200", "-f", "1", "-l", "1", "-singlefile",
                    os.path.join(corpus, "issue7229.pdf"), base], check=True)
    data = open(base + ".pbm", "rb").read()
    fields, at = [], 0
    while len(fields) < 3:  # P4, width, height; comments start with '#'
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height, bits = int(fields[1]), int(fields[2]), zlib.compress(data[at + 1:], 6)
    pw, ph = width * 72.0 / 200, height * 72.0 / 200
    content = b"q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q" % (pw, ph)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /XObject << /Im0 5 0 R >> >>"
               b" /Contents 4 0 R >>" % (pw, ph),
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
               b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1"
               b" /Decode [1 0] /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream" % (width, height, len(bits), bits)]
    out, offsets = b"%PDF-1.7\n", []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    path = os.path.join(scratch, "scan.pdf")
    open(path, "wb").write(out)
    return path


if os.environ.get("BENCH_FILE"):
    files = [(os.path.basename(os.environ["BENCH_FILE"]), os.environ["BENCH_FILE"])]
else:
    book = join_book(corpus, scratch)
    files = [("tracemonkey_annotation_on_page_8.pdf", os.path.join(corpus, "tracemonkey_annotation_on_page_8.pdf")),
             ("book of %d pages" % qpdf_page_count(book), book),
             ("scanned, issue7229.pdf at 200 dpi", scanned_file())]

# The toolkit's floor: a bare Qt Widgets window that only draws text (bench/bare_window.cpp),
# timed with the first file's runs, against the same mupdf runs.
bare = os.path.join(scratch, "bare_window")
qt = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], capture_output=True, text=True).stdout.split()
if subprocess.run(["c++", "-O2", "-fPIC", os.path.join(root, "bench", "bare_window.cpp"), "-o", bare] + qt).returncode != 0:
    bare = None

for index, (name, pdf) in enumerate(files):
    ours, peer, floor = Measure(), Measure(), Measure()
    cpu = {id(m): Measure() for m in (ours, peer, floor)}
    programs = [(["mupdf", pdf], peer), ([velomark, pdf], ours)]
    if index == 0 and bare:
        programs.append(([bare], floor))
    tests = [shows_white(settled_white(cmd, fresh_env(), screen.grab)) for cmd, _ in programs]
    for _ in range(repeat):
        for (cmd, m), shows in zip(programs, tests):
            spent = []
            t, kib = first_painted_page(cmd, fresh_env(), screen, shows=shows, processor=spent)
            if t is not None:
                m.add(t / 1000, kib)
                if spent:
                    cpu[id(m)].add(spent[0] / 1000, kib)
    cpu_ours, cpu_peer, cpu_floor = (cpu[id(m)] for m in (ours, peer, floor))
    for m, p in ((ours, peer), (floor, peer), (cpu_ours, cpu_peer), (cpu_floor, cpu_peer)):
        if m.times and p.times:
            m.ratios = [statistics.median(m.times) / statistics.median(p.times)]
    print(ours.line("window first page (%s)" % name, "mupdf"))
    print(peer.line("mupdf first page (%s)" % name, "mupdf"))
    if floor.times:
        print(floor.line("bare Qt Widgets window, the toolkit's floor (beside mupdf on %s)" % name, "mupdf"))
    # The main thread's processor time up to that grab: much steadier than the wall time between
    # runs, and the window's thread is the longer way to our first frame.
    print(cpu_ours.line("window first page, the window thread's processor (%s)" % name, "mupdf"))
    print(cpu_peer.line("mupdf first page, its thread's processor (%s)" % name, "mupdf"))
    if cpu_floor.times:
        print(cpu_floor.line("bare Qt Widgets window, its thread's processor (beside mupdf on %s)" % name, "mupdf"))
shutil.rmtree(scratch, ignore_errors=True)
PY
