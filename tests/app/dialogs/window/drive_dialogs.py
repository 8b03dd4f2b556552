#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) through its
dialogs, as a user would with the keyboard: starts the program with the run's environment, then
takes the steps and waits for the program to end; writes what happened as JSON.

    drive_dialogs.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "steps": [...],
         "wm": command (optional: a window manager started first, waited for and stopped at the end),
         "cwd": folder (optional: the program's working folder),
         "portal": path (optional: the test desktop portal of tests/app/frame/window/portal.py on the
                   run's session bus, keeping its record of calls in that file)}
Steps: {"wait": path, "text": t}                  until the file holds the text (20 s at most)
       {"wait": path, "expr": python}             until expr holds for d = the file's JSON
       {"click_json": path, "expr": python}       a left click at the point [x, y] (or the centre
                                                  of the [x, y, w, h]) that expr gives
       {"wheel_json": path, "expr": python, "notches": n}  n wheel notches down (up when n < 0)
                                                  at the point click_json would click
       {"focus": title}                           gives the visible window of that title the focus
       {"focus": title, "new": true}              the same for a window of that title not focused
                                                  before (a prompt asked again)
       {"wait_window": title}                     until a visible window's title starts with it
       {"type": text}, {"key": "Tab space Return"} real X key presses into the focused window
       {"drag_file": file, "rect": path}          drags the file from a file-manager window onto the
                                                  centre of the canvas (VELO_CANVAS_RECT's file)
       {"shot": path}                             the whole screen as PNG (ImageMagick's import)
       {"wait_gone": title}                       until no visible window has exactly that title
       {"close": title}                           Alt+F4 in the window of that exact title, then
                                                  until it is gone
       {"geometry": title, "as": name}            that window's {"x","y","w","h"} on the screen in
                                                  result["records"][name]
       {"activate": title}                        asks the window manager to activate (and raise) that
                                                  window, until it is the active one
       {"above": [titles], "over": title, "as": name}  until the window manager stacks those windows
                                                  over that one; the stacking order's titles, bottom
                                                  first, in result["records"][name]
       {"record": path, "as": name}               keeps the file's JSON in result["records"][name]
       {"cpu": seconds, "as": name}               the program's processor time (all threads, user
                                                  and system) over that many seconds, as a share
                                                  of one processor, in result["cpu"][name]
       {"run": [argv...]}                         runs that command (another program at work beside
                                                  the window) and waits for it; a failure is logged
       {"signal": "TERM"}                         sends the program that signal
       {"alive": name}                            whether the program still runs, in
                                                  result["records"][name]
       {"portal_state": n}                        the test portal tells its session monitors the
                                                  session's state n (2: query-end)
       {"sleep": seconds}
       {"quit": true}                             Alt+F4 (Exit) in the main window
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, END, limit, read_text, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "exit": None, "records": {}, "cpu": {}}
focused = []


def log(text):
    result["log"].append(text)


def wait_for(predicate, seconds, what):
    # A JSON file read while it holds another record (a key or an item missing) counts as false.
    return xdrive.wait_for(predicate, seconds, errors=(KeyError, IndexError, TypeError), what=what, log=result["log"])


env = xdrive.environment(config.get("env", {}))
errors = open(config["result"] + ".stderr", "w")
manager = None
if config.get("wm"):
    manager = subprocess.Popen(config["wm"], stdout=errors, stderr=errors)
    wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                                   text=True).stdout, SHOW, "the window manager")


