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
if [[ ! -f $here/node_modules/@modelcontextprotocol/sdk/package.json ]]; then
  echo "skipped: @modelcontextprotocol/sdk is not installed (scripts/setup.sh runs npm ci in tests/mcp)"
  exit 77
fi
exec node "$here/sdk_client.mjs" "$transport" "$velomark"
