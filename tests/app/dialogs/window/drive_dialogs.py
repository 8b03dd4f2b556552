#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) through its
dialogs, as a user would with the keyboard: starts the program with the run's environment, then
takes the steps and waits for the program to end; writes what happened as JSON.

    drive_dialogs.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "steps": [...]}
Steps: {"wait": path, "text": t}                  until the file holds the text (20 s at most)
       {"focus": title}                           gives the visible window of that title the focus
       {"type": text}, {"key": "Tab space Return"} real X key presses into the focused window
       {"drag_file": file, "rect": path}          drags the file from a file-manager window onto the
                                                  centre of the canvas (VELO_CANVAS_RECT's file)
       {"shot": path}                             the whole screen as PNG (ImageMagick's import)
       {"sleep": seconds}
       {"quit": true}                             Alt+F4 (Exit) in the main window
"""
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
drag_source = os.path.join(here, "..", "..", "frame", "window", "drag_source.py")
config = json.load(open(sys.argv[1]))
result = {"log": [], "exit": None}
focused = []


def log(text):
    result["log"].append(text)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=30).stdout


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    log("timed out waiting for " + what)
    return None


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def visible_window(title):
    ids = xdotool("search", "--onlyvisible", "--name", "^" + title + "$").split()
    return ids[-1] if ids else None


def main_window():
    # The program's largest visible window (its title follows the document).
    best, area = None, 0
    for w in xdotool("search", "--onlyvisible", "--pid", program.pid).split():
        geometry = xdotool("getwindowgeometry", "--shell", w)
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        a = int(values.get("WIDTH", 0)) * int(values.get("HEIGHT", 0))
        if a > area:
            best, area = w, a
    return best


env = dict(os.environ)
for k, v in config.get("env", {}).items():
    if v is None:
        env.pop(k, None)
    else:
        env[k] = v
errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)
helpers = []
for step in config.get("steps", []):
    if program.poll() is not None:
        log("the program ended early")
        break
    if "wait" in step:
        wait_for(lambda: step["text"] in read(step["wait"]), step.get("seconds", 20),
                 step["wait"] + " to hold " + step["text"])
    elif "focus" in step:
        window = wait_for(lambda: visible_window(step["focus"]), 20, "a window titled " + step["focus"])
        if window:
            xdotool("windowfocus", "--sync", window)
            focused.append(window)
            time.sleep(0.2)
    elif "type" in step:
        xdotool("type", "--delay", "40", step["type"])
    elif "key" in step:
        for key in step["key"].split():
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)
    elif "drag_file" in step:
        rect = wait_for(lambda: read(step["rect"]), 20, "the canvas rectangle")
        r = json.loads(rect) if rect else {"x": 400, "y": 300, "w": 10, "h": 10}
        centre = (int(r["x"] + r["w"] / 2), int(r["y"] + r["h"] / 2))
        ready = config["result"] + ".source"
        source = subprocess.Popen(["/usr/bin/python3", drag_source, step["drag_file"], ready], env=env)
        helpers.append(source)
        where = wait_for(lambda: read(ready) and json.loads(read(ready)), 20, "the drag source")
        if where:
            xdotool("mousemove", where["x"], where["y"])
            time.sleep(0.2)
            xdotool("mousedown", 1)
            for i in range(1, 6):
                xdotool("mousemove", where["x"] - 4 * i, where["y"] + 4 * i)
                time.sleep(0.05)
            for i in range(1, 11):
                xdotool("mousemove", where["x"] + (centre[0] - where["x"]) * i // 10,
                        where["y"] + (centre[1] - where["y"]) * i // 10)
                time.sleep(0.08)
            time.sleep(0.3)
            xdotool("mouseup", 1)
            wait_for(lambda: source.poll() is not None, 10, "the end of the drag")
    elif "shot" in step:
        subprocess.run(["import", "-window", "root", step["shot"]], capture_output=True, timeout=30)
    elif "sleep" in step:
        time.sleep(step["sleep"])
    elif "quit" in step:
        window = wait_for(main_window, 10, "the main window")
        if window:
            geometry = xdotool("getwindowgeometry", "--shell", window)
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            xdotool("mousemove", int(values.get("X", 0)) + 200, int(values.get("Y", 0)) + 200)
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.2)
        else:
            log("no main window to quit")
        xdotool("key", "--clearmodifiers", "alt+F4")
    time.sleep(0.1)
try:
    result["exit"] = program.wait(timeout=config.get("end_seconds", 30))
except subprocess.TimeoutExpired:
    log("the program did not end")
    program.kill()
    result["exit"] = program.wait()
for h in helpers:
    if h.poll() is None:
        h.kill()
errors.close()
result["stderr"] = read(config["result"] + ".stderr")
with open(config["result"] + ".tmp", "w") as f:
    json.dump(result, f)
os.replace(config["result"] + ".tmp", config["result"])
