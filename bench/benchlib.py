"""What the bench scripts share: timing a command as a whole process and printing a measure as

    <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
"""
import os
import shutil
import statistics
import subprocess
import time


def pinned(cmd):
    """The command pinned to the processors BENCH_CPUS names (taskset's list, for example "3" or
    "2,3"), so that alternated runs of two tools share the same cores on a busy machine."""
    cpus = os.environ.get("BENCH_CPUS", "")
    if cpus and shutil.which("taskset"):
        return ["taskset", "-c", cpus] + list(cmd)
    return list(cmd)


def run_once(cmd, cpu=None):
    """Seconds, peak resident KiB and success of one command (wait4 gives the child's peak). With
    `cpu` (a list), the command's processor seconds, user and system, are appended to it."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(pinned(cmd), stdout=null, stderr=subprocess.DEVNULL)
        try:
            _, status, usage = os.wait4(p.pid, 0)
        finally:
            p.returncode = 0
    elapsed = time.perf_counter() - start
    if cpu is not None:
        cpu.append(usage.ru_utime + usage.ru_stime)
    return elapsed, usage.ru_maxrss, os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def timed(cmd, repeat):
    """Fastest of `repeat` runs, the largest peak among them, success of all."""
    best, peak, ok = None, 0, True
    for _ in range(repeat):
        t, rss, good = run_once(cmd)
        best = t if best is None else min(best, t)
        peak = max(peak, rss)
        ok = ok and good
    return best, peak, ok


class Measure:
    def __init__(self):
        self.times, self.ratios, self.peak = [], [], 0

    def add(self, t, peak, ratio=None):
        self.times.append(t)
        self.peak = max(self.peak, peak)
        if ratio is not None:
            self.ratios.append(ratio)

    def line(self, name, peer):
        if not self.times:
            return "%s: no runs" % name
        ratio = statistics.median(self.ratios) if self.ratios else 1.0
        return "%s: median %.1f ms, %.2fx %s, peak %.1f MB" % (
            name, statistics.median(self.times) * 1000, ratio, peer, self.peak / 1024.0)


def write_one_page_pdf(path, content, resources=b"<< >>", objects=()):
    """A 612 x 792 one-page PDF of the content bytes and the resource dictionary bytes; further
    objects (bytes) are numbered from 5, for the resources to refer to."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + b" /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"] + list(objects)
    out, offsets = b"%PDF-1.7\n", []
    for n, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def cpu_run(cmd, limit=300):
    """Processor seconds (user and system, children included) and success of one command."""
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(["timeout", str(limit)] + cmd, stdout=null, stderr=subprocess.DEVNULL)
        try:
            _, status, usage = os.wait4(p.pid, 0)
        finally:
            p.returncode = 0
    return usage.ru_utime + usage.ru_stime, os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def assemble_book(corpus, velotool, scratch, dpi="150", page_cpu_limit=1.0):
    """Joins the PDFs of `corpus` into one book with `qpdf --empty --pages`, in name order: every
    file that qpdf takes pages from and that velotool and mutool both draw at `dpi` without
    error, leaving out stress cases, files on which either tool spends more than
    `page_cpu_limit` processor seconds a page. Returns the book's path, its page count, the
    number of files in it and the names left out as stress cases. BENCH_BOOK names a book joined
    before (its file count and stress cases then read 0 and "as given")."""
    import glob
    given = os.environ.get("BENCH_BOOK", "")
    if given:
        n = subprocess.run(["qpdf", "--show-npages", given], capture_output=True, text=True)
        return given, int(n.stdout.split()[0]), 0, ["as given"]
    one = os.path.join(scratch, "one.pdf")
    kept, stress, pages = [], [], 0
    for f in sorted(glob.glob(os.path.join(corpus, "*.pdf"))):
        p = subprocess.run(["qpdf", "--empty", "--pages", f, "--", one], capture_output=True)
        if p.returncode not in (0, 3):
            continue
        n = subprocess.run(["qpdf", "--show-npages", one], capture_output=True, text=True)
        try:
            count = int(n.stdout.split()[0])
        except (ValueError, IndexError):
            continue
        if count < 1:
            continue
        ours, ours_ok = cpu_run([velotool, "render", f, "--all", "--dpi", dpi])
        peer, peer_ok = cpu_run(["mutool", "draw", "-q", "-r", dpi, f])
        if not (ours_ok and peer_ok):
            continue
        if max(ours, peer) > page_cpu_limit * count:
            stress.append(os.path.basename(f))
            continue
        kept.append(f)
        pages += count
    os.remove(one)
    book = os.path.join(scratch, "book.pdf")
    subprocess.run(["qpdf", "--empty", "--pages"] + kept + ["--", book], check=False, stderr=subprocess.DEVNULL)
    return book, pages, len(kept), stress


