#!/usr/bin/python3
"""Types a text into the field that has the keyboard focus in a window of the real program, as a
user would, and makes sure the field took it: for the shell drivers of the real-program tests.

    xtype.py [--pid PID] [--log FILE] WINDOW TEXT

WINDOW: an X window id, or the exact title of a visible window (waited for as xwait.py waits for
a window). Once the window holds the focus (xdotool windowfocus --sync), Ctrl+A and the text
replace what the field held; then Ctrl+A, Ctrl+C copy the field's text, and the clipboard is read
once the copy has landed there (the program takes the keys in order: the copy comes after every
key typed before it). While the field holds another text (keys typed before the window had taken
the focus, or lost), it is typed again, three times at most.
Exits 0 once the field holds the text, 1 otherwise, which it says on standard error and appends
to --log.
"""
import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdrive  # noqa: E402

# What the clipboard holds before each copy: a text no field of a test holds.
UNCOPIED = "xtype: not copied yet"


def clipboard():
    """The clipboard's text; None while there is none (or its owner does not answer)."""
    try:
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=xdrive.STEP)
    except subprocess.TimeoutExpired:
        return None
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None


def set_clipboard(text):
    # xclip stays behind to hand the text out until another owner takes the clipboard.
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode("utf-8"), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=xdrive.STEP)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid")
    parser.add_argument("--log")
    parser.add_argument("window")
    parser.add_argument("text")
    a = parser.parse_args()
    log = []
    for attempt in range(3):
        window = a.window if a.window.isdigit() else xdrive.wait_for(
            lambda: xdrive.visible_window(a.window, a.pid), xdrive.SHOW, what="a window titled " + a.window, log=log)
        if not window:
            break
        xdrive.xdotool("windowfocus", "--sync", window)
        set_clipboard(UNCOPIED)
        xdrive.xdotool("key", "--clearmodifiers", "ctrl+a")
        xdrive.xdotool("type", "--delay", "20", a.text)
        xdrive.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        held = xdrive.wait_for(lambda: (lambda t: t if t and t != UNCOPIED else None)(clipboard()), xdrive.STEP,
                               what="the field's text copied", log=log)
        if held == a.text:
            return 0
        log.append("the field held %r after typing %r (attempt %d)" % (held, a.text, attempt + 1))
    sys.stderr.write("\n".join(log) + "\n")
    if a.log:
        with open(a.log, "a") as f:
            f.write("\n".join(log) + "\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
