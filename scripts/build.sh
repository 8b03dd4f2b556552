#!/usr/bin/env bash
# Configures and builds into build/ (or $VELO_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VELO_BUILD_DIR:-build}
jobs=${VELO_JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
