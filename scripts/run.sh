#!/usr/bin/env bash
# Set-up and build, then run the program's main job on a PDF (default: the tree's sample document).
set -euo pipefail
# A file named relative to the caller's folder, resolved before moving to the tree's root.
file=""
if (($#)); then file=$(realpath -- "$1"); fi
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# With a display the program opens its window on the file, or, given none, on the user's copy of
# the sample document; without one, the engine driver opens the PDF and reports what the
# document model makes of it.
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo > /dev/null 2>&1; then
  if [[ -n "$file" ]]; then exec ./build/app/main/velomark "$file"; fi
  exec ./build/app/main/velomark
fi
file=${file:-$PWD/assets/samples/sample.pdf}
exec ./build/tools/velotool/velotool info "$file"
