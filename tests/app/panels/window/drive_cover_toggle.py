"""Show Cover Page in the pages pane's menu, as a user and a screen reader meet it: the menu is
opened on a row of the pane, the item's checked state is read over AT-SPI, and the item is
clicked, a few times over; then the window is closed.

Usage: drive_cover_toggle.py RUN.json, RUN.json holding
  {"program", "args", "env", "result", "pages": the VELO_PAGES_DUMP path, "clicks": n}
The result holds "log", "exit" and "checked": the item's checked state at each opening (n + 1).
Run under dbus-run-session with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

config = json.load(open(sys.argv[1]))
result = {"log": [], "exit": None, "checked": []}
log = result["log"]


def cover_item():
    """The item's accessible while a menu shows it, else None."""
    import pyatspi
    from atspi_walk import app_nodes
    for a in app_nodes():
        try:
            if a.name == "Show Cover Page" and a.getState().contains(pyatspi.STATE_SHOWING):
                return a
        except Exception:
            continue
    return None


env = xdrive.environment(config.get("env"))
errors = open(config["result"] + ".log", "w")
program = xdrive.subprocess.Popen([config["program"]] + config.get("args", []), env=env, stdout=errors, stderr=errors)
try:
    rows = xdrive.wait_for(lambda: (xdrive.read_json(config["pages"]) or {}).get("rows") or None, xdrive.SHOW,
                           errors=(KeyError, TypeError), what="the pages pane", log=log)
    window = xdrive.wait_for(lambda: xdrive.main_window(program.pid), xdrive.SHOW, what="the main window", log=log)
    if not rows or not window:
        raise SystemExit
    xdrive.focus(window)
    row = rows[0]
    for i in range(config["clicks"] + 1):
        xdrive.click_at(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
        item = xdrive.wait_for(cover_item, xdrive.STEP, errors=(Exception,), what="Show Cover Page over AT-SPI", log=log)
        if item is None:
            break
        import pyatspi
        result["checked"].append(item.getState().contains(pyatspi.STATE_CHECKED))
        if i == config["clicks"]:
            xdrive.xdotool("key", "Escape")
            break
        box = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdrive.click_at(box.x + box.width // 2, box.y + box.height // 2)
        xdrive.wait_for(lambda: cover_item() is None, xdrive.STEP, errors=(Exception,), what="the menu closed", log=log)
    xdrive.wait_for(lambda: cover_item() is None, xdrive.STEP, errors=(Exception,), what="the last menu closed", log=log)
    xdrive.focus(window)
    xdrive.xdotool("key", "--clearmodifiers", "alt+F4")
finally:
    result["exit"] = xdrive.wait_exit(program, xdrive.END, log)
    errors.close()
    xdrive.write_result(config["result"], result)
