#!/usr/bin/env python3
"""Prints, for every test that failed in the given ctest logs (written with --output-on-failure),
its name and the end of its output, so that the last lines of a run say what went wrong."""
import re
import sys

RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (.*?) ?\.{2,}\s*(\S.*?)\s+[\d.]+ sec$")
START = re.compile(r"^\s+Start\s+\d+: ")
TAIL = 30  # lines of each failure's output
MOST = 6   # failures shown in full; the rest by name

failures = []
for path in sys.argv[1:]:
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    except OSError:
        continue
    current = None
    for line in lines:
        m = RESULT.match(line)
        if m:
            current = None
            if m.group(2) != "Passed" and "Not Run" not in m.group(2) and "Skipped" not in m.group(2):
                current = [m.group(1).split(" # ")[0] + ": " + m.group(2)]
                failures.append(current)
            continue
        if START.match(line) or line.startswith("The following tests") or re.match(r"^\d+% tests passed", line):
            current = None
            continue
        if current is not None:
            current.append(line)

if failures:
    print(f"failed tests ({len(failures)}):")
    for i, (head, *output) in enumerate(failures):
        print("  " + head)
        if i < MOST:
            kept = [l for l in output if l.strip()][-TAIL:]
            for l in kept:
                print("    | " + l[:300])
