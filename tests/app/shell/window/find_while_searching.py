#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) with a window
manager, as a user would: makes a long file with qpdf (a page carrying the word, the same page
again, `copies` copies of the source's pages, and the word's page once more at the end), opens it,
waits for its first page, opens the find bar (Ctrl+F), types the word and presses Return, and
reads every state of the find dump: the first one holding a hit, one that holds a hit while it
still says the search goes on, and the first one that says it has ended.
Writes what happened as JSON.

    find_while_searching.py CONFIG.json

CONFIG: {"program": path, "source": pdf, "copies": n, "extra": "1-5" (more of the source's pages,
         or ""), "word": text, "near_end": true to leave the word's two pages at the start out (the
         word only on the last page), "env": {...}, "result": path (its folder takes the file and dumps),
         "count": true to open the File menu afterwards and wait for the counts over every page
         (LUMO_PERF_STDOUT=1 in env), "again": a second word to find after that}
Result: {"pages": n, "first": dump, "so_far": dump, "ended": dump, "first_s", "so_far_s", "ended_s"
         (seconds from Return, for the bench), "count_s", "count_line", the same of the second word
         ("first_again" ...), "peak_kib" (VmHWM),
         "steps_ms": the longest of each step the program timed (LUMO_PERF_STDOUT=1 in env) from
         Return to the end of the first search, "opened_rss_kib" and "rss_kib" (VmRSS before Return
         and once the search ended),
         "log": [...], "exit": code}
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import STEP, read_json, xdotool  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "bench"))
from benchlib import write_one_page_pdf  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "first": None, "so_far": None, "ended": None, "exit": None}
run = os.path.dirname(os.path.abspath(config["result"]))
status, find = os.path.join(run, "status.json"), os.path.join(run, "find.json")
word = config["word"]
SO_FAR = "so far"


def wait_for(predicate, seconds, what, step=0.02):
    return xdrive.wait_for(predicate, seconds, errors=(KeyError, IndexError, TypeError), what=what,
                           log=result["log"], step=step)


def shown_windows():
    return set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())


def word_page(path):
    """A US Letter page whose one line is the word, in a standard font."""
    content = b"BT /F1 24 Tf 72 700 Td (" + word.encode() + b") Tj ET"
    write_one_page_pdf(path, content, b"<< /Font << /F1 5 0 R >> >>",
                       [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])


def watch(pressed, suffix):
    """Every state the dump passes through, until it says the search has ended."""
    limit = pressed + 900
    while time.monotonic() < limit:
        d = read_json(find)
        if d and d.get("count", 0) >= 1:
            at = time.monotonic() - pressed
            if result.get("first" + suffix) is None:
                result["first" + suffix], result["first" + suffix + "_s"] = d, at
            if SO_FAR in d.get("status_text", ""):
                if result.get("so_far" + suffix) is None:
                    result["so_far" + suffix], result["so_far" + suffix + "_s"] = d, at
            elif d.get("status_text", "") and "…" not in d["status_text"]:
                result["ended" + suffix], result["ended" + suffix + "_s"] = d, at
                return
        time.sleep(0.005)


one, joined = os.path.join(run, "word.pdf"), os.path.join(run, "long.pdf")
word_page(one)
args = ["qpdf", "--empty", "--pages"] + ([] if config.get("near_end") else [one, "1", one, "1"])
for _ in range(int(config["copies"])):
    args += [config["source"], "1-z"]
if config.get("extra"):
    args += [config["source"], config["extra"]]
args += [one, "1", "--", joined]
subprocess.run(args, check=True)
pages = int(subprocess.run(["qpdf", "--show-npages", joined], capture_output=True, text=True, check=True).stdout)
result["pages"] = pages

manager = xdrive.keyless_openbox(run, result["log"])
env = xdrive.environment(dict(config.get("env", {}), VELO_STATUS_DUMP=status, VELO_FIND_DUMP=find,
                              VELO_NO_SINGLE_INSTANCE="1"))
errors = open(config["result"] + ".stderr", "w")
program, started = xdrive.open_at_page_one([config["program"], joined], env, errors, status, pages, result["log"])
if started:
    xdotool("key", "--clearmodifiers", "ctrl+f")
    if wait_for(lambda: read_json(find)["open"] and read_json(find)["field_focused"], STEP, "the find bar"):
        xdotool("type", "--delay", "20", word)
        wait_for(lambda: read_json(find)["query"] == word, STEP, "the word in the find field")
        for status_line in xdrive.read_text("/proc/%d/status" % program.pid).splitlines():
            if status_line.startswith("VmRSS:"):
                result["opened_rss_kib"] = int(status_line.split()[1])
        trace_from = len(xdrive.read_text(config["result"] + ".stderr"))
        pressed = time.monotonic()
        xdotool("key", "--clearmodifiers", "Return")
        watch(pressed, "")
        # The program's own timings while it searched, the longest of each step.
        steps = {}
        for line in xdrive.read_text(config["result"] + ".stderr")[trace_from:].splitlines():
            if line.startswith("[perf]"):
                name = line[20:64].strip()
                steps[name] = max(steps.get(name, 0.0), float(line.split()[1]))
        result["steps_ms"] = steps
        for status_line in xdrive.read_text("/proc/%d/status" % program.pid).splitlines():
            if status_line.startswith("VmRSS:"):
                result["rss_kib"] = int(status_line.split()[1])
        if result["ended"] is None:
            result["log"].append("the search did not end within 900 s: %s" % json.dumps(read_json(find)))
        if config.get("count"):
            # The counts over every page start with the first menu (the bench reads their line).
            xdotool("key", "--clearmodifiers", "Escape")
            wait_for(lambda: not read_json(find)["open"], STEP, "the find bar closed")
            before_menu = shown_windows()
            opened_menu = time.monotonic()
            xdotool("key", "--clearmodifiers", "alt+f")
            line = wait_for(lambda: [l for l in xdrive.read_text(config["result"] + ".stderr").splitlines()
                                     if "page counts summed" in l], 900, "the counts summed", step=0.05)
            result["count_s"] = time.monotonic() - opened_menu
            result["count_line"] = line[0] if line else None
            # The menu is a window of its own: once it is gone, the keys go to the main window.
            wait_for(lambda: shown_windows() - before_menu, STEP, "the File menu")
            xdotool("key", "--clearmodifiers", "Escape")
            wait_for(lambda: not (shown_windows() - before_menu), STEP, "the File menu closed")
        if config.get("again"):
            # Another word, once the counts have read every page.
            xdotool("key", "--clearmodifiers", "ctrl+f")
            wait_for(lambda: read_json(find)["open"] and read_json(find)["field_focused"], STEP, "the find bar again")
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "20", config["again"])
            wait_for(lambda: read_json(find)["query"] == config["again"], STEP, "the second word in the find field")
            watch_from = time.monotonic()
            xdotool("key", "--clearmodifiers", "Return")
            watch(watch_from, "_again")
    for status_line in xdrive.read_text("/proc/%d/status" % program.pid).splitlines():
        if status_line.startswith("VmHWM:"):
            result["peak_kib"] = int(status_line.split()[1])
xdrive.stop(program, 20)
result["exit"] = program.returncode
errors.close()
xdrive.stop(manager, 5)
xdrive.finish(config["result"], result, 0)
