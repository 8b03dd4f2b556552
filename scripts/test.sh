#!/usr/bin/env bash
# Set-up, build and every test; then the parser and decoder suites again under ASan/UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELO_JOBS:-$(nproc)}
# The real program's tests wait on the program far more than they compute (about a quarter of a
# processor each): one more of them than there are processors keeps the processors busy.
program_jobs=${VELO_PROGRAM_JOBS:-$((jobs + 1))}
# ccache keys on relative paths, so another checkout of the tree reuses the same cache.
export CCACHE_BASEDIR=$PWD

# How long each step took, for a run that comes near its bound.
started=$SECONDS
step_done() {
  echo "test.sh: $1 took $((SECONDS - started)) s"
  started=$SECONDS
}

bash scripts/setup.sh
step_done "set-up"
# CI builds a clean clone once: each library's sources in one batch (cmake/Velo.cmake), unless
# VELO_UNITY_BATCH says otherwise. Elsewhere a build keeps the batches it was configured with.
batch=${VELO_UNITY_BATCH:-${CI:+0}}
batching=()
if [[ -n "$batch" ]]; then batching=(-DVELO_UNITY_BATCH="$batch"); fi
# -O2 rather than CMake's -O3 for Release: as fast here, and quicker to build on 2 cores.
VELO_BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  "${batching[@]}"
step_done "the build"

# Sanitizer pass: only the suites marked SANITIZE (parsers and decoders), built apart. -Og rather
# than -O1: the instrumented libraries compile in about two thirds of the time (the largest step
# of a two-core run), and the instrumentation checks the same accesses.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-Og -g1" \
  -DVELO_SANITIZE=ON "${batching[@]}" >/dev/null
suites=$(cmake --build build-asan --target help | sed -n 's/^\(test_[a-z0-9_]*\):.*/\1/p' | sort -u)
wanted=()
for s in $suites; do
  if grep -q "^$s$" build-asan/sanitize-suites.txt 2>/dev/null; then wanted+=("$s"); fi
done

failed=0
summaries=build/test-summaries.txt
: >"$summaries"
logs=()
run_ctest() {
  local status=0 log=build/ctest-$1.log
  shift
  logs+=("$log")
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || status=$?
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" >>"$summaries" || true
  return "$status"
}

# Every test but the real program's runs.
run_ctest others --test-dir build -j "$jobs" -I "$(python3 scripts/program_tests.py build --others)" || failed=1
step_done "the tests but the real program's"

# The real program's runs each start an X server of their own; the runs of one label take one
# lock (xserver-<label>), so that several labels' runs go on side by side. They leave most of the
# processors idle while they wait on the program: the sanitizer build takes that time meanwhile,
# at the lowest priority, so that the runs lose none of theirs.
asan_build=
if ((${#wanted[@]})); then
  nice -n 19 cmake --build build-asan -j "$jobs" --target velotool "${wanted[@]}" >build-asan/build.log 2>&1 &
  asan_build=$!
fi
run_ctest program --test-dir build -j "$program_jobs" -I "$(python3 scripts/program_tests.py build)" || failed=1
step_done "the real program's tests"

if [[ -n "$asan_build" ]]; then
  if wait "$asan_build"; then
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_ctest sanitize --test-dir build-asan -j "$jobs" -L sanitize || failed=1
    step_done "the sanitizer build's end and its tests"
  else
    tail -n 60 build-asan/build.log
    echo "test.sh: the sanitizer build failed" >&2
    failed=1
  fi
fi

# What failed, with the end of its output, then one closing line over the three runs: the last
# lines of a run are often all of it that is kept.
python3 scripts/failures.py "${logs[@]}" || true
awk '{total += $NF; bad += $4} END {printf "tests: %d passed, %d failed\n", total - bad, bad}' "$summaries"
exit "$failed"
