#!/usr/bin/env bash
# velomark --mcp-http as a user probes it with curl: foreign origins and hosts, other media types
# and missing or wrong tokens are refused; SIGTERM ends it with 0. Exits 77 (skipped) without curl.
set -uo pipefail
velomark=$1
if ! command -v curl > /dev/null 2>&1; then
  echo "skipped: curl is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'kill -KILL "$pid" 2> /dev/null; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
token=curl-check-token-0123456789abcdef0123
VELO_MCP_TOKEN=$token "$velomark" --mcp-http "$port" 2> "$work/log" &
pid=$!
for _ in $(seq 100); do
  grep -q 'loopback only' "$work/log" && break
  sleep 0.05
done

failed=0
check() {
  local expected=$1
  shift
  local got
  got=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$@" "http://127.0.0.1:$port/mcp")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: curl $* gave $got, expected $expected"
    failed=1
  fi
}
ping='{"jsonrpc":"2.0","id":1,"method":"ping"}'
auth="Authorization: Bearer $token"
json='Content-Type: application/json'
check 200 -H "$auth" -H "$json" -d "$ping"
check 403 -H "$auth" -H "$json" -H 'Origin: null' -d "$ping"
check 403 -H "$auth" -H "$json" -H 'Origin: http://evil.example' -d "$ping"
check 403 -H "$auth" -H "$json" -H 'Host: evil.example' -d "$ping"
check 415 -H "$auth" -H 'Content-Type: text/plain' -d "$ping"
check 401 -H "$json" -d "$ping"
check 401 -H 'Authorization: Bearer not-the-token' -H "$json" -d "$ping"

kill -TERM "$pid"
wait "$pid"
rc=$?
if [[ $rc != 0 ]]; then
  echo "FAIL: velomark ended with $rc after SIGTERM"
  failed=1
fi
if ((failed)); then cat "$work/log"; fi
exit $failed
