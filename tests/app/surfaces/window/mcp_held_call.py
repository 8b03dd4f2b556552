#!/usr/bin/python3
"""An MCP client of the windowed program's listener, with curl and the token of the settings
sheet's client snippet (read from the dialog dump): initialize, then one tool call that the
program holds at its call gate (VELO_MCP_CALL_GATE, the FIFO GATE) until the test writes a byte
into the FIFO RELEASE. Writes one JSON line per step to OUT as it goes; "held" once the program
has opened the gate, so the call is surely in progress on the program's side, and "ended" with
what came back once the call was let go.

    mcp_held_call.py DIALOG_DUMP PORT GATE RELEASE OUT
"""
import json
import re
import socket
import subprocess
import sys

dump, port, gate, release, out = sys.argv[1:6]
log = open(out, "w", buffering=1)
fields = {f["id"]: f for f in json.load(open(dump))["fields"]}
token = re.search(r'Bearer ([^"\\ ]+)', fields["set_mcp_snippet"]["text"]).group(1)
url = "http://127.0.0.1:%s/mcp" % port
HEADERS = {"Authorization": "Bearer " + token, "Content-Type": "application/json",
           "Accept": "application/json, text/event-stream"}


def post(body, session=None, timeout=60):
    command = ["curl", "-s", "-D", "-", "-m", str(timeout)]
    for name, value in HEADERS.items():
        command += ["-H", "%s: %s" % (name, value)]
    if session:
        command += ["-H", "Mcp-Session-Id: " + session]
    run = subprocess.run(command + [url, "-d", json.dumps(body)], capture_output=True, text=True)
    head, _, text = run.stdout.replace("\r\n", "\n").partition("\n\n")
    status = int(head.split()[1]) if head.startswith("HTTP/") else 0
    sid = re.search(r"(?im)^mcp-session-id:\s*(\S+)", head)
    return status, text, sid.group(1) if sid else session


status, text, session = post({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                         "clientInfo": {"name": "surfaces-test", "version": "1"}}})
log.write(json.dumps({"step": "initialize", "status": status, "body": text}) + "\n")
post({"jsonrpc": "2.0", "method": "notifications/initialized"}, session)

payload = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                      "params": {"name": "doc_info", "arguments": {}}}).encode()
head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nContent-Length: %d\r\nMcp-Session-Id: %s\r\n" % (
    port, len(payload), session)
head += "".join("%s: %s\r\n" % kv for kv in HEADERS.items()) + "Connection: close\r\n\r\n"
s = socket.create_connection(("127.0.0.1", int(port)), timeout=120)
s.sendall(head.encode() + payload)
# Opening a FIFO for writing returns once its reader has opened it: the program is in the call.
# The gate stays shut (this end open, nothing written) until the test says go.
held = open(gate, "wb")
log.write(json.dumps({"step": "held"}) + "\n")
with open(release, "rb") as go:
    go.read(1)
held.write(b"x")
held.close()
data = b""
try:
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except OSError:
    pass
reply = data.decode("utf-8", "replace").replace("\r\n", "\n")
log.write(json.dumps({"step": "ended", "status": int(reply.split()[1]) if reply.startswith("HTTP/") else 0}) + "\n")
