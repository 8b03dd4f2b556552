#!/usr/bin/python3
"""Compares the find bar's hits of two builds over a corpus: a change that speeds the search up
must find exactly what it found before.

    tools/find_hits_compare.py --before VELOTOOL --after VELOTOOL [-j JOBS] [--timeout 120]
                               [--word W ...] [FILE ...]

Without FILEs it takes every PDF of the pdfjs corpus beside the work tree
(../shared/corpus/pdfjs/*.pdf). Each file is searched for each word (by default a few common
ones, a phrase, one letter and a ligature's letters) by `velotool find FILE WORD`, which drives
the find controller as the bar does, with each build. The hits (page, first glyph, glyph count)
and the final status must be the same; a file a build fails on (an error, a crash, the time
bound) must fail on both. Prints a line per difference, then "N searches, same S, differ D" and
exits 1 when any differ.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys

WORDS = ["the", "and", "of the", "a", "fi", "tion", "1"]


def search(velotool, path, word, timeout):
    """What the build found: (status, hits) or ("failed: ...", None)."""
    try:
        r = subprocess.run([velotool, "find", path, word], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return ("failed: time", None)
    if r.returncode != 0:
        return ("failed: exit %d" % r.returncode, None)
    try:
        out = json.loads(r.stdout)
    except ValueError:
        return ("failed: no JSON", None)
    return (out.get("status"), [(h["page"], h["start"], h["count"]) for h in out.get("hits", [])])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("-j", "--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--word", action="append")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    files = a.files or sorted(glob.glob(os.path.join(here, "..", "..", "..", "shared", "corpus", "pdfjs", "*.pdf")))
    if not files:
        files = sorted(glob.glob("/work/shared/corpus/pdfjs/*.pdf"))
    words = a.word or WORDS
    jobs = [(f, w) for f in files for w in words]

    def both(job):
        f, w = job
        return job, search(a.before, f, w, a.timeout), search(a.after, f, w, a.timeout)

    same = differ = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for (f, w), before, after in pool.map(both, jobs):
            if before == after:
                same += 1
                continue
            differ += 1
            detail = ""
            if before[1] is not None and after[1] is not None:
                gone = sorted(set(before[1]) - set(after[1]))[:5]
                new = sorted(set(after[1]) - set(before[1]))[:5]
                detail = " (%d vs %d hits; only before %s; only after %s)" % (len(before[1]), len(after[1]), gone,
                                                                              new)
            print("%s %r: before %s, after %s%s" % (os.path.basename(f), w, before[0], after[0], detail))
    print("%d searches, same %d, differ %d" % (same + differ, same, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
