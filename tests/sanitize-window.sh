#!/usr/bin/env bash
# The window's sanitizer pass: every real-program test (the ones holding an X server lock) of a
# build, run against the velomark of a build made with -DVELO_SANITIZE=ON (VELO_TEST_VELOMARK).
# Each test's runs of the program keep their error output in Testing/program-logs/<test>.log of
# the build (one "logged-run:" line per run), and a sanitizer's report there fails the test that
# caused it. Too long for CI's clean run (under the sanitizers the program starts and draws
# several times slower, and CI has no time left), so it runs from here.
#
# With -w, first the window's widget suites (the QtTest programs on the off-screen platform) are
# built in the sanitized build and run there, where a report fails the test by its exit status.
#
#   tests/sanitize-window.sh [-b DIR] [-s DIR] [-j JOBS] [-R REGEX] [-w]
#     -b DIR    the build whose tests run (build), built already
#     -s DIR    the sanitized build (build-asan): configured when new, its velomark built here
#     -j JOBS   build jobs ($VELO_JOBS or the processor count); the tests take one X server at a time
#     -R REGEX  only the real-program tests matching REGEX (and with -w the widget tests)
#     -w        the widget suites too
#
# Prints ctest's lines, then "runs: N, reports: M (in K tests)" and the logs holding a report;
# exits 1 when a test failed.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build sanitized=build-asan jobs=${VELO_JOBS:-$(nproc)} regex= widgets=0
while getopts "b:s:j:R:w" opt; do
  case $opt in
    b) build=$OPTARG ;;
    s) sanitized=$OPTARG ;;
    j) jobs=$OPTARG ;;
    R) regex=$OPTARG ;;
    w) widgets=1 ;;
    *) exit 2 ;;
  esac
done

if [[ ! -f "$sanitized/CMakeCache.txt" ]]; then
  cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
    -DVELO_SANITIZE=ON >/dev/null || exit 1
fi
grep -q '^VELO_SANITIZE:BOOL=ON' "$sanitized/CMakeCache.txt" || {
  echo "sanitize-window.sh: $sanitized is not a sanitized build" >&2
  exit 2
}
CCACHE_BASEDIR=$PWD nice -n 10 cmake --build "$sanitized" -j "$jobs" --target velomark >"$sanitized/velomark-build.log" 2>&1 || {
  tail -n 40 "$sanitized/velomark-build.log"
  echo "sanitize-window.sh: the sanitized build failed" >&2
  exit 1
}
export VELO_TEST_VELOMARK=$PWD/$sanitized/app/main/velomark
[[ -x "$VELO_TEST_VELOMARK" ]] || { echo "sanitize-window.sh: no $VELO_TEST_VELOMARK" >&2; exit 1; }

# ctest's -I for the tests of build $1 that hold an X server lock ($2 = xserver) or run one of
# the programs named in $3 ($2 = programs), matching -R's REGEX, never the run that faults on
# purpose (VELO_CRASH_TEST: the sanitizers report its fault before the crash handler can take
# it, as they should). All chosen here: ctest numbers -I's tests after its own -R and -E.
pick() {
  ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, os, re, sys
mode, programs, regex = sys.argv[1], set(sys.argv[2].split()), sys.argv[3]
picked = []
for number, test in enumerate(json.load(sys.stdin)["tests"], start=1):
    locks = [lock for p in test.get("properties", []) if p["name"] == "RESOURCE_LOCK" for lock in p["value"]]
    if mode == "xserver":
        chosen = any(lock.startswith("xserver") for lock in locks)
    else:
        chosen = bool(test.get("command")) and os.path.basename(test["command"][0]) in programs
    name = test["name"]
    if chosen and (not regex or re.search(regex, name)) and "VeloCrashTest" not in name:
        picked.append(str(number))
print("0,0,0," + (",".join(picked) or "0"))
' "$2" "${3:-}" "$regex"
}

# Leaks are not looked for: the toolkit keeps its own until the process ends.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
status=0

if ((widgets)); then
  # The QtTest programs: the targets Qt's code generator runs for, widget or window in the name.
  suites=$(cmake --build "$sanitized" --target help | sed -n 's/^\(test_[a-z0-9_]*\)_autogen:.*/\1/p' |
    grep -E 'widget|window' | sort -u)
  # shellcheck disable=SC2086
  CCACHE_BASEDIR=$PWD nice -n 10 cmake --build "$sanitized" -j "$jobs" --target $suites >"$sanitized/widgets-build.log" 2>&1 || {
    tail -n 40 "$sanitized/widgets-build.log"
    echo "sanitize-window.sh: the sanitized widget suites did not build" >&2
    exit 1
  }
  ctest --test-dir "$sanitized" -I "$(pick "$sanitized" programs "$suites")" -j "$jobs" --output-on-failure 2>&1 |
    tee "$sanitized/sanitize-widgets.log" || status=1
fi

logs=$build/Testing/program-logs
rm -rf "$logs"
mkdir -p "$logs"
ctest --test-dir "$build" -I "$(pick "$build" xserver)" --output-on-failure 2>&1 |
  tee "$build/sanitize-window.log" || status=1

runs=$(cat "$logs"/*.log 2>/dev/null | grep -c '^logged-run: ')
reported=$(grep -l -E 'Sanitizer|: runtime error: ' "$logs"/*.log 2>/dev/null)
reports=$(cat "$logs"/*.log 2>/dev/null | grep -c -E '^==[0-9]+==ERROR: |: runtime error: ')
echo "runs: $runs, reports: $reports (in $(printf '%s' "$reported" | grep -c .) tests)"
[[ -n "$reported" ]] && printf '%s\n' "$reported"
exit "$status"
