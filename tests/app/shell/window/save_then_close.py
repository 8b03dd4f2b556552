#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) with a window
manager, as a user would: opens the file, waits for its first page, turns the current page
(Ctrl+Alt+Right), saves it (Ctrl+S) and waits until Save is disabled again and the file is
rewritten, as many times as asked, then closes the document one of three ways:

    "clean"       Ctrl+W with nothing left to save, until the window shows no document
    "dont_save"   a second turn, Ctrl+W, and "Don't Save" answered in the question (Tab, Return),
                  until the window shows no document
    "quit"        Alt+F4 (Exit) with nothing left to save, until the program ends
    "save_close"  a second turn, Ctrl+S and at once Ctrl+W, the save still running: until the
                  window shows no document, which it may only once the save landed
    "save_asked"  a second turn, Ctrl+W, and "Save" answered in the question (Return), until the
                  window shows no document

and ends the program (Alt+F4) when it is still running.

Writes what happened as JSON.

    save_then_close.py CONFIG.json

CONFIG: {"program": path, "file": pdf, "pages": n (the status bar's count to wait for), "env": {...},
         "result": path (its folder takes the dumps), "close": one of the ways above,
         "saves": how many turns are saved one after the other (1)}
The window manager is openbox, with settings that bind no key.
Result: {"saves_s": [seconds from each Ctrl+S to the save seen], "save_s": the fastest, "close_s": seconds from the closing key (or
         the answer) to the document gone, "saved": the program's report of what the save wrote,
         "perf": {step: [ms, ...]} of its "save: " and "close: " steps, "peak_kib": the program's peak
         resident memory before the closing, "log": [...], "exit": code}
"""
import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import STEP, END, read_json, read_text, xdotool  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "bench"))
from benchlib import own_peak_kib  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "saves_s": [], "save_s": None, "close_s": None, "saved": [], "perf": {}, "peak_kib": None,
          "exit": None}
run = os.path.dirname(os.path.abspath(config["result"]))
status, menu, dialog = (os.path.join(run, n) for n in ("status.json", "menu.json", "dialog.json"))
errors_path = config["result"] + ".stderr"
pdf = config["file"]
way = config.get("close", "clean")


def wait_for(predicate, seconds, what, step=0.02):
    return xdrive.wait_for(predicate, seconds, errors=(KeyError, IndexError, TypeError), what=what,
                           log=result["log"], step=step)


def menu_item(selector):
    for item in read_json(menu) or []:
        if item.get("selector") == selector:
            return item
    return {}


def turn():
    before = (read_json(status) or {}).get("pageSize")
    xdotool("key", "--clearmodifiers", "ctrl+alt+Right")
    # Done once the status bar shows the page's size the other way round and the menus offer to
    # save it.
    return wait_for(lambda: read_json(status)["pageSize"] != before and menu_item("saveDocument:").get("enabled"),
                    60, "the turned page")


def question_focused():
    """The save-or-discard question shown with the focus on Save, its window given the keys."""
    if not wait_for(lambda: read_json(dialog)["open"] and read_json(dialog)["focus"] == "primary", 60,
                    "the save-or-discard question"):
        return False
    question = wait_for(lambda: xdrive.visible_window("Velomark", program.pid), STEP, "the question's window")
    if question:
        xdrive.focus(question, 0)
    return True


manager = xdrive.keyless_openbox(run, result["log"])
env = xdrive.environment(dict(config.get("env", {}), VELO_STATUS_DUMP=status, VELO_MENU_DUMP=menu,
                              VELO_DIALOG_DUMP=dialog, VELO_NO_SINGLE_INSTANCE="1", LUMO_PERF_STDOUT="1"))
errors = open(errors_path, "w")
program, started = xdrive.open_at_page_one([config["program"], pdf], env, errors, status, config["pages"],
                                            result["log"])
ended = False
if started:
    saved = 0
    while saved < config.get("saves", 1) and turn():
        written = os.stat(pdf).st_mtime_ns
        start = time.monotonic()
        xdotool("key", "--clearmodifiers", "ctrl+s")
        if not wait_for(lambda: not menu_item("saveDocument:").get("enabled", True) and
                        os.stat(pdf).st_mtime_ns != written, 120, "the file saved", step=0.002):
            break
        result["saves_s"].append(time.monotonic() - start)
        saved += 1
    if saved == config.get("saves", 1):
        result["save_s"] = min(result["saves_s"])
        ready = True
        if way in ("dont_save", "save_close", "save_asked"):
            ready = turn()
        if ready:
            result["peak_kib"] = own_peak_kib(program.pid)
            start = time.monotonic()
            if way == "save_close":
                # One call: the close comes while the save's check and write are on their worker.
                xdotool("key", "--clearmodifiers", "ctrl+s", "ctrl+w")
            else:
                xdotool("key", "--clearmodifiers", "alt+F4" if way == "quit" else "ctrl+w")
            if way == "save_asked":
                # The question's Save has the focus.
                if question_focused():
                    start = time.monotonic()
                    xdotool("key", "--clearmodifiers", "Return")
            if way == "dont_save":
                # Tab goes from the question's Save to Don't Save.
                if question_focused():
                    xdotool("key", "--clearmodifiers", "Tab")
                    if wait_for(lambda: read_json(dialog)["focus"] == "secondary", STEP, "Don't Save focused"):
                        start = time.monotonic()
                        xdotool("key", "--clearmodifiers", "Return")
            if way == "quit":
                try:
                    program.wait(timeout=120)
                    result["close_s"] = time.monotonic() - start
                    ended = True
                except subprocess.TimeoutExpired:
                    result["log"].append("the program did not end at Alt+F4")
            elif wait_for(lambda: read_json(status)["pages"] == 0, 120, "the document closed", step=0.002):
                # The last window stays, with no document in it; Alt+F4 then ends the program.
                result["close_s"] = time.monotonic() - start
                xdotool("key", "--clearmodifiers", "alt+F4")
                ended = xdrive.wait_exit(program, END, result["log"]) is not None
if not ended:
    xdrive.stop(program, 20)
result["exit"] = program.returncode
errors.close()
for line in read_text(errors_path).splitlines():
    if "PDF P3: saved" in line:
        result["saved"].append(line)
    # A step timed on a worker ends its line with a mark; its name is the same.
    m = re.match(r"\[perf\]\s+([\d.]+) ms\s+((?:save|close): .*?)\s*(?:\(worker\))?\s*$", line)
    if m:
        result["perf"].setdefault(m.group(2), []).append(float(m.group(1)))
xdrive.stop(manager, 5)
xdrive.finish(config["result"], result, 0)
