#!/usr/bin/env bash
# Builds the scene render tests with ThreadSanitizer in their own build folder and runs the
# four-thread text test for 10 s. Any report fails the run.
#   usage: tests/scene/render/run_text_tsan.sh [BUILD_DIR]   (default build-tsan-text)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir=${1:-build-tsan-text}
export CCACHE_BASEDIR=$PWD
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$dir" -j "${VELO_JOBS:-4}" --target test_scene_render
VELO_TEXT_THREAD_SECONDS=${VELO_TEXT_THREAD_SECONDS:-10} TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tests/scene/render/tsan_text.supp" \
  "$dir/tests/scene/render/test_scene_render" --gtest_filter='TextThreads.*'
