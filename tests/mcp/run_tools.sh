#!/usr/bin/env bash
# Drives velomark's tools with the official MCP SDK client on corpus files, refereed by qpdf and
# poppler. Exits 77, which ctest reports as skipped, when something it needs is missing.
set -euo pipefail
velomark=$1
corpus=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in node qpdf pdftotext pdftoppm pdfinfo pdfimages; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
for package in @modelcontextprotocol/sdk ajv; do
  if [[ ! -f $here/node_modules/$package/package.json ]]; then
    echo "skipped: $package is not installed (scripts/setup.sh runs npm ci in tests/mcp)"
    exit 77
  fi
done
if [[ ! -f $corpus/pdfjs/tracemonkey.pdf ]]; then
  echo "skipped: the corpus ($corpus) is not there"
  exit 77
fi
exec node "$here/sdk_tools.mjs" "$velomark" "$corpus"
