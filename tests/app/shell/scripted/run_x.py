#!/usr/bin/python3
"""Runs the real velomark once under the caller's X server (xvfb-run) and reports what a user and
a test driver saw, as JSON:

    run_x.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "cwd": folder (optional),
         "rect": VELO_CANVAS_RECT path (optional: wait for it, find the window, measure it),
         "keys": [xdotool key names] (sent to the focused window, "close" true ends with Alt+F4),
         "poll": path (optional: read it as fast as possible until the program ends; every read
                 that finds the file must parse as JSON), "timeout": seconds (a hang guard, never
                 shorter than the shared limit for a window to show)}
Result: {"exit", "rect", "geometry": {"x","y","w","h"}, "titles": the program's visible window titles
         after the keys, "polls", "parsed", "bad": [texts], "log"}.
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, END, read_json, wait_for, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "polls": 0, "parsed": 0, "bad": [], "versions": 0}
env = xdrive.environment(config.get("env", {}))
errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors,
                           cwd=config.get("cwd"))
deadline = time.monotonic() + max(config.get("timeout", 0), SHOW)

poll = config.get("poll")
if poll:
    # A test driver's reader: every read that finds the file sees one whole JSON value.
    last = None
    while program.poll() is None and time.monotonic() < deadline:
        try:
            with open(poll, "rb") as f:
                text = f.read()
        except OSError:
            continue
        result["polls"] += 1
        try:
            json.loads(text.decode("utf-8"))
            result["parsed"] += 1
            if text != last:
                result["versions"] += 1
                last = text
        except (ValueError, UnicodeDecodeError):
            if len(result["bad"]) < 5:
                result["bad"].append(text.decode("utf-8", "replace")[:200])

if config.get("rect"):
    rect = wait_for(lambda: read_json(config["rect"]), SHOW)
    result["rect"] = rect
    window = wait_for(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", program.pid, "--name", "Velomark").split(), SHOW)
    if window:
        window = window[-1]
        r = xdrive.rect_of(window) or {"x": -1, "y": -1, "w": -1, "h": -1}
        result["geometry"] = {k: r[k] for k in ("x", "y", "w", "h")}
        keys = config.get("keys", [])
        if keys:
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.5)
            for k in keys:
                xdotool("key", "--clearmodifiers", k)
                time.sleep(0.4)
        # The titles once the keys were taken: the program reads its input in order, so what they
        # changed of a title is in by then.
        result["titles"] = sorted(xdotool("getwindowname", w).strip() for w in
                                  xdotool("search", "--all", "--onlyvisible", "--pid", program.pid, "--name", "Velomark").split())
        if config.get("close"):
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--clearmodifiers", "alt+F4")
    else:
        result["log"].append("no window")
result["exit"] = xdrive.wait_exit(program, max(END, deadline - time.monotonic()), result["log"])
errors.close()
result["stderr"] = open(config["result"] + ".stderr", errors="replace").read()[-4000:]
xdrive.write_result(config["result"], result)
