#!/usr/bin/env bash
# Drives velomark with the official MCP SDK client over one transport (stdio or http).
# Exits 77, which ctest reports as skipped, when Node or the client package is missing.
set -euo pipefail
transport=$1
velomark=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node > /dev/null 2>&1; then
  echo "skipped: node is not installed"
  exit 77
fi
for package in @modelcontextprotocol/sdk ajv; do
  if [[ ! -f $here/node_modules/$package/package.json ]]; then
    echo "skipped: $package is not installed (scripts/setup.sh runs npm ci in tests/mcp)"
    exit 77
  fi
done
exec node "$here/sdk_client.mjs" "$transport" "$velomark"
