#!/usr/bin/env bash
# A long PDF for the find tests and bench: COPIES copies of SRC joined by qpdf into OUT.
set -euo pipefail
out=$1 src=$2 copies=$3
pages=()
for ((i = 0; i < copies; i++)); do pages+=("$src"); done
qpdf --empty --pages "${pages[@]}" -- "$out"
