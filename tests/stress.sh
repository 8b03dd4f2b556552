#!/usr/bin/env bash
# Runs chosen tests again and again on two cores while a load generator keeps other cores busy:
# a test whose outcome depends on the machine's speed or load shows up here as a failure among
# passes. Every round is bounded by a time-out, so the script itself never hangs.
#
#   tests/stress.sh [options] -R REGEX             the ctest tests matching REGEX, each once a round
#   tests/stress.sh [options] -g PROGRAM [ARGS...] a GoogleTest or QtTest program, one process a
#                                                  round (ARGS such as --gtest_filter=... are
#                                                  passed on)
# Options (before -g: what follows PROGRAM is its own):
#   -n RUNS     rounds (10)
#   -b DIR      the build folder of -R (build)
#   -c CPUS     the cores the tests run on, for taskset (0,1)
#   -w WORKERS  load workers on the other cores (one per other core); 0 for none
#   -j JOBS     ctest's parallel jobs inside a round (1)
#   -t SECONDS  the bound of one round (3600), and with -R of each test (600)
#   -s          with -g: --gtest_shuffle with the round's number as the seed
#   -k DIR      keep every failing round's log there (a new folder under /tmp otherwise)
#
# Prints "NAME: N passed, M failed" per test and a last line "N passed, M failed" over all; exits
# 1 when anything failed.
set -uo pipefail

runs=10 build=build cpus=0,1 workers= jobs=1 round_seconds=3600 test_seconds=600 shuffle=0 keep=
regex= program=
while getopts "n:b:c:w:j:t:sk:R:g:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    c) cpus=$OPTARG ;;
    w) workers=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) round_seconds=$OPTARG test_seconds=$OPTARG ;;
    s) shuffle=1 ;;
    k) keep=$OPTARG ;;
    R) regex=$OPTARG ;;
    g) program=$OPTARG; break ;;  # what follows is the program's
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ -z $regex && -z $program ]] || [[ -n $regex && -n $program ]]; then
  echo "usage: tests/stress.sh [-n RUNS] [-b DIR] [-c CPUS] [-w WORKERS] [-j JOBS] [-t SECONDS] [-s] [-k DIR] (-R REGEX | -g PROGRAM [ARGS...])" >&2
  exit 2
fi
for tool in taskset timeout; do
  command -v $tool >/dev/null || { echo "stress: $tool is missing (util-linux, coreutils)" >&2; exit 2; }
done
keep=${keep:-$(mktemp -d /tmp/stress.XXXXXX)}
mkdir -p "$keep"

# -- The load: the cores not given to the tests

declare -A test_cpu=()
IFS=, read -ra parts <<<"$cpus"
for part in "${parts[@]}"; do
  if [[ $part == *-* ]]; then
    for ((c = ${part%-*}; c <= ${part#*-}; c++)); do test_cpu[$c]=1; done
  else
    test_cpu[$part]=1
  fi
done
others=()
for ((c = 0; c < $(nproc --all); c++)); do [[ -n ${test_cpu[$c]:-} ]] || others+=("$c"); done
workers=${workers:-${#others[@]}}
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null; done
  load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
if ((workers > 0 && ${#others[@]} > 0)); then
  other_list=$(IFS=,; echo "${others[*]}")
  if command -v stress-ng >/dev/null; then
    taskset -c "$other_list" stress-ng --cpu "$workers" --timeout 0 --quiet &
    load_pids+=($!)
  else
    # No stress-ng: busy shell loops do the same.
    for ((i = 0; i < workers; i++)); do
      taskset -c "$other_list" bash -c 'while :; do :; done' &
      load_pids+=($!)
    done
  fi
  echo "stress: $workers load workers on cores $other_list, tests on cores $cpus, $runs rounds; failing logs in $keep" >&2
else
  echo "stress: no load, tests on cores $cpus, $runs rounds; failing logs in $keep" >&2
fi

# -- The rounds

declare -A passed=() failed=()
order=()
known() {
  if [[ -z ${passed[$1]+x} ]]; then
    passed[$1]=0 failed[$1]=0
    order+=("$1")
  fi
}
count() {  # name, outcome (1 passed, 0 failed)
  local name=$1
  known "$name"
  if (($2)); then passed[$name]=$((passed[$name] + 1)); else failed[$name]=$((failed[$name] + 1)); fi
}

if [[ -n $regex ]]; then
  mapfile -t names < <(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
  if ((${#names[@]} == 0)); then
    echo "stress: no ctest test in $build matches $regex" >&2
    exit 2
  fi
  for name in "${names[@]}"; do known "$name"; done
fi

for ((round = 1; round <= runs; round++)); do
  log="$keep/round-$round.log"
  declare -A seen=()
  if [[ -n $regex ]]; then
    timeout -k 10 "$round_seconds" taskset -c "$cpus" \
      ctest --test-dir "$build" -R "$regex" -j "$jobs" --timeout "$test_seconds" --output-on-failure >"$log" 2>&1
    status=$?
    while IFS=$'\t' read -r name outcome; do
      seen[$name]=1
      count "$name" "$([[ $outcome == Passed ]] && echo 1 || echo 0)"
    done < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) \.*[ *]*\([A-Za-z]*\).*$/\1\t\2/p' "$log")
    # A test the round never reached (the round's time-out) failed.
    for name in "${names[@]}"; do [[ -n ${seen[$name]:-} ]] || count "$name" 0; done
  else
    args=("$@")
    ((shuffle)) && args+=(--gtest_shuffle "--gtest_random_seed=$round")
    timeout -k 10 "$round_seconds" taskset -c "$cpus" "$program" "${args[@]}" >"$log" 2>&1
    status=$?
    # GoogleTest's "[       OK ] Suite.Name (5 ms)", QtTest's "PASS   : Class::name()".
    while read -r mark name; do
      [[ -n ${seen[$name]:-} ]] && continue
      seen[$name]=1
      count "$name" "$([[ $mark == OK || $mark == PASS ]] && echo 1 || echo 0)"
    done < <(sed -n -e 's/^\[ *\(OK\|FAILED\) *\] \([^ ]*\) (.*$/\1 \2/p' \
               -e 's/^\(PASS\|FAIL!\) *: \([^ (]*\)().*$/\1 \2/p' "$log")
    # A test that started and never ended (a crash, a hang) failed, and so did the process.
    while read -r name; do [[ -n ${seen[$name]:-} ]] || count "$name" 0; done \
      < <(sed -n 's/^\[ RUN *\] \(.*\)$/\1/p' "$log")
    count "$(basename "$program") (the process)" "$((status == 0))"
  fi
  if ((status != 0)); then
    echo "stress: round $round had failures: $log" >&2
  else
    rm -f "$log"
  fi
  unset seen
done

total_passed=0 total_failed=0
for name in "${order[@]}"; do
  echo "$name: ${passed[$name]} passed, ${failed[$name]} failed"
  total_passed=$((total_passed + passed[$name]))
  total_failed=$((total_failed + failed[$name]))
done
echo "$total_passed passed, $total_failed failed"
((total_failed == 0))
