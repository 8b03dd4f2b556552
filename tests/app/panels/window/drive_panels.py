#!/usr/bin/python3
"""Drives one run of the real velomark through its header and status bar as a user would: finds
the controls by their accessible names over AT-SPI and clicks and types at their places on the
screen with xdotool; after each step keeps copies of the dumps. Run under xvfb-run and
dbus-run-session (the accessibility bus is started on demand).

    drive_panels.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "dumps": {"status": path, ...},
         "steps": [...], "end_seconds": n}
Steps:  {"wait": dump, "key": k, "value": v}   until the dump's key equals the value (10 s at most;
                                              with "not": true, until it differs; with "and":
                                              {k: v, ...}, those keys hold those values too)
        {"wait": dump, "expr": python}        until the expression over d (the dump) holds
        {"click": name, "role": r, "prefix": bool}  a left click at the centre of that control
        {"type": text}, {"key": "Return"}     real X key presses into the focused window
        {"windowsize": w}                     resizes the main window (xdotool), then settles
        {"rows": ["name|role", ...]}          records the screen rectangles of those controls
        {"windows": true}                     records the program's shown X windows (x, y, w, h)
        {"rewritten": path}                   until that file was written again after the last
                                              click (10 s at most)
        {"wait_windows": n}                   until the program shows n windows more than it
                                              showed as the last click began (0: as many)
        {"checked": ["name|role", ...]}       records whether those controls are checked
                                              (AT-SPI's checked state)
        {"texts": role}                       records the names of the shown controls of that role
        {"shot": path}                        the whole screen as PNG (ImageMagick's import)
        {"sleep": seconds}, {"quit": true}    Alt+F4 in the main window
Every step's record: {"step": i, "dumps": {name: JSON or null}, "xwininfo": width, "rects": {...},
"windows": [...], "texts": [...]}.
"""
import json
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
from atspi_walk import app_nodes  # noqa: E402
from xdrive import SHOW, STEP, END, limit  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "exit": None, "steps": []}


def log(text):
    result["log"].append(text)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=STEP).stdout


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    log("timed out waiting for " + what)
    return None


def shown_windows():
    out = []
    for w in xdotool("search", "--onlyvisible", "--pid", program.pid).split():
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", w).split() if "=" in line)
        out.append({"id": w, "x": int(values.get("X", 0)), "y": int(values.get("Y", 0)),
                    "w": int(values.get("WIDTH", 0)), "h": int(values.get("HEIGHT", 0))})
    return out


def main_window():
    best, area = None, 0
    for w in shown_windows():
        if w["w"] * w["h"] > area:
            best, area = w["id"], w["w"] * w["h"]
    return best


def xwininfo_width(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, timeout=STEP).stdout
    for line in out.splitlines():
        if line.strip().startswith("Width:"):
            return int(line.split(":")[1])
    return None


def extents(a):
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return {"x": e.x, "y": e.y, "w": e.width, "h": e.height}


def find(name, role=None, prefix=False):
    for a in app_nodes():
        try:
            n = a.name or ""
            if (n.startswith(name) if prefix else n == name) and (role is None or a.getRoleName() == role):
                if not a.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                r = extents(a)
                if r["w"] > 0 and r["h"] > 0:
                    return a, r
        except Exception:
            continue
    return None, None


def shown_names(role):
    out = []
    for a in app_nodes():
        try:
            if a.getRoleName() == role and a.getState().contains(pyatspi.STATE_SHOWING):
                out.append(a.name or "")
        except Exception:
            continue
    return out


