#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run): starts it with the
run's environment, optionally waits for a dialog named in the dialog dump and presses keys on its
window, then waits for the program to end and writes what happened as JSON.

    exchange_drive.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "cwd": dir, "result": path, "timeout": s,
         "dialog": {"title": text, "keys": "Return", "dump": path},
         "window": {"name": text, "type": text, "keys": "Return", "shot_before": png},
         "end_when": {"file": path, "text": text}}
"dialog" waits for a declarative dialog of that title in the dialog dump and for its window to
hold the focus, presses the keys, and waits for the dump to show it gone; "window" for a window
whose name contains the text (a file dialog), types into it, then presses the keys. "end_when"
ends the program (SIGTERM) once the file holds the text.
"shot_before" photographs the screen before the first keys. The result holds "exit", "stdout",
"stderr", "dialog_seen", "window_seen", "window_geometry" ([x, y, width, height] of the window
once its place and size kept still) and "log".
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
# The whole run's hang guard: never shorter than a window's show and a program's end.
deadline = time.monotonic() + max(config.get("timeout", 0), xdrive.SHOW + xdrive.END)
dialog = config.get("dialog")
if dialog:
    def dialog_shown():
        # The dump is written by atomic replacement: read it whole each time.
        dump = xdrive.read_json(dialog["dump"]) or {}
        return dump.get("open") and dump.get("title") == dialog["title"]

    while time.monotonic() < deadline and program.poll() is None:
        if dialog_shown():
            result["dialog_seen"] = True
            break
        time.sleep(0.1)
    if result["dialog_seen"]:
        # The dump tells of the dialog as soon as it is made; its window is mapped and given the
        # focus later, and keys sent before then reach another window (a loaded machine widens
        # the gap). The keys go once the dialog's own window holds the X focus.
        def dialog_window():
            return program.poll() is None and xdrive.visible_window(dialog["title"], program.pid)

        found = xdrive.wait_for(dialog_window, deadline - time.monotonic(), what="the dialog's window",
                                log=result["log"])

        def focused():
            if program.poll() is not None:
                return True
            if xdotool("getwindowfocus").strip() == found:
                return True
            # Asked again until it holds (the next look tells): --sync could wait for ever.
            xdotool("windowfocus", found)
            return False

        if found and xdrive.wait_for(focused, deadline - time.monotonic(), what="the dialog's focus",
                                     log=result["log"]):
            xdotool("key", "--clearmodifiers", dialog.get("keys", "Return"))
            result["log"].append("keys sent")
            # The keys have landed once the dump no longer shows the dialog.
            xdrive.wait_for(lambda: program.poll() is not None or not dialog_shown(), deadline - time.monotonic(),
                            what="the dialog to close", log=result["log"])
    else:
        result["log"].append("the dialog never opened")
window = config.get("window")
if window:
    # The program's own X server: the named window is the program's (searched by name alone, as the
    # toolkit's dialog windows do not all carry the process id).
    def named():
        return xdotool("search", "--onlyvisible", "--name", window["name"]).split()

    found = xdrive.wait_for(lambda: named() or program.poll() is not None, deadline - time.monotonic(),
                            what="a window named " + window["name"], log=result["log"])
    if isinstance(found, list):
        result["window_seen"] = True
        # A file dialog is laid out and grown once it shows: its place and size once they have
        # kept still.
        rect = xdrive.settled_rect(found[-1], max(1, min(xdrive.STEP, deadline - time.monotonic())))
        result["window_geometry"] = [rect[k] for k in ("x", "y", "w", "h")] if rect else [-1, -1, -1, -1]
        if window.get("shot_before"):
            subprocess.run(["import", "-window", "root", window["shot_before"]], timeout=xdrive.STEP)
        # A file dialog drops keys that come while it still fills its list: type and press the
        # keys once it holds the focus, and again, each time after a longer wait, while it stays
        # open.
        attempt, patience = 0, 1.0
        while time.monotonic() < deadline and program.poll() is None and named():
            attempt += 1

            def focused():
                if program.poll() is not None or not named():
                    return True
                if xdotool("getwindowfocus").strip() == found[-1]:
                    return True
                xdotool("windowfocus", found[-1])
                return False

            xdrive.wait_for(focused, deadline - time.monotonic(), what="the window's focus", log=result["log"])
            # Gone meanwhile: the keys before took, and these would reach another window.
            if program.poll() is not None or not named():
                break
            if window.get("type"):
                xdotool("key", "--clearmodifiers", "ctrl+a")
                xdotool("type", "--delay", "20", window["type"])
            xdotool("key", "--clearmodifiers", window.get("keys", "Return"))
            result["log"].append("keys sent, attempt %d" % attempt)
            # The keys have landed once the window is gone.
            xdrive.wait_for(lambda: program.poll() is not None or not named(),
                            max(0, min(patience, deadline - time.monotonic())))
            patience *= 2
    else:
        result["log"].append("no window named " + window["name"])
end_when = config.get("end_when")
if end_when:
    # The run has done what it was for once the file holds the text: the program is asked to end
    # then (as a session's end asks it), rather than left to its quit bound.
    if xdrive.wait_for(lambda: program.poll() is not None or xdrive.file_holds(end_when["file"], end_when["text"]),
                       deadline - time.monotonic(), what=end_when["text"], log=result["log"]):
        if program.poll() is None:
            program.terminate()
result["exit"] = xdrive.wait_exit(program, deadline - time.monotonic(), result["log"])
out.close()
err.close()
result["stdout"] = xdrive.read_text(config["result"] + ".stdout")
result["stderr"] = xdrive.read_text(config["result"] + ".stderr")
xdrive.finish(config["result"], result, 0)
