#!/usr/bin/python3
"""A stand-in for the feedback service, the usage-ping service and a download host, on 127.0.0.1.

Each request is answered by the next entry of the script (the last entry repeats) and logged as
one JSON line: time, method, path, headers in the order received, the body's length, its SHA-256
and, when it is JSON, the body itself.

Script entries (separated by commas; a JSON body may hold commas, so entries are split on ",@"
when the script starts with "@"):
  200, 503, 408, 429 ...          that status, empty body
  401={"error":"bad key"}         that status with a JSON body
  bytes=N                         200 with N bytes and a Content-Length
  chunked=N                       200 with N bytes, chunked (no Content-Length)
  short=N                         200 announcing N bytes, sending half, then closing
  404body=TEXT                    404 with TEXT as the body
  stall=S                         read the request, wait S seconds, then close without answering (a line
                                  is added to LOG.stall-over before the close)
  redirect=URL                    302 to URL
  retry=S                         503 with "Retry-After: S"

While the file named by --busy-file exists, every request is answered 503 and takes no entry of
the script (a service that is down for as long as a test needs).

usage: mock_report.py --port-file F --log F --script S [--port N] [--busy-file F]
"""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--script", default="200")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--busy-file")
    args = ap.parse_args()

    if args.script.startswith("@"):
        entries = args.script[1:].split(",@")
    else:
        entries = args.script.split(",")
    lock = threading.Lock()
    state = {"next": 0}

    def stall_over():
        # Written before the close, so a client that saw the close finds the line already there.
        with lock:
            with open(args.log + ".stall-over", "a", encoding="utf-8") as f:
                f.write("over\n")

    def next_entry():
        with lock:
            i = min(state["next"], len(entries) - 1)
            state["next"] += 1
            return entries[i]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def record(self, body):
            entry = {
                "t": time.time(),
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "length": len(body),
                "sha256": hashlib.sha256(body).hexdigest(),
            }
            try:
                entry["json"] = json.loads(body.decode("utf-8"))
            except Exception:
                pass
            with lock:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

        def answer(self, status, body=b"", ctype="application/json", length=True, extra=()):
            self.send_response(status)
            for k, v in extra:
                self.send_header(k, v)
            if body or status != 204:
                self.send_header("Content-Type", ctype)
            if length:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body:
                self.wfile.write(body)

        def handle_any(self):
            n = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(n) if n > 0 else b""
            self.record(body)
            if args.busy_file and os.path.exists(args.busy_file):
                self.answer(503)
                return
            e = next_entry()
            key, _, val = e.partition("=")
            if key.isdigit() and not val:
                self.answer(int(key))
            elif key.isdigit():
                self.answer(int(key), val.encode())
            elif key == "bytes":
                self.answer(200, os.urandom(int(val)), "application/octet-stream")
            elif key == "404body":
                self.answer(404, val.encode(), "text/plain")
            elif key == "chunked":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                data = os.urandom(int(val))
                for i in range(0, len(data), 65536):
                    part = data[i:i + 65536]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            elif key == "short":
                self.send_response(200)
                self.send_header("Content-Length", val)
                self.end_headers()
                self.wfile.write(os.urandom(int(val) // 2))
                self.wfile.flush()
                self.close_connection = True
            elif key == "stall":
                time.sleep(float(val))
                stall_over()
                self.close_connection = True
            elif key == "retry":
                self.answer(503, b"", extra=[("Retry-After", val)])
            elif key == "redirect":
                self.answer(302, b"", extra=[("Location", val)])
            else:
                self.answer(500)

        do_GET = do_POST = do_PUT = do_DELETE = handle_any

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    srv = Server(("127.0.0.1", args.port), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.server_address[1]))
    os.replace(tmp, args.port_file)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
