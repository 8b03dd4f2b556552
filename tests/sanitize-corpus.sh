#!/usr/bin/env bash
# The engine's sanitizer pass over real files: every PDF, SVG and image of a corpus opened by the
# velotool of a build made with -DVELO_SANITIZE=ON, one process per command, and the runs that
# produced a sanitizer report, a crash or a timeout listed. Too long for CI's clean run (about
# fifteen thousand sanitized processes), so it runs from here.
#
#   tests/sanitize-corpus.sh [-s DIR] [-c CORPUS] [-j JOBS] [-t SECONDS] [-o LOGS]
#     -s DIR      the sanitized build (build-asan), its velotool built already
#     -c CORPUS   the folder searched for files (../shared/corpus)
#     -j JOBS     processes at once (the processor count)
#     -t SECONDS  a run's time limit (240: a sanitized draw of a large scan is slow)
#     -o LOGS     where each failing run's output is kept (build-asan/corpus-logs)
#
# Prints "runs: N, reports: R, crashes: C, timeouts: T" and the failing runs; exits 1 when a
# run reported, crashed or timed out. A command that refuses a file (exit 1 or 2) is not a fault.
set -uo pipefail
cd "$(dirname "$0")/.."

sanitized=build-asan corpus=../shared/corpus jobs=$(nproc) limit=240 logs=
while getopts "s:c:j:t:o:" opt; do
  case $opt in
    s) sanitized=$OPTARG ;;
    c) corpus=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) limit=$OPTARG ;;
    o) logs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
logs=${logs:-$sanitized/corpus-logs}
velotool=$PWD/$sanitized/tools/velotool/velotool
[[ -x "$velotool" ]] || { echo "sanitize-corpus.sh: no $velotool" >&2; exit 2; }
grep -q '^VELO_SANITIZE:BOOL=ON' "$sanitized/CMakeCache.txt" 2>/dev/null || {
  echo "sanitize-corpus.sh: $sanitized is not a sanitized build" >&2
  exit 2
}
[[ -d "$corpus" ]] || { echo "sanitize-corpus.sh: no corpus at $corpus" >&2; exit 2; }
mkdir -p "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Leaks are not looked for; reports do not stop the run, so one run shows all it finds.
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=0
export VELO_SANITIZE_VELOTOOL=$velotool VELO_SANITIZE_SCRATCH=$scratch VELO_SANITIZE_LOGS=$logs
export VELO_SANITIZE_LIMIT=$limit

# One line per run: a tab-separated command whose first field names the file.
{
  find "$corpus" -type f -iname '*.pdf' -print0 | sort -z | while IFS= read -r -d '' f; do
    for page in 1 2 3; do printf 'render\t%s\t--page\t%s\t--dpi\t50\n' "$f" "$page"; done
    printf 'info\t%s\t--parse\n' "$f"
    printf 'text\t%s\t--page\t1\t--through\t3\n' "$f"
    for c in fonts signatures outline tags inks; do printf '%s\t%s\n' "$c" "$f"; done
    for c in annots fields links content; do printf '%s\t%s\t--page\t1\n' "$c" "$f"; done
    printf 'save\t%s\t-o\t@OUT@.pdf\n' "$f"
    printf 'export\t%s\t--format\tdocx\t-o\t@OUT@.docx\t--pages\t1-2\n' "$f"
  done
  find "$corpus" -type f \( -iname '*.svg' -o -iname '*.svgz' \) -print0 | sort -z |
    while IFS= read -r -d '' f; do
      printf 'svg-to-pdf\t%s\t-o\t@OUT@.pdf\n' "$f"
      printf 'scene-render\t%s\t-o\t@OUT@.png\t--width\t200\n' "$f"
    done
  find "$corpus" -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.webp' \) -print0 |
    sort -z | while IFS= read -r -d '' f; do printf 'image-info\t%s\n' "$f"; done
} >"$scratch/runs"

# Runs one line: its status class on standard output (ok, report, crash, timeout) and, unless
# ok, its output kept under the logs folder.
cat >"$scratch/one" <<'SH'
#!/usr/bin/env bash
n=${1%%$'\t'*} line=${1#*$'\t'}
out=$VELO_SANITIZE_SCRATCH/out$n
IFS=$'\t' read -r -a args <<<"${line//@OUT@/$out}"
timeout -k 10 "$VELO_SANITIZE_LIMIT" "$VELO_SANITIZE_VELOTOOL" "${args[@]}" >/dev/null 2>"$out.err"
rc=$?
class=ok
if grep -qE 'ERROR: (Address|Undefined)Sanitizer|runtime error:' "$out.err"; then class=report
elif ((rc == 124 || rc == 137)); then class=timeout
elif ((rc >= 128)); then class=crash
fi
if [[ $class != ok ]]; then
  { printf '%s\t%s\n' "$class" "$line"; cat "$out.err"; } >"$VELO_SANITIZE_LOGS/run$n.log"
fi
rm -f "$out" "$out".* 2>/dev/null
printf '%s\t%s\n' "$class" "$line"
SH
chmod +x "$scratch/one"

total=$(wc -l <"$scratch/runs")
echo "sanitize-corpus: $total runs over $corpus, $jobs at a time" >&2
awk '{ printf "%d\t%s\n", NR, $0 }' "$scratch/runs" |
  xargs -d '\n' -n 1 -P "$jobs" "$scratch/one" >"$scratch/results"

count() { awk -F'\t' -v c="$1" '$1 == c' "$scratch/results" | wc -l; }
reports=$(count report) crashes=$(count crash) timeouts=$(count timeout)
echo "runs: $(wc -l <"$scratch/results"), reports: $reports, crashes: $crashes, timeouts: $timeouts"
awk -F'\t' '$1 != "ok"' "$scratch/results" | sort
((reports + crashes + timeouts == 0))