def stacking():
    """The managed windows' titles, bottom first, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    ids = [int(x.strip(), 16) for x in out.split("#", 1)[1].split(",")] if "#" in out else []
    return [xdotool("getwindowname", i).strip() for i in ids]


def stacked_over(above, over):
    order = stacking()
    return over in order and all(t in order and order.index(t) > order.index(over) for t in above)

helpers = []
if config.get("portal"):
    ready = config["result"] + ".portal"
    helpers.append(subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                                      "frame", "window", "portal.py"),
                                     "0", ready, "log=" + config["portal"]], env=env, stdout=errors, stderr=errors))
    wait_for(lambda: os.path.exists(ready), SHOW, "the test portal")

program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors,
                           cwd=config.get("cwd"))
for step in config.get("steps", []):
    if program.poll() is not None:
        log("the program ended early")
        break
    if "wait" in step and "expr" in step:
        wait_for(lambda: xdrive.json_holds(step["wait"], step["expr"]), limit(step),
                 step["wait"] + ": " + step["expr"])
    elif "wait" in step:
        wait_for(lambda: xdrive.file_holds(step["wait"], step["text"]), limit(step),
                 step["wait"] + " to hold " + step["text"])
    elif "click_json" in step:
        at = wait_for(lambda: xdrive.json_holds(step["click_json"], step["expr"]), limit(step),
                      step["click_json"] + ": " + step["expr"])
        if at:
            xdrive.click_at(at[0] + (at[2] / 2 if len(at) > 2 else 0), at[1] + (at[3] / 2 if len(at) > 3 else 0))
        else:
            log("nothing to click at " + step["expr"])
    elif "wheel_json" in step:
        at = wait_for(lambda: xdrive.json_holds(step["wheel_json"], step["expr"]), limit(step),
                      step["wheel_json"] + ": " + step["expr"])
        notches = int(step.get("notches", 1))
        if at:
            xdrive.click_at(at[0] + (at[2] / 2 if len(at) > 2 else 0), at[1] + (at[3] / 2 if len(at) > 3 else 0),
                            button=5 if notches > 0 else 4, count=abs(notches))
        else:
            log("nowhere to turn the wheel at " + step["expr"])
    elif "wait_window" in step:
        wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^" + re.escape(step["wait_window"])).split(),
                 limit(step),
                 "a window titled " + step["wait_window"])
    elif "wait_gone" in step:
        wait_for(lambda: not xdrive.visible_window(step["wait_gone"], program.pid), limit(step, STEP),
                 "no window titled " + step["wait_gone"])
    elif "focus" in step:
        def fresh():
            window = xdrive.visible_window(step["focus"])
            return window if window and not (step.get("new") and window in focused) else None
        window = wait_for(fresh, limit(step), ("a new" if step.get("new") else "a") + " window titled " + step["focus"])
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
        r = wait_for(lambda: xdrive.read_json(step["rect"]), limit(step), "the canvas rectangle") or {"x": 400, "y": 300, "w": 10,
                                                                                              "h": 10}
        centre = (int(r["x"] + r["w"] / 2), int(r["y"] + r["h"] / 2))
        xdrive.drag_file(step["drag_file"], centre, env, config["result"] + ".source", helpers, result["log"])
    elif "shot" in step:
        subprocess.run(["import", "-window", "root", step["shot"]], capture_output=True, timeout=STEP)
    elif "close" in step:
        window = wait_for(lambda: xdrive.visible_window(step["close"], program.pid), limit(step), "a window titled " + step["close"])
        if window:
            xdrive.focus(window)
            xdotool("key", "--clearmodifiers", "alt+F4")
            wait_for(lambda: window not in xdotool("search", "--onlyvisible", "--pid", program.pid).split(), STEP,
                     "the window " + step["close"] + " closed")
    elif "geometry" in step:
        window = wait_for(lambda: xdrive.visible_window(step["geometry"], program.pid), limit(step), "a window titled " + step["geometry"])
        result["records"][step["as"]] = xdrive.rect_of(window) if window else None
    elif "activate" in step:
        window = wait_for(lambda: xdrive.visible_window(step["activate"], program.pid), limit(step), "a window titled " + step["activate"])
        if window:
            xdotool("windowactivate", "--sync", window)
    elif "above" in step:
        wait_for(lambda: stacked_over(step["above"], step["over"]), limit(step, STEP),
                 ", ".join(step["above"]) + " stacked over " + step["over"])
        result["records"][step["as"]] = stacking()
    elif "record" in step:
        result["records"][step["as"]] = xdrive.read_json(step["record"])
    elif "cpu" in step:
        result["cpu"][step["as"]] = xdrive.cpu_share(program.pid, step["cpu"])
    elif "run" in step:
        done = subprocess.run(step["run"], capture_output=True, text=True, timeout=limit(step))
        if done.returncode != 0:
            log("%s ended with %d: %s" % (step["run"][0], done.returncode, done.stderr.strip()))
    elif "signal" in step:
        program.send_signal(getattr(signal, "SIG" + step["signal"]))
    elif "alive" in step:
        result["records"][step["alive"]] = program.poll() is None
    elif "portal_state" in step:
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                               "/org/freedesktop/portal/desktop", "--method", "org.velomark.TestPortal.SetSessionState",
                               str(step["portal_state"])], env=env, capture_output=True, text=True, timeout=STEP)
        if done.returncode != 0 or "uint32 0," in done.stdout:
            log("the portal's monitors did not hear the state: " + (done.stdout + done.stderr).strip())
    elif "sleep" in step:
        time.sleep(step["sleep"])
    elif "quit" in step:
        window = wait_for(lambda: xdrive.main_window(program.pid), limit(step), "the main window")
        if window:
            r = xdrive.rect_of(window) or {"x": 0, "y": 0}
            xdotool("mousemove", r["x"] + 200, r["y"] + 200)
            xdrive.focus(window)
        else:
            log("no main window to quit")
        xdotool("key", "--clearmodifiers", "alt+F4")
    time.sleep(0.1)
result["exit"] = xdrive.wait_exit(program, config.get("end_seconds") or END, result["log"])
for h in helpers:
    if h.poll() is None:
        h.kill()
if manager:
    xdrive.stop(manager)
errors.close()
result["stderr"] = read_text(config["result"] + ".stderr")
xdrive.write_result(config["result"], result)
