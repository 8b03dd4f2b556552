#!/usr/bin/env python3
"""The jobs of tests/stress.sh's sweep over a build, one a line: KIND, NAME and a shell command,
separated by tabs.

    stress_jobs.py BUILD SECONDS [--program-only]

  program  a ctest test of the real program under a virtual X server (it holds an X server lock,
           as scripts/program_tests.py picks them), run through ctest with SECONDS as its bound
  qtest    a QtTest program run whole: one process for all the functions its ctest entries run
           one by one under one environment, in their order, as a function never meets the ones
           before it in a ctest run (with --program-only: none of these)
"""
import functools
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import program_tests  # noqa: E402


def prop(test, name, default=None):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


@functools.lru_cache(maxsize=None)
def is_qtest(program):
    return "libQt6Test" in subprocess.run(["readelf", "-d", program], capture_output=True, text=True).stdout


def main():
    build, seconds = sys.argv[1], sys.argv[2]
    program_only = "--program-only" in sys.argv[3:]
    tests = program_tests.listing(build)
    groups = {}
    for test in tests:
        command = test.get("command")
        if program_tests.holds_xserver(test):
            print("program\t%s\t%s" % (test["name"], shlex.join(
                ["ctest", "--test-dir", build, "-R", "^" + re.escape(test["name"]) + "$", "--timeout", seconds, "--no-tests=error",
                 "--output-on-failure"])))
        elif command and not program_only and is_qtest(command[0]):
            # One function a ctest entry (a lone argument that is no option), else the entry alone.
            args = command[1:]
            merged = len(args) == 1 and not args[0].startswith("-")
            key = (command[0], tuple(prop(test, "ENVIRONMENT", [])), prop(test, "WORKING_DIRECTORY", ""),
                   None if merged else test["name"])
            groups.setdefault(key, []).append(args)
    for (program, environment, directory, _), calls in groups.items():
        args = [a for call in calls for a in call]
        first = calls[0][0] if calls[0] else "all"
        name = "%s (one process: %s and %d more)" % (os.path.basename(program), first, len(args) - 1) \
            if len(args) > 1 else "%s (one process: %s)" % (os.path.basename(program), first)
        print("qtest\t%s\t%s" % (name, shlex.join(
            ["env"] + (["-C", directory] if directory else []) + list(environment) + [program] + args)))


if __name__ == "__main__":
    main()
