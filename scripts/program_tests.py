#!/usr/bin/env python3
"""Prints ctest's -I argument for the tests of a build that hold the X server lock (the real
program under a virtual X server), or with --others for every other test."""
import json
import subprocess
import sys

build = sys.argv[1]
others = "--others" in sys.argv[2:]
listing = json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                                    check=True, capture_output=True, text=True).stdout)
picked = []
for number, test in enumerate(listing["tests"], start=1):
    locks = [p["value"] for p in test.get("properties", []) if p["name"] == "RESOURCE_LOCK"]
    holds = any("xserver" in value for value in locks)
    if holds != others:
        picked.append(str(number))
# -I start,end,stride,then numbers: 0,0,0 selects exactly the numbers listed (none when empty).
print("0,0,0," + ",".join(picked) if picked else "0,0,0,0")
