#!/usr/bin/python3
"""Types composed characters into a text box of the real velomark through Qt's compose input
context, as a user with a Compose key would: a compose table of its own (XCOMPOSEFILE) gives
e + ' -> é, a + ' -> á and g + c -> U+1D11E; xdotool presses Multi_key (Right Alt, set by setxkbmap
before the program starts) and the keys of each sequence. The text box is the one VELO_TOOL_GESTURE draws. Keeps
the input-method dump after each character, then deletes back to the two characters the default
text-box font can write and ends the box with Ctrl+Enter so that the file saved at the close holds
them. Run under xvfb-run.

    drive_compose.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "ime": path, "canvas": path}
Result: {"log": [...], "exit": code, "steps": {name: ime dump}, "canvas": canvas rectangle}
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "exit": None, "steps": {}, "canvas": None}
log = result["log"]
ime = config["ime"]

SEQUENCES = [("e_acute", ["e", "apostrophe"], 1), ("a_acute", ["a", "apostrophe"], 1), ("clef", ["g", "c"], 2)]
table = os.path.join(os.path.dirname(config["result"]), "Compose")
with open(table, "w", encoding="utf-8") as f:
    f.write('<Multi_key> <e> <apostrophe> : "\u00e9"\n<Multi_key> <a> <apostrophe> : "\u00e1"\n'
            '<Multi_key> <g> <c> : "\U0001D11E"\n')

env = xdrive.environment(dict(config.get("env") or {}, XCOMPOSEFILE=table, QT_IM_MODULE="compose"))
errors = open(config["result"] + ".log", "w")
# Multi_key on a key of the server's map before the program reads the map: xdotool would
# otherwise bind it to a spare keycode at each press, and a loaded program can take a press
# before it has seen the new map (the sequence then arrives as plain keys).
xdrive.subprocess.run(["setxkbmap", "-option", "compose:ralt"], env=env, stdout=errors, stderr=errors, timeout=xdrive.STEP)
program = xdrive.subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)


def ime_holds(expr, what, seconds=xdrive.STEP):
    return xdrive.wait_for(lambda: xdrive.json_holds(ime, expr), seconds, errors=(KeyError, TypeError), what=what,
                           log=log)


try:
    if not ime_holds("d['session'] and d['focused']", "the text box's input session", xdrive.SHOW):
        raise SystemExit
    window = xdrive.wait_for(lambda: xdrive.main_window(program.pid), xdrive.SHOW, what="the main window", log=log)
    xdrive.focus(window)
    # The scripted run writes the canvas's rectangle once, some time after the text box opens.
    result["canvas"] = xdrive.wait_for(lambda: xdrive.json_holds(config["canvas"], "d if d['w'] > 0 else None"), xdrive.SHOW,
                                       errors=(KeyError, TypeError), what="the canvas rectangle", log=log)
    units = 0
    for commits, (name, keys, width) in enumerate(SEQUENCES, start=1):
        xdrive.xdotool("key", "--delay", "80", "Multi_key", *keys)
        units += width
        # The dump that shows the character with its commit counted and the composition closed;
        # on a time-out, the last dump tells the test what came instead.
        ime_holds("d['text_u16'] == %d and d['updates'] == %d and not d['composing']" % (units, commits), name)
        result["steps"][name] = xdrive.read_json(ime)
    # Back to what Helvetica can write (one press per UTF-16 unit of the clef at most), each
    # press once the previous one has reached the box.
    for _ in range(2):
        before = xdrive.json_holds(ime, "d['text_u16']")
        if before is None or before <= 2:
            break
        xdrive.xdotool("key", "BackSpace")
        ime_holds("d['text_u16'] < %d" % before, "a BackSpace")
    ime_holds("d['text_u16'] == 2", "the clef deleted")
    result["steps"]["trimmed"] = xdrive.read_json(ime)
    xdrive.xdotool("key", "ctrl+Return")
    time.sleep(0.8)
    xdrive.focus(window)
    xdrive.xdotool("key", "--clearmodifiers", "alt+F4")
finally:
    result["exit"] = xdrive.wait_exit(program, xdrive.END, log)
    xdrive.write_result(config["result"], result)
