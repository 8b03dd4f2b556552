#!/usr/bin/python3
"""Drives one run of the real velomark through its pages pane and find bar as a user would, with
xdotool at the places the pages dump gives: a click on a row, three wheel notches, a row dragged
past the next one, a word typed into the find field with Enter, Shift+Enter and Escape, and the
sidebar hidden with its shortcut. Keeps a copy of the dumps after each step. With "atspi", it also
lists the program's accessibles over AT-SPI at the start (run it under dbus-run-session with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). Run under xvfb-run.

    drive_panes.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "result": path, "dumps": {name: path},
         "menu": path (the run's VELO_MENU_DUMP), "word": text, "drag": bool, "atspi": bool, "hide": bool}
Result: {"log": [...], "exit": code, "steps": {name: {dump name: JSON}},
         "atspi": [{"name", "role", "description", "enabled", "showing"}, ...]}
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

config = json.load(open(sys.argv[1]))
dumps = config["dumps"]
result = {"log": [], "exit": None, "steps": {}}
log = result["log"]


def snap(name):
    result["steps"][name] = {k: xdrive.read_json(p) for k, p in dumps.items()}


def pages():
    return xdrive.read_json(dumps["pages"]) or {}


def wait_pages(expr, what, seconds=xdrive.STEP):
    return xdrive.wait_for(lambda: xdrive.json_holds(dumps["pages"], expr), seconds, errors=(KeyError, IndexError,
                           TypeError), what=what, log=log)


def wait_find(expr, what, seconds=xdrive.STEP):
    return xdrive.wait_for(lambda: xdrive.json_holds(dumps["find"], expr), seconds, errors=(KeyError, TypeError),
                           what=what, log=log)


def dump_written(path):
    """The dump file's identity: each write puts a new file in its place."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_ino, st.st_mtime_ns


def settle():
    """Waits until the rows stop moving (the strip's reveal of the current page scrolls over
    several timer steps)."""
    last = None
    end = time.monotonic() + xdrive.STEP
    while time.monotonic() < end:
        rows = pages().get("rows") or []
        now = rows[0]["y"] if rows else None
        if now is not None and now == last:
            return
        last = now
        time.sleep(0.4)


def accessibles():
    """The program's accessibles over AT-SPI: name, role, description and two states."""
    import pyatspi
    from atspi_walk import app_nodes
    out = []
    for a in app_nodes():
        try:
            states = a.getState()
            out.append({"name": a.name or "", "role": a.getRoleName(), "description": a.description or "",
                        "enabled": states.contains(pyatspi.STATE_ENABLED),
                        "showing": states.contains(pyatspi.STATE_SHOWING)})
        except Exception:
            continue
    return out


def centre(row):
    return row["x"] + row["w"] // 2, row["y"] + row["h"] // 2


