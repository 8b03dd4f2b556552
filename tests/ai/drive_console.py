#!/usr/bin/python3
"""Drives the real velomark's AI console under the caller's X server (xvfb-run) as a user would:
starts the program with the run's environment (palettes.ini there shows the console), finds the
console's window, clicks its prompt editor, gives the window the focus (no window manager),
types the request, presses Return, waits for the history file to hold the answer, takes a
screenshot and ends the program. Writes what happened as JSON.

    drive_console.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "prompt": text, "history": path,
         "want": text, "shot": path, "result": path, "palettes": the run's VELO_PALETTES_DUMP}
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, wait_for, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"ok": False, "log": []}


def finish(code):
    xdrive.finish(config["result"], result, code)


env = dict(os.environ)
env.update(config["env"])
program = subprocess.Popen([config["program"]] + config["args"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
try:
    window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^AI Console$").split(), SHOW)
    if not window:
        result["log"].append("no AI Console window")
        finish(1)
    window = window[0]
    # Its place once it has kept it (a window just shown on a loaded machine is still laid out).
    xdrive.settled_rect(window)
    geometry = xdrive.geometry(window)
    result["geometry"] = geometry
    # The program's own word that the console is shown on the screen.
    if not wait_for(lambda: xdrive.json_holds(config["palettes"], "[p for p in d['palettes'] if p['id'] == 'ai' and "
                                                                  "p['shown'] and p['on_screen']]"),
                    SHOW, errors=(KeyError, TypeError), what="the console in the palettes dump", log=result["log"]):
        finish(1)
    # The prompt editor runs along the bottom of the console.
    xdotool("mousemove", geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] - 22, "click", "1")
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "20", config["prompt"])
    time.sleep(0.3)
    xdotool("key", "Return")
    text = wait_for(lambda: os.path.exists(config["history"]) and config["want"] in open(config["history"]).read()
                    and open(config["history"]).read(), STEP)
    result["history"] = text or (open(config["history"]).read() if os.path.exists(config["history"]) else None)
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", config["shot"]], timeout=STEP)
    result["ok"] = bool(text)
finally:
    xdrive.stop(program)
finish(0 if result["ok"] else 1)
