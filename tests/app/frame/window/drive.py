#!/usr/bin/python3
"""Drives one run of the real velomark under the X server of the caller (xvfb-run), as a user
would: starts it with the run's environment, waits until its window reports its canvas on the
screen and shows it painted, then takes the steps (real X input through xdotool, screenshots,
a GTK drag source, theme changes of a test portal on a private session bus), closes the window
with Alt+F4 (the Exit command) and writes what happened as JSON.

    drive.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "rect": VELO_CANVAS_RECT path,
         "result": path, "steps": [...], "portal": scheme (optional), "portal_hold": bool,
         "early": [...] (steps taken before the window is waited for), "close": true}
Steps: {"do": "shot", "path": p} (the canvas rectangle of the screen as PNG),
       {"do": "window_shot", "path": p} (the whole window, once the canvas settled; its
       rectangle on the screen goes to the result's "window_rect"),
       {"do": "key", "keys": "Next"}, {"do": "wheel", "button": 4|5, "ctrl": bool},
       {"do": "click", "x": dx, "y": dy} (from the canvas's top-left, screen pixels),
       {"do": "drag_file", "file": p}, {"do": "portal", "scheme": n},
       {"do": "portal_release", "scheme": n} (a held portal answers its reads: their count goes to
       the result's "released"), {"do": "unshown"} (whether the program shows a window now goes
       to the result's "shown_early"),
       {"do": "wait_text", "path": p, "text": t}, {"do": "copy", "from": p, "to": q},
       {"do": "run", "argv": [...]} (another program run to its end in the caller's environment,
       a second window's driver or a writer of the open file; its status and seconds go to the
       result's "runs", and the window gets the focus back).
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
result = {"ok": False, "log": []}


def finish(code):
    xdrive.finish(config["result"], result, code)


def wait_for(predicate, seconds, what):
    return xdrive.wait_for(predicate, seconds, what=what, log=result["log"])


screen = Screen()


def grab_pixels(rect):
    return screen.grab(rect["x"], rect["y"], rect["w"], rect["h"])


def grab(rect, path):
    write_png(path, rect["w"], rect["h"], grab_pixels(rect))


env = xdrive.environment(config.get("env", {}))

helpers = []
if "portal" in config:
    # A private session bus with a portal that answers the colour scheme.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
    helpers.append(bus)
    address = bus.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    ready = config["result"] + ".portal"
    helpers.append(subprocess.Popen(["/usr/bin/python3", os.path.join(here, "portal.py"), str(config["portal"]), ready]
                                    + (["hold"] if config.get("portal_hold") else []), env=env))
    if not wait_for(lambda: os.path.exists(ready), SHOW, "the test portal"):
        finish(1)

errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stderr=errors, stdout=errors)


def portal_call(method, scheme):
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                           "/org/freedesktop/portal/desktop", "--method", "org.velomark.TestPortal." + method,
                           str(scheme)], env=env, capture_output=True, text=True, timeout=STEP)


for step in config.get("early", []):
    kind = step["do"]
    if kind == "wait_text":
        wait_for(lambda: xdrive.file_holds(step["path"], step["text"]), SHOW, step["path"] + " to hold " + step["text"])
    elif kind == "unshown":
        result["shown_early"] = bool(xdotool("search", "--all", "--onlyvisible", "--pid", program.pid).split())
    elif kind == "portal_release":
        # gdbus prints "(uint32 N,)".
        answered = re.search(r"(\d+),?\)\s*$", portal_call("Release", step["scheme"]).stdout)
        result["released"] = int(answered.group(1)) if answered else -1
rect = wait_for(lambda: read_json(config["rect"]), SHOW, "the canvas rectangle")
if not rect:
    program.kill()
    finish(1)
result["rect"] = rect

# The window, given the focus itself: there is no window manager.
window = wait_for(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", program.pid, "--name", "Velomark").split(), SHOW,
                  "the window")
if window:
    result["window"] = window[-1]
    xdotool("windowfocus", "--sync", window[-1])
centre = (rect["x"] + rect["w"] // 2, rect["y"] + rect["h"] // 2)
xdotool("mousemove", centre[0], centre[1])


# Painted: two grabs of the canvas alike and not of one colour.
def settled():
    a = grab_pixels(rect)
    time.sleep(0.1)
    b = grab_pixels(rect)
    return a == b and len(b) > 4 and b != b[:4] * (len(b) // 4)


wait_for(settled, SHOW, "the painted canvas")

for step in config.get("steps", []):
    kind = step["do"]
    if kind == "shot":
        wait_for(settled, STEP, "the painted canvas")
        grab(rect, step["path"])
    elif kind == "window_shot":
        wait_for(settled, STEP, "the painted canvas")
        whole = xdrive.rect_of(window[-1]) if window else None
        if whole:
            result["window_rect"] = whole
            grab(whole, step["path"])
    elif kind == "key":
        xdotool("key", "--clearmodifiers", step["keys"])
    elif kind == "wheel":
        if step.get("ctrl"):
            xdotool("keydown", "ctrl")
        xdotool("click", step["button"])
        if step.get("ctrl"):
            xdotool("keyup", "ctrl")
    elif kind == "click":
        xdotool("mousemove", rect["x"] + step["x"], rect["y"] + step["y"])
        time.sleep(0.1)
        xdotool("click", 1)
        xdotool("mousemove", centre[0], centre[1])
    elif kind == "drag_file":
        if xdrive.drag_file(step["file"], centre, env, config["result"] + ".source", helpers, result["log"]) and window:
            xdotool("windowfocus", "--sync", window[-1])
    elif kind == "portal":
        portal_call("SetScheme", step["scheme"])
    elif kind == "copy":
        with open(step["from"], "rb") as src, open(step["to"], "wb") as dst:
            dst.write(src.read())
    elif kind == "run":
        start = time.monotonic()
        done = subprocess.run(step["argv"], env=os.environ, capture_output=True, text=True, timeout=SHOW)
        result.setdefault("runs", []).append({"argv": step["argv"], "status": done.returncode,
                                              "seconds": round(time.monotonic() - start, 3),
                                              "output": (done.stdout + done.stderr)[-4000:]})
        if window:
            xdotool("windowfocus", "--sync", window[-1])
    elif kind == "wait_text":
        wait_for(lambda: xdrive.file_holds(step["path"], step["text"]), SHOW, step["path"] + " to hold " + step["text"])
    time.sleep(0.15)

if config.get("close", True):
    xdotool("mousemove", centre[0], centre[1])
    if window:
        xdotool("windowfocus", "--sync", window[-1])
    xdotool("key", "--clearmodifiers", "alt+F4")
result["exit"] = xdrive.wait_exit(program, END, result["log"])
result["ok"] = "the program did not end" not in result["log"]
xdrive.stop_all(helpers)
errors.close()
result["stderr"] = xdrive.read_text(config["result"] + ".stderr")
finish(0)
