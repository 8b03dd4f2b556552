#!/usr/bin/python3
"""Deletes pages of one run of the real velomark as a user would, with xdotool at the places the
dumps give. "pane": a click on the second row of the pages pane and a Shift+click on the third,
Delete; a click on the first row, Backspace; Ctrl+Z. "grid" (Organize Pages open at start):
Ctrl+A and Delete (refused: the alert is read from the dialog dump and dismissed), then Right
and Delete. After each step a copy of the dumps is kept. Run under xvfb-run.

    drive_delete_pages.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "dumps": {name: path},
         "mode": "pane" | "grid"}
Result: {"log": [...], "exit": code, "steps": {name: {dump name: JSON}}}
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402

config = json.load(open(sys.argv[1]))
dumps = config["dumps"]
result = {"log": [], "exit": None, "steps": {}}
log = result["log"]


def snap(name):
    result["steps"][name] = {k: xdrive.read_json(p) for k, p in dumps.items()}


def pages():
    return xdrive.read_json(dumps["pages"]) or {}


def wait_dump(dump, expr, what, seconds=xdrive.STEP):
    return xdrive.wait_for(lambda: xdrive.json_holds(dumps[dump], expr), seconds, errors=(KeyError, IndexError,
                           TypeError), what=what, log=log)


def settle():
    """Waits until the rows stop moving (the strip's reveal of the current page scrolls over
    several timer steps)."""
    last = None
    end = time.monotonic() + xdrive.STEP
    while time.monotonic() < end:
        rows = pages().get("rows") or []
        now = (rows[0]["y"], len(rows)) if rows else None
        if now is not None and now == last:
            return
        last = now
        time.sleep(0.4)


def centre(row):
    return row["x"] + row["w"] // 2, row["y"] + row["h"] // 2


def click_row(index, shift=False):
    settle()
    x, y = centre(pages()["rows"][index])
    if shift:
        xdrive.xdotool("keydown", "shift")
    xdrive.click_at(x, y)
    if shift:
        xdrive.xdotool("keyup", "shift")


def run_pane():
    click_row(1)
    if not wait_dump("pages", "d['selection'] == [1]", "page 2 selected"):
        return
    click_row(2, shift=True)
    if not wait_dump("pages", "d['selection'] == [1, 2]", "pages 2 and 3 selected"):
        return
    xdrive.xdotool("key", "Delete")
    if not wait_dump("pages", "d['pages'] == 12", "two pages deleted"):
        return
    snap("deleted")
    click_row(0)
    if not wait_dump("pages", "d['selection'] == [0]", "page 1 selected"):
        return
    xdrive.xdotool("key", "BackSpace")
    if not wait_dump("pages", "d['pages'] == 11", "one page deleted"):
        return
    snap("backspaced")
    xdrive.xdotool("key", "--clearmodifiers", "ctrl+z")
    if not wait_dump("pages", "d['pages'] == 12", "the undo"):
        return
    snap("undone")


def run_grid(window, program):
    xdrive.focus(window)
    xdrive.xdotool("key", "--clearmodifiers", "ctrl+a")
    if not wait_dump("content", "len(d['organize']['selection']) == 14", "every page selected"):
        return
    xdrive.xdotool("key", "Delete")
    if not wait_dump("dialog", "d['open']", "the refusal"):
        return
    snap("refused")
    alert = xdrive.wait_for(lambda: xdrive.visible_window("Velomark", program.pid), xdrive.SHOW, what="the alert", log=log)
    if not alert:
        return
    xdrive.focus(alert)
    xdrive.xdotool("key", "Return")
    if not wait_dump("dialog", "not d['open']", "the alert dismissed"):
        return
    xdrive.focus(window)
    xdrive.xdotool("key", "Right")
    if not wait_dump("content", "len(d['organize']['selection']) == 1", "one page selected"):
        return
    xdrive.xdotool("key", "Delete")
    if not wait_dump("pages", "d['pages'] == 13", "one page deleted"):
        return
    snap("deleted")


env = xdrive.environment(config.get("env"))
errors = open(config["result"] + ".log", "w")
program = xdrive.subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)
try:
    if not wait_dump("pages", "d['pages'] == 14", "the document", xdrive.SHOW):
        raise SystemExit
    window = xdrive.wait_for(lambda: xdrive.main_window(program.pid), xdrive.SHOW, what="the main window", log=log)
    xdrive.focus(window)
    snap("start")
    if config["mode"] == "pane":
        run_pane()
    else:
        run_grid(window, program)
    snap("end")
    xdrive.focus(window)
    xdrive.xdotool("key", "--clearmodifiers", "alt+F4")
finally:
    result["exit"] = xdrive.wait_exit(program, xdrive.END, log)
    xdrive.write_result(config["result"], result)
