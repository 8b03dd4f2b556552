#!/usr/bin/env bash
# Set-up and build, then run the program's main job on a PDF (default: a sample from the corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
file=${1:-../shared/corpus/qpdf/11-pages.pdf}
# Until the application exists, the main job is the engine driver: parse the PDF and report it.
exec ./build/tools/velotool/velotool info "$file"
