#!/usr/bin/env python3
"""The real velomark with its first document's reading ahead held on a FIFO (VELO_READ_AHEAD_HOLD):
the window draws frames and its menus offer no document command before the model exists; once the
reading is let go, the document opens in that window. Everything waited for is a line the
program prints or a dump it writes; the limits only turn a hang into a failure.

  first_open_held.py RUN.json    (program, file, pages, dir; writes dir/result.json); with "fails",
                                 the file cannot be opened and the alert saying so is waited for
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_lines import ProgramLines  # noqa: E402
import xdrive  # noqa: E402
from xdrive import read_json, wait_for  # noqa: E402

cfg = json.load(open(sys.argv[1]))
run = cfg["dir"]
fifo = os.path.join(run, "hold")
os.mkfifo(fifo)
status, menu, pages = os.path.join(run, "status.json"), os.path.join(run, "menu.json"), os.path.join(run, "pages.json")
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LUMO_PERF_STDOUT="1", VELO_NO_SINGLE_INSTANCE="1",
           VELO_READ_AHEAD_HOLD=fifo, VELO_STATUS_DUMP=status, VELO_MENU_DUMP=menu, VELO_PAGES_DUMP=pages, VELO_DIALOG_DUMP=os.path.join(run, "dialog.json"),
           XDG_CONFIG_HOME=run + "/config", XDG_DATA_HOME=run + "/data", XDG_RUNTIME_DIR=run,
           XDG_DOCUMENTS_DIR=run + "/Documents", HOME=run)
result = {"log": []}
p = subprocess.Popen([cfg["program"], cfg["file"]], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
# Every line the program prints, read as it comes (a full pipe would stop the program).
lines = ProgramLines(p)


def until(check, limit=xdrive.SHOW):
    return wait_for(check, limit, step=0.02)


def enabled(menu):
    return sorted(i.get("selector", "") for i in (menu or []) if i.get("enabled"))


try:
    # A frame drawn while the reading waits on the FIFO: the window did not wait for the model.
    result["frame_while_held"] = lines.line_with("FRAME", xdrive.SHOW) is not None
    held_status = until(lambda: read_json(status))
    result["pages_while_held"] = held_status.get("pages") if held_status else None
    result["enabled_while_held"] = enabled(until(lambda: read_json(menu)))
    # The pages pane says nothing of "no document" while the named file is read.
    held_pages = until(lambda: read_json(pages))
    result["empty_text_while_held"] = held_pages.get("emptyText") if held_pages else None
    result["taken_while_held"] = lines.seen("read ahead: taken")
    # Let the reading go.
    with open(fifo, "w") as f:
        f.write("x")
    if cfg.get("fails"):
        alert = until(lambda: (read_json(os.path.join(run, "dialog.json")) or {}).get("open") and
                      read_json(os.path.join(run, "dialog.json")))
        result["alert_title"] = alert.get("title") if alert else None
    else:
        shown = until(lambda: (read_json(status) or {}).get("pages") == cfg["pages"])
        result["pages_after"] = (read_json(status) or {}).get("pages") if shown else None
        result["enabled_after"] = enabled(until(lambda: "performClose:" in enabled(read_json(menu)) and read_json(menu)))
        result["model_taken"] = lines.line_with("read ahead: taken", xdrive.SHOW) or ""
finally:
    p.terminate()
    try:
        p.wait(30)
    except subprocess.TimeoutExpired:
        p.kill()
        result["log"].append("did not end on SIGTERM")
json.dump(result, open(os.path.join(run, "result.json"), "w"))
