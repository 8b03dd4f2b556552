#!/usr/bin/python3
"""The real velomark on a long document whose model, once read, is held on a FIFO
(VELO_READ_AHEAD_MODEL_HOLD), under the caller's X server (xvfb-run) with openbox: page 1, drawn
beside the model's reading, is on the screen in the document's place while nothing is open; once
the model is let go the document opens, and its page 1 lies on the very pixels the stand-in had.
Everything waited for is a line the program prints, a dump it writes or the screen showing a page;
the limits only turn a hang into a failure.

    first_page_stands_in.py RUN.json    (program, file, pages, dir; writes dir/result.json)

Result: {"drawn_in_place", "pages_while_held", "enabled_while_held", "sheet_while_held",
         "pages_after", "sheet_after", "differing", "inked", "frame_sizes", "log": [...]}

frame_sizes: the canvas's size ([width, height]) in every frame from the first that drew the
stand-in to the document's settled screen, from the program's FRAME lines.
"""
import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "common"))
import xdrive  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_lines import ProgramLines  # noqa: E402
from xdrive import read_json  # noqa: E402
from xscreen import Screen  # noqa: E402

LIMIT = xdrive.SHOW
WIDTH, HEIGHT = 1600, 1000
SHADOW, WHITE = (0xD4, 0xD4, 0xD4), (0xFF, 0xFF, 0xFF)
FRAME = re.compile(r"\bms\s+FRAME\s+(\d+)x(\d+)\b")

cfg = json.load(open(sys.argv[1]))
run = cfg["dir"]
fifo = os.path.join(run, "hold")
os.mkfifo(fifo)
status, menu = os.path.join(run, "status.json"), os.path.join(run, "menu.json")
result = {"log": []}
manager = xdrive.keyless_openbox(run, result["log"])
env = xdrive.environment({"LUMO_PERF_STDOUT": "1", "VELO_NO_SINGLE_INSTANCE": "1", "VELO_READ_AHEAD_MODEL_HOLD": fifo,
                          "VELO_STATUS_DUMP": status, "VELO_MENU_DUMP": menu, "XDG_CONFIG_HOME": run + "/config",
                          "XDG_DATA_HOME": run + "/data", "XDG_RUNTIME_DIR": run, "XDG_DOCUMENTS_DIR": run + "/Documents",
                          "HOME": run})
p = subprocess.Popen([cfg["program"], cfg["file"]], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
lines = ProgramLines(p)


def until(check):
    return xdrive.wait_for(check, LIMIT, errors=(KeyError, IndexError, TypeError), log=result["log"], step=0.02)


def enabled(items):
    return sorted(i.get("selector", "") for i in (items or []) if i.get("enabled"))


screen = Screen()


def pixel(data, x, y):
    i = (y * WIDTH + x) * 4
    return data[i + 2], data[i + 1], data[i]


def sheet(data):
    """The page nearest the right of the screen, by its right shadow (a column of the shadow's
    grey at least 200 pixels tall, beside the sheet's edge) and its white top margin: (left, top,
    right, bottom) with the edge and the shadow, or None when no page shows."""
    for x in range(WIDTH - 1, 0, -1):
        run = top = 0
        for y in range(HEIGHT):
            if pixel(data, x, y) == SHADOW:
                if run == 0:
                    top = y
                run += 1
            elif run >= 200:
                break
            else:
                run = 0
        if run < 200:
            continue
        edge, top = x - 1, top - 2  # the shadow starts two pixels below the sheet's top
        left = edge - 1
        while left > 0 and pixel(data, left - 1, top + 4) == WHITE:
            left -= 1
        if edge - left < 100:
            return None
        return left - 1, top, x + 2, top + 2 + run
    return None


def settled_page():
    """The screen once two reads alike in a row show a page: its pixels and that page's box."""
    previous = None
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        data = screen.grab(0, 0, WIDTH, HEIGHT)
        if data == previous:
            box = sheet(data)
            if box:
                return data, box
        previous = data
        time.sleep(0.1)
    return None, None


try:
    result["drawn_in_place"] = lines.line_with("opening page: drawn in the document's place", LIMIT) is not None
    held, held_box = settled_page()
    result["sheet_while_held"] = held_box
    held_status = until(lambda: read_json(status))
    result["pages_while_held"] = held_status.get("pages") if held_status else None
    result["enabled_while_held"] = enabled(until(lambda: read_json(menu)))
    result["taken_while_held"] = lines.seen("read ahead: taken")
    with open(fifo, "w") as f:
        f.write("x")
    shown = until(lambda: (read_json(status) or {}).get("pages") == cfg["pages"])
    result["pages_after"] = (read_json(status) or {}).get("pages") if shown else None
    result["page_after"] = (read_json(status) or {}).get("page") if shown else None
    lines.line_with("read ahead: taken", LIMIT)
    after, after_box = settled_page()
    result["sheet_after"] = after_box
    result["frame_sizes"] = [[int(m.group(1)), int(m.group(2))]
                             for m in (FRAME.search(line)
                                       for line in lines.since("opening page: drawn in the document's place"))
                             if m]
    if held and after and held_box:
        left, top, right, bottom = held_box
        differing = inked = 0
        for y in range(top, bottom):
            for x in range(left, right):
                a, b = pixel(held, x, y), pixel(after, x, y)
                differing += a != b
                inked += a != WHITE
        result["differing"], result["inked"] = differing, inked
finally:
    p.terminate()
    try:
        p.wait(30)
    except subprocess.TimeoutExpired:
        p.kill()
        result["log"].append("did not end on SIGTERM")
    manager.terminate()
json.dump(result, open(os.path.join(run, "result.json"), "w"))