env = xdrive.environment(config.get("env"))
errors = open(config["result"] + ".log", "w")
program = xdrive.subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)
try:
    if not wait_pages("len(d['rows']) >= 3 and d['thumbs_visible'] >= 3", "the pages pane", xdrive.SHOW):
        raise SystemExit
    window = xdrive.wait_for(lambda: xdrive.main_window(program.pid), xdrive.SHOW, what="the main window", log=log)
    xdrive.focus(window)
    if config.get("atspi"):
        # A find bar opened at start comes in over a few layouts: the dump and the nodes are taken
        # once both show its field.
        find_open = bool(wait_find("d['open']", "the find bar")) if "a11y" in dumps else False
        if find_open:
            xdrive.wait_for(lambda: xdrive.json_holds(dumps["a11y"], "any(r['id'] == 'FindField' and r['visible'] "
                                                                      "for r in d['rows'])"),
                            xdrive.STEP, errors=(KeyError, TypeError), what="the find field in the accessibility dump", log=log)

        def settled_nodes():
            nodes = accessibles()
            shown = {a["name"] for a in nodes if a["showing"]}
            return nodes if "Pages" in shown and (not find_open or "Find" in shown) else None
        nodes = xdrive.wait_for(settled_nodes, xdrive.SHOW, errors=(Exception,), what="the program over AT-SPI", log=log)
        result["atspi"] = nodes or []
    snap("start")
    # A click at the second row's centre (wholly in view: the reveal leaves the strip still).
    x, y = centre(pages()["rows"][1])
    xdrive.click_at(x, y)
    wait_pages("d['current'] == 2 and d['selection'] == [1]", "page 2 current")
    settle()
    snap("clicked")
    # Three wheel notches down over the pane.
    before = pages()["rows"][0]
    for _ in range(3):
        xdrive.xdotool("click", 5)
        time.sleep(0.05)
    wait_pages("d['rows'][0]['y'] != %d or d['rows'][0]['index'] != %d" % (before["y"], before["index"]), "the scroll")
    settle()
    snap("scrolled")
    # Back to the top, then row 1 dragged past the middle of row 2.
    for _ in range(14):
        xdrive.xdotool("click", 4)
        time.sleep(0.05)
    # Against the settled layout after the click: the find row may still be coming in at the start.
    wait_pages("d['rows'][0]['index'] == 0 and d['rows'][0]['y'] == %d" % result["steps"]["clicked"]["pages"]["rows"][0]["y"],
               "the scroll back")
    if config.get("drag"):
        rows = pages()["rows"]
        x0, y0 = centre(rows[0])
        target = rows[1]["y"] + rows[1]["h"] * 3 // 4 + 4
        xdrive.xdotool("mousemove", x0, y0)
        time.sleep(0.15)
        xdrive.xdotool("mousedown", 1)
        for k in range(1, 11):
            xdrive.xdotool("mousemove", x0, y0 + (target - y0) * k // 10)
            time.sleep(0.04)
        xdrive.xdotool("mouseup", 1)
        # The move is the run's first edit: Undo comes on once it is taken.
        xdrive.wait_for(lambda: xdrive.json_holds(config["menu"], "[i for i in d if i.get('selector') == 'undo:' "
                                                                   "and i.get('enabled')]"),
                        xdrive.STEP, errors=(KeyError, TypeError, AttributeError), what="the page moved (Undo)", log=log)
        snap("dragged")
    # The find field has the focus (x_find_text ran at start): a word, then the keys.
    word = config.get("word", "")
    if word:
        # Back to the field: the pane took the focus with the clicks.
        xdrive.xdotool("key", "--clearmodifiers", "ctrl+f")
        # Typed letters go wherever the focus is: the field first has to hold it.
        wait_find("d['field_focused']", "the find field's focus")
        xdrive.xdotool("type", "--delay", "60", word)
        # The whole search's hits: those found so far come first, while it goes on.
        wait_find("d['query'] == %r and d['count'] > 0 and d['current'] >= 1 and not d['searching']" % word,
                  "the hits")
        snap("found")
        # The first Enter shows the hit typing found; the next one steps.
        # The Enter handled: the bar writes its dump again once it has shown the hit.
        written = dump_written(dumps["find"])
        xdrive.xdotool("key", "Return")
        xdrive.wait_for(lambda: dump_written(dumps["find"]) != written, xdrive.STEP, what="the find dump after Enter",
                        log=log)
        snap("shown")
        xdrive.xdotool("key", "Return")
        wait_find("d['current'] == %d" % ((result["steps"]["shown"]["find"] or {}).get("current", 0) + 1), "Enter")
        snap("next")
        xdrive.xdotool("key", "shift+Return")
        wait_find("d['current'] == %d" % ((result["steps"]["shown"]["find"] or {}).get("current", 0)), "Shift+Enter")
        snap("previous")
        xdrive.xdotool("key", "Escape")
        wait_find("not d['open']", "Escape")
        snap("closed")
    if config.get("hide"):
        xdrive.focus(window)
        xdrive.xdotool("key", "--clearmodifiers", "ctrl+alt+p")
        wait_pages("not d['visible'] and d['rows'] == []", "the sidebar hidden")
        snap("hidden")
    snap("end")
    xdrive.focus(window)
    xdrive.xdotool("key", "--clearmodifiers", "alt+F4")
finally:
    result["exit"] = xdrive.wait_exit(program, xdrive.END, log)
    xdrive.write_result(config["result"], result)