def joined_book(source, pages, out, last=None):
    """`source` (14 pages, as tracemonkey) repeated by `qpdf --empty --pages` to `pages` pages, the
    last of them the one page of `last` when given; returns `out`."""
    per = int(subprocess.run(["qpdf", "--show-npages", source], capture_output=True, text=True, check=True).stdout)
    copies, rest = divmod(pages - (1 if last else 0), per)
    args = []
    for _ in range(copies):
        args += [source, "1-z"]
    if rest:
        args += [source, "1-%d" % rest]
    if last:
        args += [last]
    subprocess.run(["qpdf", "--empty", "--pages"] + args + ["--", out], check=False, stderr=subprocess.DEVNULL)
    return out


def qpdf_page_count(path):
    """The page count qpdf reports, 0 when it reports none."""
    r = subprocess.run(["qpdf", "--show-npages", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        return int(r.stdout.split()[0]) if r.returncode in (0, 3) else 0
    except (ValueError, IndexError):
        return 0


def join_book(corpus, scratch, least=300):
    """The corpus's files in name order, joined with `qpdf --empty --pages` until the book has
    `least` pages or more; only files whose pages qpdf can take (not looped page trees, for one).
    BENCH_BOOK names a book joined before."""
    import glob
    given = os.environ.get("BENCH_BOOK", "")
    if given:
        return given
    chosen, pages = [], 0
    one = os.path.join(scratch, "one.pdf")
    for f in sorted(glob.glob(os.path.join(corpus, "*.pdf"))):
        r = subprocess.run(["qpdf", "--empty", "--pages", f, "--", one], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        n = qpdf_page_count(one) if r.returncode in (0, 3) else 0
        if n < 1:
            continue
        chosen.append(f)
        pages += n
        if pages >= least:
            break
    book = os.path.join(scratch, "book.pdf")
    subprocess.run(["qpdf", "--empty", "--warning-exit-0", "--pages"] + chosen + ["--", book],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return book


def alternated(commands, runs=3, cpu=None, after=None):
    """Runs each (name, command) in turn, `runs` rounds; per name the median seconds, the peak
    KiB over its runs and whether every run succeeded. With `cpu` (a dict), cpu[name] becomes the
    median processor seconds (user and system) of that command's runs; `after` (name), when
    given, is called after each run (to remove what it wrote)."""
    times = {name: [] for name, _ in commands}
    cpus = {name: [] for name, _ in commands}
    peaks = {name: 0 for name, _ in commands}
    ok = {name: True for name, _ in commands}
    for _ in range(runs):
        for name, cmd in commands:
            t, rss, good = run_once(cmd, cpus[name])
            if after:
                after(name)
            times[name].append(t)
            peaks[name] = max(peaks[name], rss)
            ok[name] = ok[name] and good
    if cpu is not None:
        for name, _ in commands:
            cpu[name] = statistics.median(cpus[name])
    return {name: (statistics.median(times[name]), peaks[name], ok[name]) for name, _ in commands}


_LIGHT = bytes(range(80, 256))


def settled_white(cmd, env, grab, wait=4.0):
    """The pure white pixels of the screen once `cmd` has shown its window for `wait` seconds: what
    a grab that shows the page holds, for pages and windows of any size."""
    import signal
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(wait)
    white = grab()[1::4].count(255)
    p.send_signal(signal.SIGTERM)
    p.wait()
    return white


def _green(data):
    """The green byte of every pixel of a grab, as bytes: a view of shared memory is copied first,
    since a strided slice of a memoryview is copied a byte at a time, ten times slower."""
    return (data if isinstance(data, bytes) else bytes(data))[1::4]


def _dark(green):
    """How many of the bytes are below 80: what is left once the others are deleted, quicker
    than marking them and counting the marks."""
    return len(green.translate(None, _LIGHT))


def shows_white(white):
    """A test of grabs: at least four fifths of `white` pure white pixels, with dark strokes."""
    def shows(data):
        green = _green(data)
        return green.count(255) >= white * 4 // 5 and _dark(green) > len(green) // 2000
    return shows


def shows_a_page(data):
    """Whether an X screen grab (BGRA) shows a page: a fifth of it pure white, with dark strokes."""
    green = _green(data)
    return green.count(255) > len(green) // 5 and _dark(green) > len(green) // 2000


def processor_ms(pid):
    """Processor milliseconds the main thread of process `pid` has run so far (the scheduler's
    nanosecond count, not the 10 ms ticks). Only the main thread: the time of threads that have
    ended is kept by the kernel in ticks alone."""
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            return int(f.read().split()[0]) / 1e6
    except (OSError, ValueError, IndexError):
        return None


def own_peak_kib(pid):
    """The process's own peak resident KiB since it started its program (VmHWM), None when it
    cannot be read. wait4's peak of a process started by vfork also counts its parent's."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


def own_memory_kib(pid):
    """The process's resident KiB now (VmRSS) and the anonymous part of it (RssAnon: the heap and
    the other private maps, freed blocks the allocator keeps included), or None when they cannot
    be read."""
    got = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("VmRSS:", "RssAnon:")):
                    got[line.split(":")[0]] = int(line.split()[1])
    except (OSError, ValueError, IndexError):
        return None
    if "VmRSS" not in got:
        return None
    return got["VmRSS"], got.get("RssAnon", 0)


def first_painted_page(cmd, env, screen, limit=60, shows=shows_a_page, processor=None):
    """Milliseconds from starting `cmd` to the first of two alike reads of `screen` (a
    `BenchScreen`) that show a page (None when none came within `limit` seconds), and the
    process's own peak resident KiB up to then (`own_peak_kib`, or wait4's once it is ended). `shows` tells a read that shows the page. With
    a list as `processor`, the processor milliseconds of the process's main thread read right
    after that read are appended to it: less noisy than the wall time on a busy machine."""
    import signal
    watch = screen.watch()
    start = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A read is timed when it is asked for; a screen alike to the last one is not tested again,
    # so the reads come as often as they allow.
    shown, previous_at, previous_shows, previous_cpu = None, 0.0, False, None
    while time.perf_counter() < start + limit:
        at = time.perf_counter()
        data = watch.read()
        if watch.same:
            if previous_shows:
                shown = (previous_at - start) * 1000
                if processor is not None and previous_cpu is not None:
                    processor.append(previous_cpu)
                break
        else:
            previous_at, previous_shows = at, shows(data)
            previous_cpu = processor_ms(p.pid) if processor is not None and previous_shows else None
        time.sleep(0.005)
    # Read before the end: the kernel folds the parent's peak into what wait4 gives.
    peak = own_peak_kib(p.pid)
    p.send_signal(signal.SIGTERM)
    try:
        _, _, usage = os.wait4(p.pid, 0)
    finally:
        p.returncode = 0
    return shown, peak if peak is not None else usage.ru_maxrss


class BenchScreen:
    """The X screen as the benches poll it, from the top left corner: read over shared memory
    (MIT-SHM), so that the poller and the X server take little of the processors the programs
    are measured on, or through the X socket with BENCH_GRAB=socket (the older benches' reads,
    for comparison), and through the socket too when the server offers no shared memory. Both
    give the same pixels."""

    def __init__(self, width=1600, height=1000):
        from xscreen import Screen
        self._screen = Screen(shared=os.environ.get("BENCH_GRAB", "shared") != "socket")
        self._rect = (0, 0, width, height)
        self.how = "shared memory (MIT-SHM)" if self._screen.shared else "the X socket (GetImage)"

    def grab(self):
        """The pixels as bytes (B, G, R, unused), rows top to bottom."""
        return self._screen.grab(*self._rect)

    def watch(self):
        """A reader that tells each read alike to the one before or not (xscreen's `Watch`)."""
        return self._screen.watch(*self._rect)


def pdf_page_count(path):
    """The page count pdfinfo reports, 0 when it reports none."""
    r = subprocess.run(["pdfinfo", path], capture_output=True, timeout=30)
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def text_documents(corpus, limit, per_doc):
    """The first `limit` PDFs of the folder, in name order, with at least 20 words of text in
    their first pages: (path, pages measured) with at most `per_doc` pages each."""
    import glob
    docs = []
    for path in sorted(glob.glob(os.path.join(corpus, "*.pdf"))):
        if len(docs) == limit:
            break
        try:
            n = pdf_page_count(path)
            if not n:
                continue
            k = min(n, per_doc)
            r = subprocess.run(["pdftotext", "-l", str(k), path, "-"], capture_output=True, timeout=30)
            if r.returncode == 0 and len(r.stdout.split()) >= 20:
                docs.append((path, k))
        except subprocess.TimeoutExpired:
            continue
    return docs


def fresh_env(run, extra):
    """The caller's environment with `run` (made private) as the program's home for settings, data
    and runtime files, one instance per process, and the `extra` variables."""
    os.makedirs(run, exist_ok=True)
    os.chmod(run, 0o700)
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": run + "/config", "XDG_DATA_HOME": run + "/data", "XDG_RUNTIME_DIR": run,
                "XDG_DOCUMENTS_DIR": run + "/Documents", "VELO_NO_SINGLE_INSTANCE": "1"})
    env.update(extra)
    return env


def changed_box(a, b, width, height):
    """The smallest (left, top, right, bottom) box of pixels where two reads differ, None if alike."""
    stride = width * 4
    rows = [y for y in range(height) if a[y * stride:(y + 1) * stride] != b[y * stride:(y + 1) * stride]]
    if not rows:
        return None
    def first_unlike(ra, rb):
        lo, hi = 0, len(ra)  # ra[:lo] == rb[:lo], ra[:hi] != rb[:hi]
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if ra[:mid] == rb[:mid]:
                lo = mid
            else:
                hi = mid
        return lo

    left, right = width, -1
    for y in rows:
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        left = min(left, first_unlike(ra, rb) // 4)
        right = max(right, (stride - 1 - first_unlike(ra[::-1], rb[::-1])) // 4)
    return (left, rows[0], right + 1, rows[-1] + 1)


SETTLE_TRACE = os.environ.get("BENCH_SETTLE_TRACE")
_settles = [0]
_labelled = [False]


def settle_label(text):
    """Names the next settle in BENCH_SETTLE_TRACE's file."""
    if SETTLE_TRACE:
        _labelled[0] = True
        with open(SETTLE_TRACE, "a") as out:
            out.write("%s:\n" % text)


def _trace_settle(changes, since, screen):
    """With BENCH_SETTLE_TRACE=FILE, each change a settle saw: its time and the box that changed,
    to tell what keeps a screen moving (the reads are kept during the settle and compared after)."""
    _settles[0] += 1
    width, height = screen._rect[2], screen._rect[3]
    with open(SETTLE_TRACE, "a") as out:
        out.write("settle %d: %d changes kept\n" % (_settles[0], len(changes) - 1))
        box = None
        for (t0, a), (t1, b) in zip(changes, changes[1:]):
            box = changed_box(a, b, width, height)
            out.write("  %+.3f s %s\n" % (t1 - since, box))
    if box and _labelled[0]:
        # What the last change showed, around its box (a binary PPM).
        left, top = max(0, box[0] - 40), max(0, box[1] - 20)
        right, bottom = min(width, box[2] + 40), min(height, box[3] + 20)
        last = changes[-1][1]
        rows = []
        for y in range(top, bottom):
            row = last[(y * width + left) * 4:(y * width + right) * 4]
            rows.append(bytes(v for i in range(0, len(row), 4) for v in (row[i + 2], row[i + 1], row[i])))
        with open("%s.%d.ppm" % (SETTLE_TRACE, _settles[0]), "wb") as img:
            img.write(b"P6 %d %d 255\n" % (right - left, bottom - top) + b"".join(rows))
    _labelled[0] = False


def screen_settle(screen, since, before, limit=120, quiet=1.0):
    """Seconds from `since` to the first read of `screen` (a `BenchScreen`) as it then stays for
    `quiet` seconds, once it differs from `before`; None past `limit`. With the last read."""
    last, changed_at = screen.grab(), time.perf_counter()
    moved = last != before
    changes = [(changed_at, before if before is not None else last), (changed_at, last)] if SETTLE_TRACE else None
    while time.perf_counter() < since + limit:
        time.sleep(0.005)
        data = screen.grab()
        now = time.perf_counter()
        if data != last:
            last, changed_at, moved = data, now, True
            if changes is not None:
                changes.append((now, data))
                if len(changes) > 48:
                    del changes[2]
        elif moved and now - changed_at >= quiet:
            if changes is not None:
                _trace_settle(changes, since, screen)
            return changed_at - since, last
    if changes is not None:
        _trace_settle(changes, since, screen)
    return None, last


def until(predicate, limit=600, step=0.002, since=None):
    """Seconds from `since` (or the call) to the predicate's first true answer; None past `limit`.
    A dump not written yet or half written counts as false."""
    start = time.perf_counter() if since is None else since
    while time.perf_counter() < start + limit:
        try:
            if predicate():
                return time.perf_counter() - start
        except (KeyError, IndexError, TypeError):
            pass
        time.sleep(step)
    return None
