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
# Until the application exists, the main job is the engine driver: open the PDF and report what
# the document model makes of it.
exec ./build/tools/velotool/velotool info "$file"
