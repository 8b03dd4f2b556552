"""What the bench scripts share: timing a command as a whole process and printing a measure as

    <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
"""
import os
import statistics
import subprocess
import time


def run_once(cmd):
    """Seconds, peak resident KiB and success of one command (wait4 gives the child's peak)."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(cmd, stdout=null, stderr=subprocess.DEVNULL)
        try:
            _, status, usage = os.wait4(p.pid, 0)
        finally:
            p.returncode = 0
    elapsed = time.perf_counter() - start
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