def file_stamp(path):
    """The file's inode and modification time: a dump replaced by a new write has another."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_ino, st.st_mtime_ns


watched = [step["rewritten"] for step in config.get("steps", []) if "rewritten" in step]
stamps_at_click = {}
windows_at_click = None


def record(i, rects=None, windows=None, texts=None, checked=None):
    window = main_window()
    entry = {"step": i, "dumps": {k: read_json(v) for k, v in config.get("dumps", {}).items()},
             "xwininfo": xwininfo_width(window) if window else None}
    if rects is not None:
        entry["rects"] = rects
    if windows is not None:
        entry["windows"] = windows
    if texts is not None:
        entry["texts"] = texts
    if checked is not None:
        entry["checked"] = checked
    result["steps"].append(entry)


env = dict(os.environ)
for k, v in config.get("env", {}).items():
    if v is None:
        env.pop(k, None)
    else:
        env[k] = v
errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)
wait_for(main_window, SHOW, "the main window")
window = main_window()
if window:
    xdotool("windowfocus", "--sync", window)
for i, step in enumerate(config.get("steps", [])):
    if program.poll() is not None:
        log("the program ended early at step %d" % i)
        break
    rects = windows = texts = checked = None
    if "wait" in step:
        path = config["dumps"][step["wait"]]
        differ = step.get("not", False)
        also = step.get("and", {})

        def holds(d):
            if "expr" in step:
                try:
                    return bool(eval(step["expr"], {}, {"d": d}))
                except (KeyError, TypeError, IndexError):
                    return False  # not written yet, or half a dump
            return (d.get(step["key"], object()) == step["value"]) != differ and all(
                d.get(k, object()) == v for k, v in also.items())
        wait_for(lambda: holds(read_json(path) or {}), limit(step),
                 "%s %s" % (step["wait"], step.get("expr") or "%s %s %r %r" % (
                     step["key"], "!=" if differ else "=", step["value"], also)))
    elif "rewritten" in step:
        wait_for(lambda: file_stamp(step["rewritten"]) != stamps_at_click.get(step["rewritten"]), STEP,
                 step["rewritten"] + " written again")
    elif "wait_windows" in step:
        want = (windows_at_click or 0) + step["wait_windows"]
        wait_for(lambda: len(shown_windows()) == want, limit(step, STEP), "%d shown windows" % want)
    elif "click" in step:
        a, r = wait_for(lambda: (lambda f: f if f[0] is not None else None)(find(step["click"], step.get("role"),
                                                                            step.get("prefix", False))),
                        limit(step), "a control named " + step["click"]) or (None, None)
        if r:
            stamps_at_click = {path: file_stamp(path) for path in watched}
            windows_at_click = len(shown_windows())
            xdotool("mousemove", r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
            time.sleep(0.05)
            xdotool("click", 1)
            time.sleep(step.get("settle", 0.4))
        else:
            log("no control named " + step["click"])
    elif "type" in step:
        xdotool("type", "--delay", "30", step["type"])
    elif "key" in step:
        for key in step["key"].split():
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)
        time.sleep(0.3)
    elif "windowsize" in step:
        w = main_window()
        if w:
            xdotool("windowsize", "--sync", w, step["windowsize"], step.get("height", 900))
        time.sleep(step.get("settle", 0.8))
    elif "rows" in step:
        rects = {}
        for entry in step["rows"]:
            name, _, role = entry.partition("|")
            _, r = find(name, role or None)
            rects[name] = r
    elif "windows" in step:
        windows = shown_windows()
    elif "checked" in step:
        checked = {}
        for entry in step["checked"]:
            name, _, role = entry.partition("|")
            a, _ = find(name, role or None)
            checked[name] = a is not None and a.getState().contains(pyatspi.STATE_CHECKED)
    elif "texts" in step:
        texts = shown_names(step["texts"])
    elif "shot" in step:
        subprocess.run(["import", "-window", "root", step["shot"]], capture_output=True, timeout=STEP)
    elif "sleep" in step:
        time.sleep(step["sleep"])
    elif "quit" in step:
        w = main_window()
        if w:
            xdotool("windowfocus", "--sync", w)
            time.sleep(0.2)
        xdotool("key", "--clearmodifiers", "alt+F4")
    if "quit" not in step:
        record(i, rects, windows, texts, checked)
    time.sleep(0.05)
try:
    result["exit"] = program.wait(timeout=config.get("end_seconds") or END)
except subprocess.TimeoutExpired:
    log("the program did not end")
    program.kill()
    result["exit"] = program.wait()
errors.close()
try:
    result["stderr"] = open(config["result"] + ".stderr").read()[-4000:]
except OSError:
    result["stderr"] = ""
with open(config["result"] + ".tmp", "w") as f:
    json.dump(result, f)
os.replace(config["result"] + ".tmp", config["result"])
