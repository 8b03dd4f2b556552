#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) with a window
manager, as a user would: opens the file, waits for its first page, then a few times turns the
current page (Ctrl+Alt+Right), waits for the edit to be in the menu dump (Undo names it), opens the
File menu (Alt+F) and measures how long the menu takes to be a window on the screen, closes it
(Escape); at the end it waits for the program's report that its counts over every page are summed
for the document as it then stands (LUMO_PERF_STDOUT's "page counts summed" lines), and reads the
resident memory.
Writes what happened as JSON.

    menu_after_edit.py CONFIG.json

CONFIG: {"program": path, "file": pdf, "pages": n (the status bar's count to wait for), "env": {...},
         "result": path (its folder takes the dumps), "edits": k}
The window manager is openbox, with settings that bind no key.
Result: {"menu_s": [seconds, one per edit], "rss_kib": {"opened", "after"}, "sums": n, "log": [...],
         "exit": code}
"""
import json
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import STEP, read_json, read_text, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "menu_s": [], "rss_kib": {}, "sums": 0, "exit": None}
run = os.path.dirname(os.path.abspath(config["result"]))
status, menu, errors_path = os.path.join(run, "status.json"), os.path.join(run, "menu.json"), config["result"] + ".stderr"
SUMMED = "page counts summed"


def wait_for(predicate, seconds, what, step=0.02):
    return xdrive.wait_for(predicate, seconds, errors=(KeyError, IndexError, TypeError), what=what,
                           log=result["log"], step=step)


def rss_kib(pid):
    for line in read_text("/proc/%d/status" % pid).splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def undo_title():
    for item in read_json(menu) or []:
        if item.get("selector") == "undo:":
            return item.get("title", "") if item.get("enabled") else ""
    return ""


def sums():
    return read_text(errors_path).count(SUMMED)


manager = xdrive.keyless_openbox(run, result["log"])
env = xdrive.environment(dict(config.get("env", {}), VELO_STATUS_DUMP=status, VELO_MENU_DUMP=menu,
                              VELO_NO_SINGLE_INSTANCE="1", LUMO_PERF_STDOUT="1"))
errors = open(errors_path, "w")
program, started = xdrive.open_at_page_one([config["program"], config["file"]], env, errors, status, config["pages"],
                                            result["log"])
if started:
    result["rss_kib"]["opened"] = rss_kib(program.pid)
    shown = set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())
    summed = 0
    for n in range(int(config.get("edits", 3))):
        before = (read_json(status) or {}).get("pageSize")
        # Counted before the turn is asked: the counts it starts may be summed before the driver
        # sees the turned page.
        summed = sums()
        xdotool("key", "--clearmodifiers", "ctrl+alt+Right")
        # The turn is done once the status bar shows the page's size the other way round and the
        # menus offer to undo it.
        if not wait_for(lambda: read_json(status)["pageSize"] != before and undo_title(), 60, "the turned page"):
            break
        start = time.monotonic()
        xdotool("key", "--clearmodifiers", "alt+f")
        popup = wait_for(lambda: set(xdotool("search", "--onlyvisible", "--pid", program.pid).split()) - shown,
                         120, "the File menu on the screen", step=0.002)
        if not popup:
            break
        result["menu_s"].append(time.monotonic() - start)
        xdotool("key", "--clearmodifiers", "Escape")
        wait_for(lambda: not (set(xdotool("search", "--onlyvisible", "--pid", program.pid).split()) - shown), STEP,
                 "the File menu gone")
    # The counts the last menu asked for arrive off the window's thread, after those of the
    # whole document that the first menu started (the edits and menus came meanwhile).
    wait_for(lambda: sums() > summed, 500, "the counts summed again", step=0.1)
    result["sums"] = sums()
    result["rss_kib"]["after"] = rss_kib(program.pid)
xdrive.stop(program, 20)
result["exit"] = program.returncode
errors.close()
result["stderr_tail"] = [l for l in read_text(errors_path).splitlines() if SUMMED in l][-4:]
xdrive.stop(manager, 5)
xdrive.finish(config["result"], result, 0)
