#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) through the
settings sheet, the information windows and the welcome card as a user would: starts the
program with the run's environment, takes the steps with real X input (xdotool) and, when the
run asks for it, reads the accessibility tree over AT-SPI; then waits for the program to end and
writes what happened as JSON.

    drive_surfaces.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "cwd": path, "result": path, "a11y": bool, "steps": [...]}
Steps:
  {"wait": path, "expr": python}        until expr holds for d = the file's JSON (the shared limits;
                                        a file being absent or not yet JSON counts as false)
  {"wait_text": path, "text": t}        until the file holds the text (the shared limits)
  {"focus": title}                      gives the visible window of that title the focus
  {"gone": title}                       until no visible window has that title
  {"focus_main": true}                  gives the program's main window the focus
  {"type": text}, {"key": "Tab Escape"} real X key presses into the focused window
  {"click_json": path, "expr": python}  a left click at the centre of the [x, y, w, h] expr gives
  {"wheel_json": path, "expr": python, "button": 5, "count": 1}
                                        the pointer there, then wheel clicks (4 up, 5 down)
  {"click_accessible": name, "role": r, "as": key, "button": 1}
                                        a click (3: the right button) at the centre of the
                                        accessible element (with "as", the point is kept for
                                        click_point)
  {"locate_accessible": name, "role": r, "as": key}
                                        keeps that point without a click: a later click_point
                                        comes at once, with no search of the tree (seconds on
                                        loaded processors)
  {"gone_accessible": name, "role": r}  until no showing accessible of that name (and role) is
                                        left: the dialog closed before the next is looked for
  {"click_point": key}                  a left click at a point kept before
  {"accessible_rows": title, "out": path}
                                        the labels under the window of that title, in tree order,
                                        as JSON: [[name, [child names]], ...] per container
  {"accessible_names": true, "out": path}
                                        every named element of the program that is showing, in
                                        tree order, as JSON: [[role, name], ...]
  {"file_filters": title, "names": [file names], "out": path}
                                        in the file dialog of that title, each entry of its "Files
                                        of type" list in turn (the list given the focus over AT-SPI,
                                        then Down): until the dialog shows the entry and lists the
                                        names the entry's patterns match (10 s at most), as JSON:
                                        [[entry, [names of `names` listed]], ...]; then Escape
  {"run": [argv...], "out": path, "background": bool}
                                        a helper program (its standard output to the file)
  {"wait_process": index}               until the background helper of that index has ended
  {"mark": name}                        the time now, kept in the result under that name
  {"shot": path}, {"sleep": seconds}
  {"quit": true}                        Alt+F4 (Exit) in the main window
