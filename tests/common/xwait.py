#!/usr/bin/python3
"""The shared waits of xdrive.py for the shell drivers of the real-program tests: one condition
waited for on the same limits as the Python drivers', with the same logged time-out.

    xwait.py [--limit show|step|SECONDS] [--pid PID] [--log FILE] WHAT ARGS...

WHAT:
  json FILE EXPR        until the Python expression over d, the file's JSON value, holds
  text FILE TEXT        until the file holds the text
  window TITLE          until a visible window has exactly that title; prints its id (the newest)
  windows PATTERN N     until N visible windows have a name xdotool's pattern matches; prints
                        their ids, one a line
  gone TITLE            until no visible window has exactly that title

--limit: show (the default but for gone: a window, a dump or a line that may be the first after
the program's start), step (the default of gone: the outcome of one step) or a number of seconds
that only lengthens the wait beyond show. --pid: only that process's windows. Exits 0 once the
condition holds, 1 on a time-out, which it says on standard error and appends to --log.
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdrive  # noqa: E402


def window_ids(pattern, pid):
    args = ["search", "--all", "--onlyvisible"] + (["--pid", pid] if pid else []) + ["--name", pattern]
    return xdrive.xdotool(*args).split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit")
    parser.add_argument("--pid")
    parser.add_argument("--log")
    parser.add_argument("what", choices=["json", "text", "window", "windows", "gone"])
    parser.add_argument("args", nargs="+")
    a = parser.parse_args()
    if a.limit in (None, "show", "step"):
        seconds = {"show": xdrive.SHOW, "step": xdrive.STEP}[a.limit or ("step" if a.what == "gone" else "show")]
    else:
        seconds = max(float(a.limit), xdrive.SHOW)
    if a.what == "json":
        path, expr = a.args
        check = lambda: xdrive.json_holds(path, expr)  # noqa: E731
        what = path + ": " + expr
        errors = (KeyError, IndexError, TypeError)
    elif a.what == "text":
        path, text = a.args
        check = lambda: xdrive.file_holds(path, text)  # noqa: E731
        what = path + " to hold " + text
        errors = ()
    elif a.what == "window":
        (title,) = a.args
        check = lambda: xdrive.visible_window(title, a.pid)  # noqa: E731
        what = "a window titled " + title
        errors = ()
    elif a.what == "windows":
        pattern, count = a.args[0], int(a.args[1])
        check = lambda: (lambda ids: ids if len(ids) >= count else None)(window_ids(pattern, a.pid))  # noqa: E731
        what = "%d windows named like %s" % (count, pattern)
        errors = ()
    else:
        (title,) = a.args
        check = lambda: xdrive.visible_window(title, a.pid) is None  # noqa: E731
        what = "no window titled " + title
        errors = ()
    log = []
    value = xdrive.wait_for(check, seconds, errors=errors, what=what, log=log)
    if not value:
        sys.stderr.write("\n".join(log) + "\n")
        if a.log:
            with open(a.log, "a") as f:
                f.write("\n".join(log) + "\n")
        return 1
    if a.what == "window":
        print(value)
    elif a.what == "windows":
        print("\n".join(value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
