#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run): starts it with the
run's environment, optionally waits for a dialog named in the dialog dump and presses keys on its
window, then waits for the program to end and writes what happened as JSON.

    exchange_drive.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "cwd": dir, "result": path, "timeout": s,
         "dialog": {"title": text, "keys": "Return", "dump": path},
         "window": {"name": text, "type": text, "keys": "Return", "shot_before": png}}
"dialog" waits for a declarative dialog of that title in the dialog dump; "window" for a window
whose name contains the text (a file dialog), types into it, then presses the keys.
"shot_before" photographs the screen before the first keys. The result holds "exit", "stdout",
"stderr", "dialog_seen", "window_seen", "window_geometry" ([x, y, width, height] of the window
when first seen) and "log".
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "dialog_seen": False, "window_seen": False}
env = xdrive.environment(config.get("env", {}))
out = open(config["result"] + ".stdout", "w")
err = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, cwd=config.get("cwd"), stdout=out,
                           stderr=err)
deadline = time.monotonic() + config.get("timeout", 60)
dialog = config.get("dialog")
if dialog:
    # The dump is written by atomic replacement: read it whole each time.
    while time.monotonic() < deadline and program.poll() is None:
        dump = xdrive.read_json(dialog["dump"]) or {}
        if dump.get("open") and dump.get("title") == dialog["title"]:
            result["dialog_seen"] = True
            break
        time.sleep(0.1)
    if result["dialog_seen"]:
        found = xdotool("search", "--onlyvisible", "--pid", program.pid, "--name", dialog["title"]).split()
        if found:
            xdotool("windowfocus", "--sync", found[-1])
            time.sleep(0.3)
            xdotool("key", "--clearmodifiers", dialog.get("keys", "Return"))
        else:
            result["log"].append("no window named " + dialog["title"])
    else:
        result["log"].append("the dialog never opened")
window = config.get("window")
if window:
    # The program's own X server: the named window is the program's (searched by name alone, as the
    # toolkit's dialog windows do not all carry the process id).
    found = []
    while time.monotonic() < deadline and program.poll() is None and not found:
        found = xdotool("search", "--onlyvisible", "--name", window["name"]).split()
        time.sleep(0.2)
    if found:
        result["window_seen"] = True
        # A file dialog takes keys once it has filled its list: type, press the keys, and try
        # again while it stays open.
        for attempt in range(4):
            time.sleep(1.0)
            if not xdotool("search", "--onlyvisible", "--name", window["name"]).split():
                break
            if attempt == 0:
                shape = dict(line.split("=", 1) for line in
                             xdotool("getwindowgeometry", "--shell", found[-1]).split() if "=" in line)
                result["window_geometry"] = [int(shape.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT")]
                if window.get("shot_before"):
                    subprocess.run(["import", "-window", "root", window["shot_before"]], timeout=30)
            xdotool("windowfocus", "--sync", found[-1])
            if window.get("type"):
                xdotool("key", "--clearmodifiers", "ctrl+a")
                xdotool("type", "--delay", "20", window["type"])
            time.sleep(0.3)
            xdotool("key", "--clearmodifiers", window.get("keys", "Return"))
            result["log"].append("keys sent, attempt %d" % (attempt + 1))
            if window.get("shot") and attempt == 0:
                time.sleep(0.5)
                subprocess.run(["import", "-window", "root", window["shot"]], timeout=30)
    else:
        result["log"].append("no window named " + window["name"])
result["exit"] = xdrive.wait_exit(program, deadline - time.monotonic(), result["log"])
out.close()
err.close()
result["stdout"] = xdrive.read_text(config["result"] + ".stdout")
result["stderr"] = xdrive.read_text(config["result"] + ".stderr")
xdrive.finish(config["result"], result, 0)
