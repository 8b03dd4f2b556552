#!/usr/bin/env bash
# Runs chosen tests again and again on two cores kept busy beside them while a load generator
# keeps the other cores busy too: a test whose outcome depends on the machine's speed or load
# shows up here as a failure among passes. Every round is bounded by a time-out, so the script
# itself never hangs.
#
#   tests/stress.sh [options] -R REGEX             the ctest tests matching REGEX, each once a round
#   tests/stress.sh [options] -g PROGRAM [ARGS...] a GoogleTest or QtTest program, one process a
#                                                  round (ARGS such as --gtest_filter=... are
#                                                  passed on)
#   tests/stress.sh [options] -S                   the sweep: every test of the real program (the
#                                                  ctest tests holding an X server lock, as
#                                                  scripts/program_tests.py picks them) and every
#                                                  QtTest program run whole, one process for the
#                                                  functions ctest runs one by one (with -X: the
#                                                  real program's tests only; tests/stress_jobs.py);
#                                                  with -R too, those whose names match REGEX
# Options (before -g: what follows PROGRAM is its own):
#   -n RUNS     rounds (10)
#   -b DIR      the build folder of -R and -S (build)
#   -c CPUS     the cores the tests run on, for taskset (0,1)
#   -l LOOPS    busy loops on each of those cores, beside the tests (1); 0 for none
#   -w WORKERS  load workers on the other cores (one per other core); 0 for none
#   -X NICE     the X server slowed: each virtual X server of a test is moved to the last of the
#               tests' cores and runs NICE steps below a busy loop there (5: about a quarter of
#               the core; 10: a tenth)
#   -p LANES    with -S: that many sets of cores like CPUS side by side (0,1 then 2,3 ...), each
#               running the sweep's next test with its own busy loops (1)
#   -T SECONDS  with -S: take no new test after that long (what ran is counted as ever)
#   -j JOBS     ctest's parallel jobs inside a round of -R (1)
#   -t SECONDS  the bound of one round (3600), and with -R and -S of each test (600)
#   -s          with -g: --gtest_shuffle with the round's number as the seed
#   -k DIR      keep every failing round's log there (a new folder under /tmp otherwise)
#
# Prints "NAME: N passed, M failed" per test (with -S a QtTest program's functions as
# "Class::function" and its process as a whole), how many tests failed and the time taken, and a
# last line "N passed, M failed" over all; exits 1 when anything failed.
set -uo pipefail

