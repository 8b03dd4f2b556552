#!/usr/bin/python3
"""An MCP client of the windowed program's listener, with curl and the token of the settings
sheet's client snippet (read from the dialog dump): initialize, then open a document and ask for
a slow render. Writes one JSON line per step to OUT as it goes.

    mcp_slow_call.py DIALOG_DUMP PORT DOCUMENT PNG OUT
"""
import json
import re
import subprocess
import sys

dump, port, document, png, out = sys.argv[1:6]
log = open(out, "w", buffering=1)
fields = {f["id"]: f for f in json.load(open(dump))["fields"]}
token = re.search(r'Bearer ([^"\\ ]+)', fields["set_mcp_snippet"]["text"]).group(1)
url = "http://127.0.0.1:%s/mcp" % port


def post(body, session=None, timeout=60):
    command = ["curl", "-s", "-D", "-", "-m", str(timeout), "-H", "Authorization: Bearer " + token,
               "-H", "Content-Type: application/json", "-H", "Accept: application/json, text/event-stream"]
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
status, text, _ = post({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                        "params": {"name": "open_pdf", "arguments": {"path": document}}}, session)
log.write(json.dumps({"step": "open", "status": status, "body": text}) + "\n")
log.write(json.dumps({"step": "rendering"}) + "\n")
status, text, _ = post({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
                        "params": {"name": "render_page", "arguments": {"page": 0, "path": png, "dpi": 800}}}, session)
log.write(json.dumps({"step": "rendered", "status": status, "body": text}) + "\n")
