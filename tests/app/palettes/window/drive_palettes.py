#!/usr/bin/python3
"""Drives one run of the real velomark's palettes under the X server of the caller (xvfb-run),
as a user would: starts it with the run's environment, waits for its main window and for the
palettes the run expects to be shown (by the palettes' content dump), then takes the steps (real
X input through xdotool; window facts through xwininfo and xprop; screenshots), closes the
program and writes what happened as JSON.

    drive_palettes.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "content": content dump path,
         "expect": ["Swatches", ...] (palette titles to wait for), "steps": [...]}
Steps (palettes named by their title; points relative to the palette window's top-left, a
negative x or y counting from its right or bottom edge):
  {"do": "info", "name": n}                 xwininfo and xprop of the palette window
  {"do": "main"}                            xwininfo of the main window
  {"do": "drag", "name": n, "at": [x, y], "by": [dx, dy]}
  {"do": "click", "name": n, "at": [x, y]}
  {"do": "key", "keys": k}                  xdotool key (keys separated by spaces)
  {"do": "focus", "name": n}                gives the visible window of that exact name the focus
  {"do": "wait_hidden", "name": n}
  {"do": "shot", "path": p}                 the whole screen as PNG
  {"do": "sleep", "s": seconds}
Every step's facts go to result["facts"] in order.
"""
import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, END, read_json, xdotool  # noqa: E402
from xscreen import Screen, write_png  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"ok": False, "log": [], "facts": []}


def log(text):
    result["log"].append(text)


def wait_for(predicate, seconds, what):
    return xdrive.wait_for(predicate, seconds, what=what, log=result["log"])


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=STEP).stdout


def window_info(wid):
    text = run("xwininfo", "-id", wid)
    info = {"id": wid}
    for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"Width:\s+(\d+)"), ("h", r"Height:\s+(\d+)")):
        m = re.search(pattern, text)
        info[key] = int(m.group(1)) if m else None
    m = re.search(r"Map State:\s+(\w+)", text)
    info["map"] = m.group(1) if m else ""
    props = run("xprop", "-id", wid, "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE")
    m = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", props)
    info["transient_for"] = int(m.group(1), 16) if m else 0
    m = re.search(r"_NET_WM_WINDOW_TYPE\(ATOM\) = (.*)", props)
    info["types"] = [t.strip() for t in m.group(1).split(",")] if m else []
    return info


env = xdrive.environment(config.get("env", {}))

errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stderr=errors, stdout=errors)


def windows_named(name, visible=True):
    args = ["search", "--all"] + (["--onlyvisible"] if visible else []) + ["--pid", program.pid, "--name",
                                                                          "^" + re.escape(name) + "$"]
    return xdotool(*args).split()


main = wait_for(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", program.pid, "--name", "Velomark$").split(),
                SHOW, "the main window")
if not main:
    program.kill()
    xdrive.finish(config["result"], result, 1)
main = main[0]
result["main_id"] = int(main)
xdotool("windowfocus", "--sync", main)


def expected_shown():
    return read_json(config["content"]) is not None and all(windows_named(t) for t in config.get("expect", []))


if config.get("expect"):
    wait_for(expected_shown, SHOW, "the palettes " + ", ".join(config["expect"]))
# The main window's place once it keeps it (a window just shown can still be laid out and moved).
xdrive.settled_rect(main)
result["main"] = window_info(main)


def point(step, info):
    x, y = step.get("at", [0, 0])
    return info["x"] + (x if x >= 0 else info["w"] + x), info["y"] + (y if y >= 0 else info["h"] + y)


for step in config.get("steps", []):
    kind = step["do"]
    fact = {"do": kind}
    if kind in ("info", "drag", "click", "wait_hidden"):
        # A window a step before showed (a reset, a menu's item) may still be on its way.
        ids = windows_named(step["name"], visible=kind != "wait_hidden") or (
            kind != "wait_hidden" and xdrive.wait_for(lambda: windows_named(step["name"]), STEP)) or []
        if not ids and kind != "wait_hidden":
            log("no window " + step["name"])
            result["facts"].append(fact)
            continue
    if kind == "info":
        xdrive.settled_rect(ids[0])
        fact.update(window_info(ids[0]))
    elif kind == "main":
        fact.update(window_info(main))
    elif kind == "drag":
        info = window_info(ids[0])
        x, y = point(step, info)
        dx, dy = step["by"]
        xdotool("mousemove", x, y)
        time.sleep(0.15)
        xdotool("mousedown", 1)
        time.sleep(0.1)
        for i in range(1, 11):
            xdotool("mousemove", x + dx * i // 10, y + dy * i // 10)
            time.sleep(0.04)
        time.sleep(0.15)
        xdotool("mouseup", 1)
        # The drag's outcome once the window has taken it: moved or resized, then still.
        def box(i):
            return i["x"], i["y"], i["w"], i["h"]
        wait_for(lambda: box(window_info(ids[0])) != box(info), STEP, step["name"] + " moved or resized")
        xdrive.settled_rect(ids[0])
        fact.update(window_info(ids[0]))
    elif kind == "click":
        info = window_info(ids[0])
        x, y = point(step, info)
        before = set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())
        xdotool("mousemove", x, y)
        time.sleep(0.15)
        xdotool("click", 1)
        if step.get("opens"):
            # A click that opens a menu: the menu's own window once it shows.
            fact["opened"] = bool(wait_for(lambda: set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())
                                           - before, STEP, "a window opened by the click on " + step["name"]))
        time.sleep(0.4)
    elif kind == "key":
        xdotool("key", "--clearmodifiers", *step["keys"].split())
        time.sleep(0.4)
    elif kind == "focus":
        ids = wait_for(lambda: windows_named(step["name"]), SHOW, "the window " + step["name"])
        if ids:
            xdotool("windowfocus", "--sync", ids[-1])
            time.sleep(0.3)
        fact["found"] = bool(ids)
    elif kind == "wait_hidden":
        fact["hidden"] = bool(wait_for(lambda: not windows_named(step["name"]), STEP, step["name"] + " hidden"))
    elif kind == "shot":
        screen = Screen()
        w, h = step.get("size", [1920, 1200])
        write_png(step["path"], w, h, screen.grab(0, 0, w, h))
    elif kind == "sleep":
        time.sleep(step.get("s", 0.5))
    result["facts"].append(fact)
    time.sleep(0.1)

xdotool("windowfocus", "--sync", main)
# The first key a short while (the second follows it where it did not take); the last as long as
# any program's end.
for keys, seconds in zip(("alt+F4", "ctrl+q"), (10, END)):
    xdotool("key", "--clearmodifiers", keys)
    try:
        result["exit"] = program.wait(timeout=seconds)
        break
    except subprocess.TimeoutExpired:
        pass
if program.poll() is None:
    result["exit"] = xdrive.wait_exit(program, 1, result["log"])
result["ok"] = True
errors.close()
result["stderr"] = xdrive.read_text(config["result"] + ".stderr")
xdrive.finish(config["result"], result, 0)
