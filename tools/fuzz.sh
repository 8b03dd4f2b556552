#!/usr/bin/env bash
# Runs one libFuzzer target of the fuzz build for a while, starting from a seed corpus made of
# the interpreter's test fixtures, the PDFs under tests/ and the shared corpus.
#
#   tools/fuzz.sh TARGET SECONDS [libFuzzer options or crash files...]
#
# TARGET is one of: filters ccitt jbig2 dct jpx function page convert ase. The fuzz build (clang only):
#   cmake -S . -B build-fz -G Ninja -DVELO_FUZZ=ON -DVELO_BUILD_TESTS=OFF \
#         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1"
#   cmake --build build-fz --target fuzz_TARGET
# VELO_FUZZ_BUILD names another build folder; the corpus grows in VELO_FUZZ_WORK (default
# BUILD/fuzz-work/TARGET), crashes land in its artifacts/ folder. With file arguments, the
# target only runs those inputs (to reproduce a finding). A run stops at its first finding;
# "-fork=1 -ignore_timeouts=1 -ignore_ooms=1" keeps it going and only records them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options or input files...]" >&2
  exit 2
fi
target=$1
secs=$2
shift 2

# Under the sanitizers an input runs several times slower than in a release build: a decoder
# that spends its whole work budget (a JBIG2 page, a filter chain at its byte cap) takes 10 s
# or more there, and whole pages draw scans of tens of megapixels. Replay a timeout in a
# release build before calling it a fault.
timeout=10
case $target in
  filters) max_len=65536 timeout=25 ;;
  ccitt) max_len=16384 ;;
  jbig2) max_len=16384 timeout=25 ;;
  dct) max_len=65536 ;;
  jpx) max_len=65536 ;;
  function) max_len=4096 ;;
  page) max_len=262144 timeout=30 ;;
  convert) max_len=65536 ;;
  ase) max_len=16384 ;;
  *) echo "tools/fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac

build=${VELO_FUZZ_BUILD:-$root/build-fz}
bin=$build/tests/fuzz/fuzz_$target
if [ ! -x "$bin" ]; then
  echo "tools/fuzz.sh: $bin is missing; build the fuzz_$target target of a VELO_FUZZ build" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/fuzz/lsan.supp}
common=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=$timeout -max_len=$max_len)

# Input files given: run just them.
for a in "$@"; do
  if [ -f "$a" ]; then
    exec "$bin" "${common[@]}" "$@"
  fi
done

work=${VELO_FUZZ_WORK:-$build/fuzz-work}/$target
mkdir -p "$work/corpus" "$work/artifacts"
rm -rf "$work/seeds"
python3 "$root/tests/fuzz/make_seeds.py" "$target" "$work/seeds" "$max_len"
exec "$bin" "${common[@]}" -max_total_time="$secs" -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$work/seeds"
