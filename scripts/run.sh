#!/usr/bin/env bash
# Set-up and build, then run the program's main job on a PDF (default: the tree's sample document).
set -euo pipefail
# A file named relative to the caller's folder, resolved before moving to the tree's root.
file=""
if (($#)); then file=$(realpath -- "$1"); fi
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
file=${file:-$PWD/assets/samples/sample.pdf}
# With a display the program opens its window on the file; without one, the engine driver opens
# the PDF and reports what the document model makes of it.
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo > /dev/null 2>&1; then
  exec ./build/app/main/velomark "$file"
fi
exec ./build/tools/velotool/velotool info "$file"
