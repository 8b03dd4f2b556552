#!/usr/bin/python3
"""An MCP client of the windowed program's listener, with curl and the token of the settings
sheet's client snippet (read from the dialog dump): initialize, then open a page that is slow to
draw (written here: hundreds of half-transparent discs) and ask for its render. Writes one JSON
line per step to OUT as it goes; "rendering" only once the program has read the whole render
request off its socket, so the call is surely running on the program's side.

    mcp_slow_call.py DIALOG_DUMP PORT WORKDIR OUT
"""
import json
import os
import random
import re
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "bench"))
from benchlib import write_one_page_pdf  # noqa: E402

dump, port, workdir, out = sys.argv[1:5]
log = open(out, "w", buffering=1)
fields = {f["id"]: f for f in json.load(open(dump))["fields"]}
token = re.search(r'Bearer ([^"\\ ]+)', fields["set_mcp_snippet"]["text"]).group(1)
url = "http://127.0.0.1:%s/mcp" % port
HEADERS = {"Authorization": "Bearer " + token, "Content-Type": "application/json",
           "Accept": "application/json, text/event-stream"}


def heavy_page(path, discs=400):
    """One page of overlapping half-transparent discs: seconds of drawing at 300 dpi in the
    program (more when loaded), in well under 100 MB."""
    rng = random.Random(7)
    ops = []
    for _ in range(discs):
        x, y, r = rng.uniform(100, 500), rng.uniform(100, 700), rng.uniform(150, 300)
        k = 0.5523 * r
        ops.append("%.3f %.3f %.3f rg /T gs %.1f %.1f m" % (rng.random(), rng.random(), rng.random(), x + r, y))
        for (ax, ay), (bx, by), (cx, cy) in (((r, k), (k, r), (0, r)), ((-k, r), (-r, k), (-r, 0)),
                                             ((-r, -k), (-k, -r), (0, -r)), ((k, -r), (r, -k), (r, 0))):
            ops.append("%.1f %.1f %.1f %.1f %.1f %.1f c" % (x + ax, y + ay, x + bx, y + by, x + cx, y + cy))
        ops.append("f")
    write_one_page_pdf(path, "\n".join(ops).encode(), b"<< /ExtGState << /T << /ca 0.5 >> >> >>")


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


def unread_bytes(server_port, client_port):
    """What the program's end of the connection has not read yet (/proc/net/tcp's rx_queue), or
    None while the kernel lists no such connection."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            cols = line.split()
            local, remote, queues = cols[1], cols[2], cols[4]
            if int(local.rsplit(":", 1)[1], 16) == server_port and int(remote.rsplit(":", 1)[1], 16) == client_port:
                return int(queues.split(":")[1], 16)
    return None


def post_taken_in(body, session, seconds=60):
    """POSTs over a socket of its own and answers (socket, the moment the program had read all of
    it); the caller reads the reply."""
    payload = json.dumps(body).encode()
    head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nContent-Length: %d\r\nMcp-Session-Id: %s\r\n" % (
        port, len(payload), session)
    head += "".join("%s: %s\r\n" % kv for kv in HEADERS.items()) + "Connection: close\r\n\r\n"
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=seconds)
    s.sendall(head.encode() + payload)
    end = time.monotonic() + seconds
    while time.monotonic() < end and unread_bytes(int(port), s.getsockname()[1]) != 0:
        time.sleep(0.01)
    return s


def reply_of(s):
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    text = data.decode("utf-8", "replace").replace("\r\n", "\n")
    head, _, body = text.partition("\n\n")
    return (int(head.split()[1]) if head.startswith("HTTP/") else 0), body


document = os.path.join(workdir, "heavy.pdf")
heavy_page(document)
status, text, session = post({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                         "clientInfo": {"name": "surfaces-test", "version": "1"}}})
log.write(json.dumps({"step": "initialize", "status": status, "body": text}) + "\n")
post({"jsonrpc": "2.0", "method": "notifications/initialized"}, session)
status, text, _ = post({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                        "params": {"name": "open_pdf", "arguments": {"path": document}}}, session)
log.write(json.dumps({"step": "open", "status": status, "body": text}) + "\n")
started = time.monotonic()
s = post_taken_in({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
                   "params": {"name": "render_page",
                              "arguments": {"page": 0, "path": os.path.join(workdir, "heavy.png"), "dpi": 300}}},
                  session)
log.write(json.dumps({"step": "rendering", "after": round(time.monotonic() - started, 3)}) + "\n")
status, text = reply_of(s)
log.write(json.dumps({"step": "rendered", "status": status, "body": text,
                      "seconds": round(time.monotonic() - started, 3)}) + "\n")
