#!/usr/bin/python3
"""Runs the real velomark once under the caller's X server (xvfb-run) and reports what a user and
a test driver saw, as JSON:

    run_x.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path,
         "rect": VELO_CANVAS_RECT path (optional: wait for it, find the window, measure it),
         "keys": [xdotool key names] (sent to the focused window, "close" true ends with Alt+F4),
         "poll": path (optional: read it as fast as possible until the program ends; every read
                 that finds the file must parse as JSON), "timeout": seconds}
Result: {"exit", "rect", "geometry": {"x","y","w","h"}, "polls", "parsed", "bad": [texts], "log"}.
"""
import json
import os
import subprocess
import sys
import time

config = json.load(open(sys.argv[1]))
result = {"log": [], "polls": 0, "parsed": 0, "bad": [], "versions": 0}


def finish():
    with open(config["result"] + ".tmp", "w") as f:
        json.dump(result, f)
    os.replace(config["result"] + ".tmp", config["result"])


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=30).stdout


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


env = dict(os.environ)
for k, v in config.get("env", {}).items():
    if v is None:
        env.pop(k, None)
    else:
        env[k] = v
errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)
deadline = time.monotonic() + config.get("timeout", 60)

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
    rect = wait_for(lambda: read_json(config["rect"]), 60)
    result["rect"] = rect
    window = wait_for(lambda: xdotool("search", "--onlyvisible", "--pid", program.pid, "--name", "Velomark").split(), 10)
    if window:
        window = window[-1]
        geometry = {}
        for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            geometry[key] = value
        result["geometry"] = {"x": int(geometry.get("X", -1)), "y": int(geometry.get("Y", -1)),
                              "w": int(geometry.get("WIDTH", -1)), "h": int(geometry.get("HEIGHT", -1))}
        keys = config.get("keys", [])
        if keys:
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.5)
            for k in keys:
                xdotool("key", "--clearmodifiers", k)
                time.sleep(0.4)
        if config.get("close"):
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--clearmodifiers", "alt+F4")
    else:
        result["log"].append("no window")
try:
    result["exit"] = program.wait(timeout=max(5, deadline - time.monotonic()))
except subprocess.TimeoutExpired:
    result["log"].append("the program did not end")
    program.kill()
    result["exit"] = program.wait()
errors.close()
result["stderr"] = open(config["result"] + ".stderr", errors="replace").read()[-4000:]
finish()
