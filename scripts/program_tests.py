#!/usr/bin/env python3
"""Prints ctest's -I argument for the tests of a build that hold an X server lock (the real
program under a virtual X server: a lock whose name starts with "xserver", one a label), or with
--others for every other test."""
import json
import subprocess
import sys


def listing(build):
    """ctest's JSON listing of the build's tests."""
    return json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                                     check=True, capture_output=True, text=True).stdout)["tests"]


def holds_xserver(test):
    # ctest lists a test's locks as one list.
    locks = [lock for p in test.get("properties", []) if p["name"] == "RESOURCE_LOCK" for lock in p["value"]]
    return any(lock.startswith("xserver") for lock in locks)


def main():
    build = sys.argv[1]
    others = "--others" in sys.argv[2:]
    picked = [str(number) for number, test in enumerate(listing(build), start=1) if holds_xserver(test) != others]
    # -I start,end,stride,then numbers: 0,0,0 selects exactly the numbers listed (none when empty).
    print("0,0,0," + ",".join(picked) if picked else "0,0,0,0")


if __name__ == "__main__":
    main()