"""
import atexit
import json
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, END, click_at, json_holds, limit, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "exit": None, "marks": {}, "helpers": []}
helpers = []
points = {}


def log(text):
    result["log"].append(text)


def wait_for(predicate, seconds, what):
    return xdrive.wait_for(predicate, seconds, errors=(Exception,), what=what, log=result["log"], step=0.03)


# -- AT-SPI (only with "a11y": the harness runs the whole drive in a session bus of its own)

def application():
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app and app.get_process_id() == program.pid:
                return app
        except Exception:
            continue
    return None


def walk(node, visit, depth=0):
    if node is None or depth > 60:
        return
    visit(node)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), visit, depth + 1)


def find_accessible(name, role):
    import pyatspi

    def search(node, depth):
        if node is None or depth > 60:
            return None
        try:
            if node.name == name and (not role or node.getRoleName() == role) and node.getState().contains(
                    pyatspi.STATE_SHOWING):
                return node
            count = node.childCount
        except Exception:
            return None
        for i in range(count):
            found = search(node.getChildAtIndex(i), depth + 1)
            if found:
                return found
        return None
    app = application()
    if app is None:
        return None
    # The newest windows (the dialog over the main window) first, and the first match only.
    for i in reversed(range(app.childCount)):
        found = search(app.getChildAtIndex(i), 1)
        if found:
            return found
    return None


def extents(node):
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def accessible_rows(title):
    app = application()
    windows = []
    walk(app, lambda n: windows.append(n) if n.name == title and n.getRoleName() in ("frame", "filler", "window") else None)
    if not windows:
        return None
    rows = []

    def visit(n):
        try:
            role = n.getRoleName()
        except Exception:
            return
        if role == "label" and n.parent is not None and n.parent.getRoleName() == "filler" and n.parent.childCount > 2:
            rows.append([n.name, []])  # a group's heading among the rows
        elif role == "filler" and n.childCount == 2 and all(
                n.getChildAtIndex(i).getRoleName() == "label" for i in range(2)):
            rows.append([n.name, [n.getChildAtIndex(i).name for i in range(2)]])
    walk(windows[0], visit)
    return rows


def file_dialog(title):
    app = application()
    if app is None:
        return None
    for i in reversed(range(app.childCount)):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title and w.getRoleName() == "dialog":
            return w
    return None


def type_combo(dialog):
    """The "Files of type" list: the combo box whose entries carry their patterns in parentheses."""
    found = []

    def visit(n):
        if n.getRoleName() == "combo box" and n.childCount == 1:
            entries = n.getChildAtIndex(0)
            names = [entries.getChildAtIndex(i).name for i in range(entries.childCount)]
            if names and all(name.endswith(")") and " (" in name for name in names):
                found.append((n, names))
    walk(dialog, visit)
    return found[0] if found else None


def listed_names(dialog, names):
    """The names of `names` the dialog's file views show, in the views' order, once each."""
    out = []

    def visit(n):
        if n.getRoleName() in ("table cell", "list item") and n.name in names and n.name not in out:
            out.append(n.name)
    walk(dialog, visit)
    return out


def matched(entry, names):
    import fnmatch
    patterns = entry[entry.rfind("(") + 1:-1].split(" ")
    return sorted(n for n in names if any(fnmatch.fnmatch(n.lower(), p.lower()) for p in patterns))


def file_filters(step):
    dialog = wait_for(lambda: file_dialog(step["file_filters"]), SHOW, "a file dialog " + step["file_filters"])
    rows = []
    combo = dialog and wait_for(lambda: type_combo(dialog), STEP, "its list of file types")
    if combo:
        import pyatspi
        node, entries = combo
        window = wait_for(lambda: xdrive.visible_window(step["file_filters"]), SHOW, "the window " + step["file_filters"])
        if window:
            xdotool("windowfocus", "--sync", window)
        # Tab until the list has the focus (it comes after the name field and the buttons), each
        # Tab once the one before has moved the focus (the toolkit takes the focus away from the
        # element that held it); then Down steps to the next entry without opening the list.
        def focused():
            return node.getState().contains(pyatspi.STATE_FOCUSED)

        def holder():
            held = []

            def visit(n):
                if not held and n.getState().contains(pyatspi.STATE_FOCUSED):
                    held.append(n)
            walk(dialog, visit)
            return held[0] if held else None

        for _ in range(12):
            if focused():
                break
            try:
                before = holder()
            except Exception:
                before = None
            xdotool("key", "--clearmodifiers", "Tab")
            moved = (lambda: not before.getState().contains(pyatspi.STATE_FOCUSED)) if before is not None else holder
            wait_for(lambda: focused() or moved(), STEP, "the focus to move on a Tab")
        for i, entry in enumerate(entries):
            if i > 0:
                xdotool("key", "--clearmodifiers", "Down")
            shown = wait_for(lambda: node.name == entry, STEP, "the entry " + entry)
            want = matched(entry, step["names"])
            listed = wait_for(lambda: sorted(listed_names(dialog, step["names"])) == want and listed_names(dialog, step["names"]),
                              STEP, "the files of " + entry) if shown else None
            rows.append([entry, listed if listed is not None else listed_names(dialog, step["names"])])
        xdotool("key", "--clearmodifiers", "Escape")
    with open(step["out"], "w") as f:
        json.dump(rows, f)


env = xdrive.environment(config.get("env", {}))
if config.get("a11y"):
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    # The accessibility bus comes first, so that the program finds it when it starts.
    # In a process group of its own: the launcher's dbus-daemon outlives a launcher killed alone.
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def end_bus():
        try:
            os.killpg(bus.pid, signal.SIGTERM)
            bus.wait(timeout=10)
            os.killpg(bus.pid, signal.SIGKILL)  # whatever of the group ignored the request
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(bus.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    atexit.register(end_bus)

    def bus_owned():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                               env=env, capture_output=True, text=True, timeout=STEP).stdout
        return "boolean true" in reply
    wait_for(bus_owned, SHOW, "the accessibility bus")
errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors,
                           cwd=config.get("cwd"))
for step in config.get("steps", []):
    if program.poll() is not None and "wait_process" not in step and "mark" not in step:
        log("the program ended early")
        break
    if "wait" in step:
        wait_for(lambda: json_holds(step["wait"], step["expr"]), limit(step), step["wait"] + ": " + step["expr"])
    elif "focus" in step:
        window = wait_for(lambda: xdrive.visible_window(step["focus"]), limit(step), "a window titled " + step["focus"])
        if window:
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.2)
    elif "gone" in step:
        wait_for(lambda: xdrive.visible_window(step["gone"]) is None or None, limit(step, STEP), "no window titled " + step["gone"])
    elif "wait_text" in step:
        wait_for(lambda: xdrive.file_holds(step["wait_text"], step["text"]), limit(step), step["wait_text"] + " to hold " + step["text"])
    elif "focus_main" in step:
        window = wait_for(lambda: xdrive.main_window(program.pid), SHOW, "the main window")
        if window:
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.2)
    elif "type" in step:
        xdotool("type", "--delay", "40", step["type"])
    elif "key" in step:
        for key in step["key"].split():
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)
    elif "click_json" in step or "wheel_json" in step:
        path = step.get("click_json") or step.get("wheel_json")
        rect = wait_for(lambda: json_holds(path, step["expr"]), limit(step), path + ": " + step["expr"])
        if rect and rect[2] > 0:
            click_at(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2, step.get("button", 1), step.get("count", 1))
        else:
            log("nothing to click at " + step["expr"])
    elif "click_accessible" in step or "locate_accessible" in step:
        name = step.get("click_accessible") or step["locate_accessible"]
        # Until the node found also has a place on the screen: one found while the toolkit is
        # still making (or replacing) it answers without its component interface.
        def placed():
            node = find_accessible(name, step.get("role"))
            box = node and extents(node)
            return box if box and box[2] > 0 and box[3] > 0 else None
        box = wait_for(placed, limit(step), "an accessible " + name)
        if box:
            x, y, w, h = box
            points[step.get("as", "")] = (x + w / 2, y + h / 2)
            if "click_accessible" in step:
                click_at(x + w / 2, y + h / 2, step.get("button", 1))
    elif "gone_accessible" in step:
        wait_for(lambda: find_accessible(step["gone_accessible"], step.get("role")) is None or None, limit(step, STEP),
                 "no accessible " + step["gone_accessible"])
    elif "click_point" in step:
        click_at(*points[step["click_point"]])
    elif "file_filters" in step:
        file_filters(step)
    elif "accessible_rows" in step:
        rows = wait_for(lambda: accessible_rows(step["accessible_rows"]), limit(step), "the rows of " + step["accessible_rows"])
        with open(step["out"], "w") as f:
            json.dump(rows or [], f)
    elif "accessible_names" in step:
        names = []

        def named(n):
            try:
                import pyatspi
                if n.name and n.getState().contains(pyatspi.STATE_SHOWING):
                    names.append([n.getRoleName(), n.name])
            except Exception:
                pass
        walk(application(), named)
        with open(step["out"], "w") as f:
            json.dump(names, f)
    elif "run" in step:
        out = open(step["out"], "w") if step.get("out") else subprocess.DEVNULL
        helper = subprocess.Popen(step["run"], stdout=out, stderr=subprocess.DEVNULL)
        helpers.append(helper)
        if not step.get("background"):
            helper.wait(timeout=SHOW)
    elif "wait_process" in step:
        helper = helpers[step["wait_process"]]
        try:
            helper.wait(timeout=limit(step))
        except subprocess.TimeoutExpired:
            log("the helper did not end")
    elif "mark" in step:
        result["marks"][step["mark"]] = time.monotonic()
        if step.get("helper") is not None:
            result["marks"][step["mark"] + "_helper_running"] = helpers[step["helper"]].poll() is None
    elif "shot" in step:
        subprocess.run(["import", "-window", "root", step["shot"]], capture_output=True, timeout=STEP)
    elif "sleep" in step:
        time.sleep(step["sleep"])
    elif "quit" in step:
        window = wait_for(lambda: xdrive.main_window(program.pid), SHOW, "the main window")
        if window:
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.2)
        xdotool("key", "--clearmodifiers", "alt+F4")
    time.sleep(0.1)
result["exit"] = xdrive.wait_exit(program, config.get("end_seconds") or END, result["log"])
for h in helpers:
    if h.poll() is None:
        h.kill()
    result["helpers"].append(h.returncode)
errors.close()
xdrive.write_result(config["result"], result)
