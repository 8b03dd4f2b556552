#!/usr/bin/env python3
"""The heap live at chosen moments of a heaptrack recording, by holder, side by side.

    bench/heap-slices.py [--depth N] [--under TEXT] [--rows N] RECORDING SECONDS [SECONDS ...]

RECORDING is heaptrack's file (.zst or .gz, or its text); each SECONDS a moment, in seconds from
the program's start. For each moment the recording is cut there, and what the cut leaves not yet
freed is what was live then (heaptrack_print's "leaked" cost of the cut). A row is a holder: the
first N frames of the program's own code on the stack (default 2), from the thread's start; with
--under, only the stacks through a frame holding TEXT, told by the N frames of ours below it. The
rows come in the order of the largest change from the first moment.

heaptrack_print gives the heap at its own peak only (--print-peaks), and the peak of a step that
holds memory for a moment is then told apart from what stays only by cutting the recording before,
at and after it. The window runs on jemalloc, whose operator new heaptrack does not see: record it
with libstdc++ preloaded after heaptrack's library (bench/heaptrack-window.sh).
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

OURS = re.compile(r"velo::|veloui::|velowinui::|pdfp::|pdfi::|pdfc::|pdfm::|svgscene::|gfx::|writeback::")


def stream(path):
    if path.endswith(".zst"):
        return subprocess.Popen(["zstd", "-dc", path], stdout=subprocess.PIPE, text=True, errors="replace")
    if path.endswith(".gz"):
        return subprocess.Popen(["gzip", "-dc", path], stdout=subprocess.PIPE, text=True, errors="replace")
    return subprocess.Popen(["cat", path], stdout=subprocess.PIPE, text=True, errors="replace")


def cut(path, moments_ms, folder):
    """One cut of the recording for each moment (ascending), written as it is read once."""
    outs = [open(os.path.join(folder, "cut-%d" % k), "w") for k in range(len(moments_ms))]
    open_from = 0
    p = stream(path)
    for line in p.stdout:
        if line.startswith("c "):
            now = int(line[2:], 16)  # milliseconds from the start
            while open_from < len(outs) and now >= moments_ms[open_from]:
                outs[open_from].write(line)
                outs[open_from].close()
                open_from += 1
        for out in outs[open_from:]:
            out.write(line)
        if open_from == len(outs):
            break
    p.stdout.close()
    p.wait()
    for out in outs[open_from:]:
        out.close()
    return [os.path.join(folder, "cut-%d" % k) for k in range(len(moments_ms))]


def holders(recording, depth, under):
    folded = recording + ".folded"
    subprocess.run(["heaptrack_print", "-f", recording, "-p", "0", "-a", "0", "--flamegraph-cost-type", "leaked",
                    "-F", folded], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    rows = collections.Counter()
    with open(folded, errors="replace") as f:
        for line in f:
            stack, _, n = line.rstrip().rpartition(" ")
            frames = [re.sub(r" ?\(.*", "", x) for x in stack.split(";") if x]
            if under:
                at = next((i for i, x in enumerate(frames) if under in x), None)
                if at is None:
                    continue
                frames = frames[at + 1:]
            mine = [x[:70] for x in frames if OURS.search(x) and "operator()" not in x]
            rows[" > ".join(mine[:depth]) if mine else "(outside our code)"] += int(n)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--depth", type=int, default=2)
    ap.add_argument("--under", default="")
    ap.add_argument("--rows", type=int, default=30)
    ap.add_argument("recording")
    ap.add_argument("seconds", type=float, nargs="+")
    a = ap.parse_args()
    moments = sorted(a.seconds)
    with tempfile.TemporaryDirectory(prefix="heap-slices-") as folder:
        cuts = cut(a.recording, [int(s * 1000) for s in moments], folder)
        tables = [holders(c, a.depth, a.under) for c in cuts]
    print(" ".join("%8.1fs" % s for s in moments) + "   (MB live)")
    print(" ".join("%9.2f" % (sum(t.values()) / 1048576.0) for t in tables) + "   all")
    keys = set().union(*tables)
    order = sorted(keys, key=lambda k: -max(abs(t[k] - tables[0][k]) for t in tables))
    for k in order[:a.rows]:
        print(" ".join("%9.2f" % (t[k] / 1048576.0) for t in tables) + "   " + k)


if __name__ == "__main__":
    sys.exit(main())
