#!/usr/bin/python3
"""Drives the real velomark's feedback surfaces under the caller's X server (xvfb-run) as a user
would, and writes what happened as JSON.

    drive_feedback.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "mode": "palette" | "sheet",
         "message": text, "mock_log": path, "palette_dump": path, "dialog_dump": path, "status_dump": path,
         "main_title": the main window's title (a regular expression), "shot": path, "result": path}

palette: the Feedback palette (shown by palettes.ini) is found, its text area clicked at the
  place the content dump gives, the message typed and Return pressed; the run waits for the
  mock service to receive the report and for the palette to show it sent.
sheet: Help > Send Feedback... (Alt+H, Down and Return in the main window) opens the sheet; the message is typed
  into its first field, Tab and Return press Send; the run waits for the report, the sheet's
  thanks and its closing.
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"ok": False, "log": []}
READ_ERRORS = (OSError, ValueError, KeyError, IndexError, TypeError)


def finish(code):
    xdrive.finish(config["result"], result, code)


def wait_for(predicate, seconds, what=None):
    return xdrive.wait_for(predicate, seconds, READ_ERRORS, what=what, log=result["log"])


def read_json(path):
    with open(path) as f:
        return json.load(f)


def reports():
    if not os.path.exists(config["mock_log"]):
        return []
    out = []
    for line in open(config["mock_log"]):
        line = line.strip()
        if line:
            entry = json.loads(line)
            if entry.get("path") == "/report":
                out.append(entry)
    return out


def feedback_content():
    for p in read_json(config["palette_dump"])["palettes"]:
        if p["id"] == "feedback":
            return p["content"]
    return None


env = dict(os.environ)
env.update(config["env"])
errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config["args"], env=env, stdout=errors, stderr=errors)
try:
    if config["mode"] == "palette":
        window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Feedback$").split(), SHOW,
                          "the Feedback palette")
        if not window:
            result["log"].append("no Feedback window")
            finish(1)
        content = wait_for(lambda: feedback_content() if feedback_content().get("regions") else None, SHOW)
        if not content:
            result["log"].append("no content dump")
            finish(1)
        area = [r for r in content["regions"] if r["kind"] == 8][0]["rect"]
        x, y = area[0] + area[2] // 2, area[1] + area[3] // 2
        xdotool("mousemove", x, y, "click", "1")
        # The click begins editing in the text area: the keys typed next go to it.
        wait_for(lambda: feedback_content()["editing"], STEP, "the text area editing")
        xdotool("windowfocus", "--sync", window[0])
        xdotool("type", "--delay", "20", config["message"])
        time.sleep(0.3)
        result["typed"] = wait_for(lambda: feedback_content()["editing"] and feedback_content(), STEP)
        xdotool("key", "Return")
        got = wait_for(lambda: reports(), STEP)
        result["reports"] = reports()
        sent = wait_for(lambda: [m for m in feedback_content()["messages"] if m["ok"] == 1] and feedback_content(), STEP)
        result["content"] = feedback_content()
        time.sleep(0.5)
        subprocess.run(["import", "-window", "root", config["shot"]], timeout=STEP)
        result["ok"] = bool(got and sent)
    else:
        # Help > Send Feedback... from the keyboard, once the main window shows.
        main = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", config["main_title"]).split(), SHOW,
                        "the main window")
        if not main:
            result["log"].append("no main window")
            finish(1)
        # Keys reach the menus once the window shows the document in its status bar.
        if not wait_for(lambda: read_json(config["status_dump"])["pages"] > 0, SHOW, "the document in the status bar"):
            finish(1)
        xdotool("windowfocus", "--sync", main[0])
        # The menu opens on its first item, Velomark Help; Send Feedback... is the next one.
        shown = set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())
        xdotool("key", "alt+h")
        # The menu is a window of its own: once it shows, it takes the keys.
        wait_for(lambda: set(xdotool("search", "--onlyvisible", "--pid", program.pid).split()) - shown, STEP,
                 "the Help menu")
        xdotool("key", "Down")
        time.sleep(0.2)
        xdotool("key", "Return")
        dialog = wait_for(lambda: read_json(config["dialog_dump"])["open"] and read_json(config["dialog_dump"]), SHOW)
        window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Send Feedback$").split(), SHOW)
        if not dialog or not window:
            result["log"].append("no sheet")
            finish(1)
        result["opened"] = dialog
        # Where the sheet stays once laid out and placed over the main window.
        r = xdrive.settled_rect(window[-1])
        geometry = {"X": r["x"], "Y": r["y"], "WIDTH": r["w"], "HEIGHT": r["h"]} if r else xdrive.geometry(window[-1])
        result["geometry"] = geometry
        # The message box lies under the heading and the hint, across the sheet.
        xdotool("mousemove", geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + 120, "click", "1")
        xdotool("windowfocus", "--sync", window[-1])
        xdotool("type", "--delay", "20", config["message"])
        # The sheet's dump holds the message once the field has taken every key.
        wait_for(lambda: [f for f in read_json(config["dialog_dump"])["fields"] if f["text"] == config["message"]],
                 STEP, "the message in the sheet's field")
        subprocess.run(["import", "-window", "root", config["shot"]], timeout=STEP)
        focused = read_json(config["dialog_dump"])["focus"]
        xdotool("key", "Tab")
        # Send holds the focus once the Tab is taken: Return presses it.
        wait_for(lambda: read_json(config["dialog_dump"])["focus"] != focused, STEP, "the focus moved on by Tab")
        xdotool("key", "Return")
        got = wait_for(lambda: reports(), STEP)
        result["reports"] = reports()
        statuses = []

        def closed():
            d = read_json(config["dialog_dump"])
            status = [f for f in d["fields"] if f["id"] == "fb_status"]
            if status and (not statuses or statuses[-1] != status[0]["text"]):
                statuses.append(status[0]["text"])
            return not d["open"]
        result["closed"] = bool(wait_for(closed, STEP))
        result["statuses"] = statuses
        result["ok"] = bool(got and result["closed"])
finally:
    xdrive.stop(program)
    errors.close()
    result["stderr"] = xdrive.read_text(config["result"] + ".stderr")[-4000:]
    xdrive.write_result(config["result"], result)
finish(0 if result["ok"] else 1)