runs=10 build=build cpus=0,1 loops=1 workers= server_nice= lanes=1 jobs=1 round_seconds=3600 test_seconds=600
shuffle=0 keep= regex= program= sweep=0 sweep_seconds=
while getopts "n:b:c:l:w:X:p:T:j:t:sk:R:g:S" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    c) cpus=$OPTARG ;;
    l) loops=$OPTARG ;;
    w) workers=$OPTARG ;;
    X) server_nice=$OPTARG ;;
    p) lanes=$OPTARG ;;
    T) sweep_seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) round_seconds=$OPTARG test_seconds=$OPTARG ;;
    s) shuffle=1 ;;
    k) keep=$OPTARG ;;
    R) regex=$OPTARG ;;
    g) program=$OPTARG; break ;;  # what follows is the program's
    S) sweep=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if (((${#regex} > 0 || sweep) + (${#program} > 0) != 1)) || { ((lanes != 1)) && ((!sweep)); } ||
  [[ ! $lanes =~ ^[1-9][0-9]*$ || ! $loops =~ ^[0-9]+$ || ! $server_nice =~ ^([0-9]+)?$ ||
     ! $sweep_seconds =~ ^([0-9]+)?$ ]]; then
  echo "usage: tests/stress.sh [-n RUNS] [-b DIR] [-c CPUS] [-l LOOPS] [-w WORKERS] [-X NICE] [-T SECONDS] [-j JOBS] [-t SECONDS] [-s] [-k DIR] (-R REGEX | -g PROGRAM [ARGS...] | [-p LANES] -S [-R REGEX])" >&2
  exit 2
fi
for tool in taskset timeout flock renice pgrep; do
  command -v $tool >/dev/null || { echo "stress: $tool is missing (util-linux, coreutils, procps)" >&2; exit 2; }
done
keep=${keep:-$(mktemp -d /tmp/stress.XXXXXX)}
mkdir -p "$keep"
started=$SECONDS

# -- The cores: the tests' (a lane's, with -p one set a lane) and the others, for the load

lane_cpus=()  # the cores of each lane, as taskset takes them
declare -A test_cpu=()
IFS=, read -ra parts <<<"$cpus"
first=()
for part in "${parts[@]}"; do
  if [[ $part == *-* ]]; then
    for ((c = ${part%-*}; c <= ${part#*-}; c++)); do first+=("$c"); done
  else
    first+=("$part")
  fi
done
for ((lane = 0; lane < lanes; lane++)); do
  these=()
  for c in "${first[@]}"; do
    c=$((c + lane * ${#first[@]}))
    if ((c >= $(nproc --all))) || [[ -n ${test_cpu[$c]:-} ]]; then
      echo "stress: $lanes lanes of cores like $cpus do not fit on $(nproc --all) cores" >&2
      exit 2
    fi
    test_cpu[$c]=1
    these+=("$c")
  done
  lane_cpus+=("$(IFS=,; echo "${these[*]}")")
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
busy() {  # core: one busy loop pinned there
  taskset -c "$1" bash -c 'while :; do :; done' &
  load_pids+=($!)
}

# A lane's virtual X servers, known by the mark its tests inherit, go to its last core and below
# the busy loop there as soon as they appear.
slow_servers() {  # mark, core
  declare -A slowed=()
  while :; do
    for pid in $(pgrep -x Xvfb); do
      [[ -n ${slowed[$pid]:-} ]] && continue
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "VELO_STRESS_LANE=$1" || continue
      slowed[$pid]=1
      taskset -a -p -c "$2" "$pid" >/dev/null 2>&1
      for task in "/proc/$pid/task/"*; do renice -n "$server_nice" -p "${task##*/}" >/dev/null 2>&1; done
    done
    sleep 0.05
  done
}

for ((lane = 0; lane < lanes; lane++)); do
  IFS=, read -ra these <<<"${lane_cpus[$lane]}"
  for c in "${these[@]}"; do
    for ((i = 0; i < loops; i++)); do busy "$c"; done
  done
  if [[ -n $server_nice ]]; then
    ((loops > 0)) || busy "${these[-1]}"
    slow_servers "$$-$lane" "${these[-1]}" &
    load_pids+=($!)
  fi
done
beside="$loops busy loop(s) on each test core${server_nice:+, the X server $server_nice steps below one}"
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
  echo "stress: $workers load workers on cores $other_list, tests on cores ${lane_cpus[*]} ($beside), $runs rounds; failing logs in $keep" >&2
else
  echo "stress: no load on other cores, tests on cores ${lane_cpus[*]} ($beside), $runs rounds; failing logs in $keep" >&2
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

# A program's tests from its output, one "NAME<tab>1" (passed) or "NAME<tab>0" a line: GoogleTest's
# "[       OK ] Suite.Name (5 ms)", QtTest's "PASS   : Class::name()"; a test that started and
# never ended (a crash, a hang) failed.
outcomes() {  # log
  local mark name
  local -A ended=()
  while read -r mark name; do
    [[ -n ${ended[$name]:-} ]] && continue
    ended[$name]=1
    printf '%s\t%d\n' "$name" "$([[ $mark == OK || $mark == PASS ]] && echo 1 || echo 0)"
  done < <(sed -n -e 's/^\[ *\(OK\|FAILED\) *\] \([^ ]*\) (.*$/\1 \2/p' \
             -e 's/^\(PASS\|FAIL!\) *: \([^ (]*\)().*$/\1 \2/p' "$1")
  while read -r name; do [[ -n ${ended[$name]:-} ]] || printf '%s\t0\n' "$name"; done \
    < <(sed -n 's/^\[ RUN *\] \(.*\)$/\1/p' "$1")
}

# The tests' processes carry their lane's mark (for -X).
export VELO_STRESS_LANE=$$-0

if [[ -n $regex ]] && ((!sweep)); then
  mapfile -t names < <(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
  if ((${#names[@]} == 0)); then
    echo "stress: no ctest test in $build matches $regex" >&2
    exit 2
  fi
  for name in "${names[@]}"; do known "$name"; done
fi

if ((sweep)); then
  # Each lane takes the next (round, job) in turn, rounds first: a sweep cut short has still run
  # every job as often as the others, give or take one.
  mapfile -t sweep_jobs < <(python3 "$(dirname "$0")/stress_jobs.py" "$build" "$test_seconds" ${server_nice:+--program-only} |
                            awk -F'\t' -v regex="$regex" '$2 ~ regex')
  if ((${#sweep_jobs[@]} == 0)); then
    echo "stress: no test to sweep in $build" >&2
    exit 2
  fi
  for job in "${sweep_jobs[@]}"; do IFS=$'\t' read -r _ name _ <<<"$job" && known "$name"; done
  echo "stress: sweeping ${#sweep_jobs[@]} tests over $lanes lane(s)" >&2
  work=$(mktemp -d /tmp/stress-sweep.XXXXXX)
  echo 0 >"$work/next"
  until=$((EPOCHSECONDS + ${sweep_seconds:-31536000}))
  : >"$work/outcomes"
  run_lane() {  # lane
    export VELO_STRESS_LANE=$$-$1
    local item round kind name command log status
    while :; do
      item=$(flock "$work/next" bash -c 'read -r n <"$0"; echo $((n + 1)) >"$0"; echo "$n"' "$work/next")
      ((item < runs * ${#sweep_jobs[@]} && EPOCHSECONDS < until)) || break
      round=$((item / ${#sweep_jobs[@]} + 1))
      IFS=$'\t' read -r kind name command <<<"${sweep_jobs[item % ${#sweep_jobs[@]}]}"
      log="$keep/round-$round-job-$((item % ${#sweep_jobs[@]} + 1)).log"
      timeout -k 10 "$test_seconds" taskset -c "${lane_cpus[$1]}" bash -c "$command" >"$log" 2>&1
      status=$?
      {
        [[ $kind == qtest ]] && outcomes "$log"
        printf '%s\t%d\n' "$name" "$((status == 0))"
      } >>"$work/outcomes"
      if ((status != 0)); then
        echo "stress: $name failed in round $round: $log" >&2
      else
        rm -f "$log"
      fi
    done
  }
  lane_pids=()
  for ((lane = 0; lane < lanes; lane++)); do
    run_lane "$lane" &
    lane_pids+=($!)
  done
  for pid in "${lane_pids[@]}"; do wait "$pid"; done
  ((EPOCHSECONDS < until)) || echo "stress: the sweep's time ran out" >&2
  while IFS=$'\t' read -r name outcome; do count "$name" "$outcome"; done <"$work/outcomes"
  rm -rf "$work"
  runs=0  # the rounds are done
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
    while IFS=$'\t' read -r name outcome; do count "$name" "$outcome"; done < <(outcomes "$log")
    count "$(basename "$program") (the process)" "$((status == 0))"
  fi
  if ((status != 0)); then
    echo "stress: round $round had failures: $log" >&2
  else
    rm -f "$log"
  fi
  unset seen
done

total_passed=0 total_failed=0 failing=0
for name in "${order[@]}"; do
  echo "$name: ${passed[$name]} passed, ${failed[$name]} failed"
  total_passed=$((total_passed + passed[$name]))
  total_failed=$((total_failed + failed[$name]))
  ((failed[$name] == 0)) || failing=$((failing + 1))
done
elapsed=$((SECONDS - started))
printf 'stress: %d of %d tests failed at least once, in %dm%02ds\n' "$failing" "${#order[@]}" $((elapsed / 60)) $((elapsed % 60))
echo "$total_passed passed, $total_failed failed"
((total_failed == 0))
