#!/usr/bin/python3
"""Drives one run of the real velomark under the X server of the caller (xvfb-run), as a user
would: starts it with the run's environment, waits until its window reports its canvas on the
screen and shows it painted, then takes the steps (real X input through xdotool, screenshots,
a GTK drag source, theme changes of a test portal on a private session bus), closes the window
with Alt+F4 (the Exit command) and writes what happened as JSON.

    drive.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "rect": VELO_CANVAS_RECT path,
         "result": path, "steps": [...], "portal": scheme (optional), "close": true}
Steps: {"do": "shot", "path": p} (the canvas rectangle of the screen as PNG),
       {"do": "key", "keys": "Next"}, {"do": "wheel", "button": 4|5, "ctrl": bool},
       {"do": "click", "x": dx, "y": dy} (from the canvas's top-left, screen pixels),
       {"do": "drag_file", "file": p}, {"do": "portal", "scheme": n},
       {"do": "wait_text", "path": p, "text": t}, {"do": "copy", "from": p, "to": q}.
"""
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools"))
from xscreen import Screen, write_png  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"ok": False, "log": []}


def log(text):
    result["log"].append(text)


def finish(code):
    with open(config["result"] + ".tmp", "w") as f:
        json.dump(result, f)
    os.replace(config["result"] + ".tmp", config["result"])
    sys.exit(code)


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    log("timed out waiting for " + what)
    return None


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=30).stdout


screen = Screen()


def grab_pixels(rect):
    return screen.grab(rect["x"], rect["y"], rect["w"], rect["h"])


def grab(rect, path):
    write_png(path, rect["w"], rect["h"], grab_pixels(rect))


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


env = dict(os.environ)
env.update({k: v for k, v in config.get("env", {}).items() if v is not None})
for k, v in config.get("env", {}).items():
    if v is None:
        env.pop(k, None)

helpers = []
if "portal" in config:
    # A private session bus with a portal that answers the colour scheme.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
    helpers.append(bus)
    address = bus.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    ready = config["result"] + ".portal"
    helpers.append(subprocess.Popen(["/usr/bin/python3", os.path.join(here, "portal.py"), str(config["portal"]), ready], env=env))
    if not wait_for(lambda: os.path.exists(ready), 10, "the test portal"):
        finish(1)

errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stderr=errors, stdout=errors)
rect = wait_for(lambda: read_json(config["rect"]), 60, "the canvas rectangle")
if not rect:
    program.kill()
    finish(1)
result["rect"] = rect

# The window, given the focus itself: there is no window manager.
window = wait_for(lambda: xdotool("search", "--onlyvisible", "--pid", program.pid, "--name", "Velomark").split(), 10,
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


wait_for(settled, 20, "the painted canvas")

for step in config.get("steps", []):
    kind = step["do"]
    if kind == "shot":
        wait_for(settled, 10, "the painted canvas")
        grab(rect, step["path"])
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
        ready = config["result"] + ".source"
        source = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "drag_source.py"), step["file"], ready], env=env)
        helpers.append(source)
        where = wait_for(lambda: read_json(ready), 20, "the drag source")
        if where:
            xdotool("mousemove", where["x"], where["y"])
            time.sleep(0.2)
            xdotool("mousedown", 1)
            for i in range(1, 6):
                xdotool("mousemove", where["x"] - 4 * i, where["y"] + 4 * i)
                time.sleep(0.05)
            for i in range(1, 11):
                x = where["x"] + (centre[0] - where["x"]) * i // 10
                y = where["y"] + (centre[1] - where["y"]) * i // 10
                xdotool("mousemove", x, y)
                time.sleep(0.08)
            time.sleep(0.3)
            xdotool("mouseup", 1)
            wait_for(lambda: source.poll() is not None, 10, "the end of the drag")
            if window:
                xdotool("windowfocus", "--sync", window[-1])
    elif kind == "portal":
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                        "/org/freedesktop/portal/desktop", "--method", "org.velomark.TestPortal.SetScheme",
                        str(step["scheme"])], env=env, capture_output=True, timeout=20)
    elif kind == "copy":
        with open(step["from"], "rb") as src, open(step["to"], "wb") as dst:
            dst.write(src.read())
    elif kind == "wait_text":
        def has_text():
            try:
                return step["text"] in open(step["path"]).read()
            except OSError:
                return False
        wait_for(has_text, 20, step["path"] + " to hold " + step["text"])
    time.sleep(0.15)

if config.get("close", True):
    xdotool("mousemove", centre[0], centre[1])
    if window:
        xdotool("windowfocus", "--sync", window[-1])
    xdotool("key", "--clearmodifiers", "alt+F4")
try:
    result["exit"] = program.wait(timeout=30)
    result["ok"] = True
except subprocess.TimeoutExpired:
    log("the program did not end")
    program.kill()
    result["exit"] = program.wait()
for h in helpers:
    if h.poll() is None:
        h.terminate()
        try:
            h.wait(timeout=5)
        except subprocess.TimeoutExpired:
            h.kill()
errors.close()
result["stderr"] = open(config["result"] + ".stderr").read()
finish(0)
