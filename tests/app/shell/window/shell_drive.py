#!/usr/bin/python3
"""Drives one run of the real velomark under the caller's X server (xvfb-run) as a user would:
starts it, waits for its windows, takes the steps, closes every window with Alt+F4 (the Exit command, one window at a time) and writes
what happened as JSON.

    shell_drive.py CONFIG.json

CONFIG: {"program": path, "args": [...], "env": {...}, "cwd": dir, "result": path,
         "windows": n (windows to wait for), "ready": {"path": dump, "expr": python} (optional:
         after the windows, until the expression over d, the dump's JSON, holds; without it a
         second's pause), "steps": [...], "close": true}
Steps: {"do": "key", "keys": "Next"} (to the last window), {"do": "sleep", "s": 0.5},
       {"do": "launch", "args": [...], "env": {...}, "cwd": dir} (a second process; its exit code
       and output are recorded), {"do": "windows", "n": k} (wait for k windows),
       {"do": "end_display"} (ends the X server under the open windows, as a dropped remote
       session does; the last step, with "close": false).
The result holds "titles" (the windows' names after the steps), "launches" and "exit".
"""
import json
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, END, environment, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"log": [], "launches": []}


def windows(pid):
    return xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", "Velomark").split()


def wait_windows(pid, n, seconds=SHOW):
    xdrive.wait_for(lambda: len(windows(pid)) >= n, seconds, what="%d windows" % n, log=result["log"], step=0.1)
    return windows(pid)


errors = open(config["result"] + ".stderr", "w")
program = subprocess.Popen([config["program"]] + config.get("args", []), env=environment(config.get("env", {})),
                           cwd=config.get("cwd"), stdout=errors, stderr=errors)
found = wait_windows(program.pid, config.get("windows", 1))
if config.get("ready"):
    ready = config["ready"]
    xdrive.wait_for(lambda: xdrive.json_holds(ready["path"], ready["expr"]), SHOW, errors=(KeyError, IndexError, TypeError),
                    what=ready["path"] + ": " + ready["expr"], log=result["log"])
else:
    time.sleep(1.0)
display_gone = False
for step in config.get("steps", []):
    kind = step["do"]
    if kind == "key":
        found = windows(program.pid)
        if found:
            xdotool("windowfocus", "--sync", found[-1])
            xdotool("key", "--clearmodifiers", step["keys"])
    elif kind == "sleep":
        time.sleep(step["s"])
    elif kind == "end_display":
        # The run's own server, which tests/common/xvfb-run started.
        os.kill(int(os.environ["VELO_XVFB_PID"]), signal.SIGTERM)
        display_gone = True
        break
    elif kind == "windows":
        found = wait_windows(program.pid, step["n"])
    elif kind == "launch":
        p = subprocess.run([config["program"]] + step.get("args", []), env=environment(step.get("env", {})),
                           cwd=step.get("cwd"), capture_output=True, text=True, timeout=SHOW)
        result["launches"].append({"exit": p.returncode, "stdout": p.stdout, "stderr": p.stderr})
    time.sleep(0.3)
if not display_gone:
    result["titles"] = sorted(xdotool("getwindowname", w).strip() for w in windows(program.pid))
if config.get("close", True) and not display_gone:
    # Exit closes the window it is typed in: one window after the other.
    for _ in range(8):
        # A window can be out of the list for a moment (the one left is mapped again or retitled
        # as the other goes): its return is waited for, as is the program's end.
        found = xdrive.wait_for(lambda: windows(program.pid) or program.poll() is not None, STEP, step=0.1)
        if not isinstance(found, list):
            break
        xdotool("windowfocus", "--sync", found[-1])
        xdotool("key", "--clearmodifiers", "alt+F4")
        end = time.monotonic() + STEP
        while time.monotonic() < end and program.poll() is None and len(windows(program.pid)) >= len(found):
            time.sleep(0.1)
result["exit"] = xdrive.wait_exit(program, END, result["log"])
errors.close()
result["stderr"] = xdrive.read_text(config["result"] + ".stderr")
xdrive.finish(config["result"], result, 0)
