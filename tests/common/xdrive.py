"""What the real-program drivers share: xdotool, waiting for a condition, a window's geometry
and the result file written atomically at the end of a run."""
import json
import os
import subprocess
import sys
import time


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=30).stdout


def wait_for(predicate, seconds, errors=()):
    """The predicate's first true value within the time, else None; `errors` raised by the
    predicate (a file not written yet, half a JSON text) count as false."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = predicate()
        except errors:
            value = None
        if value:
            return value
        time.sleep(0.1)
    return None


def geometry(window):
    out = {}
    for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        out[key] = int(value) if value.lstrip("-").isdigit() else value
    return out


def finish(path, result, code):
    with open(path + ".tmp", "w") as f:
        json.dump(result, f)
    os.replace(path + ".tmp", path)
    sys.exit(code)


def stop(program, seconds=10):
    """Ends the program started by a driver: asked first, killed when it does not go."""
    program.terminate()
    try:
        program.wait(seconds)
    except subprocess.TimeoutExpired:
        program.kill()
