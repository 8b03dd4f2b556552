#!/bin/bash
# The window under heaptrack, in this same process (exec): the pid a bench reads the peak of is the
# program's. Given to a bench as the program to run, e.g.
#
#   HEAP_BIN=build/app/main/velomark HEAP_OUT=/tmp/heap BENCH_SIZES=14 BENCH_REPEATS=2 \
#     BENCH_STEP_MEMORY=1 bench/long-documents.sh bench/heaptrack-window.sh
#
# Each start writes HEAP_OUT/ht.<start ns>.<pid>.zst (bench/heap-slices.py reads it; the start
# stamp in its name is where its seconds count from). libstdc++ is preloaded after heaptrack's
# library: the window's operator new would otherwise be jemalloc's, which heaptrack does not see.
set -eu
bin=${HEAP_BIN:-build/app/main/velomark}
out=${HEAP_OUT:-/tmp/heaptrack-window}
mkdir -p "$out"
stamp=$(date +%s%N)
pipe=$(mktemp -u "$out/fifo.XXXXXX")
mkfifo "$pipe"
/usr/lib/heaptrack/libexec/heaptrack_interpret < "$pipe" | zstd -q -c > "$out/ht.$stamp.$$.zst" &
# The pipe's name goes once both ends have it open.
( sleep 60; rm -f "$pipe" ) &
exec env LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so:/lib/x86_64-linux-gnu/libstdc++.so.6 \
  DUMP_HEAPTRACK_OUTPUT="$pipe" "$bin" "$@"
