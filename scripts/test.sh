#!/usr/bin/env bash
# Set-up, build and every test; then the parser and decoder suites again under ASan/UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELO_JOBS:-$(nproc)}
# ccache keys on relative paths, so another checkout of the tree reuses the same cache.
export CCACHE_BASEDIR=$PWD

bash scripts/setup.sh
# -O2 rather than CMake's -O3 for Release: as fast here, and quicker to build on 2 cores.
VELO_BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
# The window's suites need no display of the caller's: the widget tests run on Qt's off-screen
# platform, and each test of the real program starts a virtual X server of its own (xvfb-run -a,
# one such test at a time through their resource lock).
ctest --test-dir build -j "$jobs" --output-on-failure

# Sanitizer pass: only the suites marked SANITIZE (parsers and decoders), built apart.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DVELO_SANITIZE=ON >/dev/null
suites=$(cmake --build build-asan --target help | sed -n 's/^\(test_[a-z0-9_]*\):.*/\1/p' | sort -u)
wanted=()
for s in $suites; do
  if grep -q "^$s$" build-asan/sanitize-suites.txt 2>/dev/null; then wanted+=("$s"); fi
done
if ((${#wanted[@]})); then
  cmake --build build-asan -j "$jobs" --target velotool "${wanted[@]}"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" -L sanitize --output-on-failure
fi
