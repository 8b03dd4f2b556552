#!/usr/bin/python3
"""A stand-in for the three AI providers (Anthropic Messages, OpenAI chat completions, Gemini
generate-content, with their model lists) and the maker's relay, on 127.0.0.1.

It checks each request against the shapes the client must send (path, method, header order,
JSON member order, the image parts) and logs one JSON line per request: time, method, path,
route, the headers in the order received (key values replaced by "<key ok>" or "<key wrong>"),
the problems found, the images (format, width, height, as Pillow reads them) and the model.

Chat requests (not model lists) take the next entry of the script (the last repeats):
  ok            the route's 200 answer: the action object {"action":"none","message":...}
  text          a 200 answer whose text is plain prose
  svg           a 200 answer whose text is an SVG document
  script        a 200 answer whose text is the script object (name, source, message)
  NNN           that status with the route's error body (a relay answers {"error":"upstream"})
  NNN-empty     that status with an empty body
  retry=S       429 with "Retry-After: S"
  max_tokens    Claude: 200 with "stop_reason": "max_tokens"
  daily_limit   relay: 403 {"error":"daily_limit","limit":20}
  stall=S       read the request, wait S seconds, then close without answering (a line is added
                to LOG.stall-over before the close)
With --no-script-route, "/ai/script" answers 404 and takes no entry.

usage: mock_ai.py --port-file F --log F [--script S] [--keys-file F] [--tls CERT KEY]
                  [--no-script-route] [--device-id ID] [--service-key-file F]
"""
import argparse
import base64
import io
import json
import socketserver
import ssl
import sys
import threading
import time
import http.server

try:
    from PIL import Image
except Exception:  # the image checks report it
    Image = None

CLAUDE_MODELS = ["claude-opus-4-20250514", "claude-opus-4-1-20250805", "claude-opus-4-6", "claude-sonnet-4-5",
                 "claude-opus-"]
OPENAI_MODELS = ["gpt-4o", "gpt-5-mini", "gpt-4.1", "gpt-5.2", "gpt-5.2.0"]
GEMINI_MODELS = [("models/gemini-2.5-pro", ["generateContent"]),
                 ("models/gemini-2.5-pro-preview-06-05", ["generateContent"]),
                 ("models/gemini-3-pro-preview", ["generateContent"]),
                 ("models/gemini-3-pro-image-preview", ["generateContent"]),
                 ("models/gemini-4-pro", ["embedContent"]),
                 ("models/gemini-2.5-flash", ["generateContent"])]
EXPECTED_MODEL = {"claude": "claude-opus-4-6", "openai": "gpt-5.2", "gemini": "gemini-3-pro-preview"}

SCRIPT_SOURCE = ("// Star Maker\n#target illustrator\nvar doc = app.activeDocument;\n"
                 "var star = doc.pathItems.star(100, 100, 50, 25, 5);\napp.redraw();\n$.writeln(\"Made a star.\");")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--script", default="ok")
    ap.add_argument("--keys-file")
    ap.add_argument("--service-key-file")
    ap.add_argument("--device-id")
    ap.add_argument("--tls", nargs=2)
    ap.add_argument("--no-script-route", action="store_true")
    args = ap.parse_args()

    entries = args.script.split(",")
    keys = {}
    if args.keys_file:
        with open(args.keys_file, encoding="utf-8") as f:
            keys = json.load(f)
    service_key = None
    if args.service_key_file:
        with open(args.service_key_file, encoding="utf-8") as f:
            service_key = f.read().strip()
    lock = threading.Lock()

    def stall_over():
        # Written before the close, so a client that saw the close finds the line already there.
        with lock:
            with open(args.log + ".stall-over", "a", encoding="utf-8") as f:
                f.write("over\n")

    state = {"next": 0, "answers": 0}

    def next_entry():
        with lock:
            i = min(state["next"], len(entries) - 1)
            state["next"] += 1
            return entries[i]

    def image_of(b64, problems, where):
        try:
            data = base64.b64decode(b64, validate=True)
        except Exception:
            problems.append(where + ": not base64")
            return None
        if Image is None:
            problems.append("Pillow is missing")
            return None
        try:
            im = Image.open(io.BytesIO(data))
            im.load()
            return [im.format, im.width, im.height]
        except Exception as e:
            problems.append(where + ": not an image (%s)" % e)
            return None

    def members(obj):
        return list(obj.keys()) if isinstance(obj, dict) else None

    def expect(problems, cond, text):
        if not cond:
            problems.append(text)

    def header_order(problems, headers, names):
        lowered = [k.lower() for k, _ in headers]
        at = []
        for n in names:
            if n.lower() not in lowered:
                problems.append("missing header " + n)
                return
            if lowered.count(n.lower()) != 1:
                problems.append("header %s sent %d times" % (n, lowered.count(n.lower())))
            at.append(lowered.index(n.lower()))
        if at != sorted(at):
            problems.append("headers out of order: %s" % names)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def answer(self, status, body=b"", extra=()):
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode("utf-8")
            elif isinstance(body, str):
                body = body.encode("utf-8")
            self.send_response(status)
            for k, v in extra:
                self.send_header(k, v)
            if body:
                self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def check_key(self, provider, value, problems):
            want = keys.get(provider)
            if want is None or value != want:
                problems.append("wrong key for " + provider)
                return "<key wrong>"
            return "<key ok>"

        def route_of(self, path):
            p = path.split("?")[0]
            if p == "/v1/messages":
                return "claude"
            if p == "/v1/chat/completions":
                return "openai"
            if p.startswith("/v1beta/models/") and p.endswith(":generateContent"):
                return "gemini"
            if p == "/v1/models":
                return "models-anthropic-or-openai"
            if p == "/v1beta/models":
                return "models-gemini"
            if p in ("/ai", "/ai/script"):
                return "relay"
            return "unknown"

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            headers = [[k, v] for k, v in self.headers.items()]
            problems, images = [], []
            route = self.route_of(self.path)
            entry = {"t": time.time(), "method": self.command, "path": self.path, "route": route,
                     "length": len(raw)}
            body = None
            if raw:
                try:
                    body = json.loads(raw.decode("utf-8"))
                except Exception:
                    problems.append("body is not JSON")
            for h in headers:
                low = h[0].lower()
                if low in ("x-api-key", "x-goog-api-key", "authorization"):
                    provider = {"x-goog-api-key": "gemini", "authorization": "openai"}.get(low)
                    if low == "x-api-key":
                        provider = "relay" if route == "relay" else "claude"
                    value = h[1][7:] if low == "authorization" and h[1].startswith("Bearer ") else h[1]
                    if provider == "relay":
                        if service_key is None or value != service_key:
                            problems.append("wrong service key")
                            h[1] = "<key wrong>"
                        else:
                            h[1] = "<key ok>"
                    else:
                        if low == "authorization" and not h[1].startswith("Bearer "):
                            problems.append("Authorization without Bearer")
                        h[1] = self.check_key(provider, value, problems)
            entry["headers"] = headers
            hdrs = [(k, v) for k, v in headers]

            if route.startswith("models"):
                expect(problems, self.command == "GET", "model list not GET")
                expect(problems, not raw, "model list with a body")
                lowered = [k.lower() for k, _ in hdrs]
                expect(problems, "content-type" not in lowered, "model list with a content type")
                entry["problems"] = problems
                self.log(entry)
                if any(p.startswith("wrong key") for p in problems):
                    return self.answer(401, {"error": {"message": "invalid key"}})
                if "x-goog-api-key" in lowered:
                    return self.answer(200, {"models": [{"name": n, "supportedGenerationMethods": m}
                                                        for n, m in GEMINI_MODELS]})
                if "authorization" in lowered:
                    return self.answer(200, {"data": [{"id": i} for i in OPENAI_MODELS]})
                if "anthropic-version" in lowered:
                    expect(problems, self.path in ("/v1/models?limit=1000", "/v1/models"), "claude list path")
                    return self.answer(200, {"data": [{"id": i} for i in CLAUDE_MODELS]})
                return self.answer(401, {"error": {"message": "no key"}})

            if route == "unknown":
                entry["problems"] = ["unknown path"]
                self.log(entry)
                return self.answer(404, {"error": "not found"})

            if route == "relay" and self.path == "/ai/script" and args.no_script_route:
                entry["problems"] = problems
                entry["skipped"] = True
                self.log(entry)
                return self.answer(404, "")

            expect(problems, self.command == "POST", "chat request not POST")
            expect(problems, isinstance(body, dict), "body is not an object")
            body = body if isinstance(body, dict) else {}
            model = None
            if route == "claude":
                header_order(problems, hdrs, ["Content-Type", "x-api-key", "anthropic-version"])
                expect(problems, dict(hdrs).get("anthropic-version") == "2023-06-01", "anthropic-version")
                want = ["model", "max_tokens", "messages"] + (["system"] if "system" in body else [])
                expect(problems, members(body) == want, "claude members %s" % members(body))
                expect(problems, body.get("max_tokens") == 64000, "max_tokens")
                model = body.get("model")
                msgs = body.get("messages") or [{}]
                expect(problems, len(msgs) == 1 and members(msgs[0]) == ["role", "content"], "claude message")
                content = msgs[0].get("content")
                if isinstance(content, list):
                    for i, block in enumerate(content[:-1]):
                        expect(problems, members(block) == ["type", "source"] and block.get("type") == "image",
                               "claude image block %d" % i)
                        src = block.get("source") or {}
                        expect(problems, members(src) == ["type", "media_type", "data"], "claude source")
                        expect(problems, src.get("media_type") == "image/jpeg", "claude media type")
                        images.append(image_of(src.get("data", ""), problems, "claude image"))
                    expect(problems, content[-1] == {"type": "text", "text": content[-1].get("text")} and
                           members(content[-1]) == ["type", "text"], "claude text block last")
                    user = content[-1].get("text")
                else:
                    user = content
            elif route == "openai":
                header_order(problems, hdrs, ["Content-Type", "Authorization"])
                expect(problems, members(body) == ["model", "messages"], "openai members %s" % members(body))
                model = body.get("model")
                msgs = body.get("messages") or []
                if len(msgs) == 2:
                    expect(problems, members(msgs[0]) == ["role", "content"] and msgs[0].get("role") == "system",
                           "openai system message")
                turn = msgs[-1] if msgs else {}
                expect(problems, members(turn) == ["role", "content"] and turn.get("role") == "user", "openai user")
                content = turn.get("content")
                if isinstance(content, list):
                    expect(problems, members(content[0]) == ["type", "text"] and content[0].get("type") == "text",
                           "openai text part first")
                    for part in content[1:]:
                        expect(problems, members(part) == ["type", "image_url"], "openai image part")
                        url = (part.get("image_url") or {}).get("url", "")
                        expect(problems, url.startswith("data:image/jpeg;base64,"), "openai data url")
                        images.append(image_of(url.split(",", 1)[-1], problems, "openai image"))
                    user = content[0].get("text")
                else:
                    user = content
            elif route == "gemini":
                header_order(problems, hdrs, ["Content-Type", "x-goog-api-key"])
                model = self.path.split("/v1beta/models/", 1)[1].split(":generateContent")[0]
                want = ["contents"] + (["system_instruction"] if "system_instruction" in body else [])
                expect(problems, members(body) == want, "gemini members %s" % members(body))
                contents = body.get("contents") or [{}]
                expect(problems, len(contents) == 1 and members(contents[0]) == ["parts"], "gemini contents")
                parts = contents[0].get("parts") or [{}]
                for part in parts[:-1]:
                    expect(problems, members(part) == ["inline_data"], "gemini image part")
                    inline = part.get("inline_data") or {}
                    expect(problems, members(inline) == ["mime_type", "data"], "gemini inline data")
                    images.append(image_of(inline.get("data", ""), problems, "gemini image"))
                expect(problems, members(parts[-1]) == ["text"], "gemini text part last")
                user = parts[-1].get("text")
            else:
                names = ["Content-Type", "X-Device-Id"] + (["X-Api-Key"] if service_key is not None else [])
                header_order(problems, hdrs, ["Content-Type"] + (["X-Api-Key"] if service_key is not None else [])
                             + ["X-Device-Id"])
                if args.device_id:
                    expect(problems, dict(hdrs).get("X-Device-Id") == args.device_id, "device id")
                want = ["model", "system", "user"]
                for opt in ("system_custom", "purpose", "images"):
                    if opt in body:
                        want.append(opt)
                expect(problems, members(body) == want, "relay members %s" % members(body))
                if "system_custom" in body:
                    expect(problems, body["system_custom"] is True, "system_custom not true")
                for im in body.get("images", []):
                    expect(problems, members(im) == ["mime", "dataB64"], "relay image")
                    images.append(image_of(im.get("dataB64", ""), problems, "relay image"))
                model = body.get("model")
                user = body.get("user")
                entry["purpose"] = body.get("purpose")
            entry["model"] = model
            entry["user"] = user
            entry["system_length"] = len(body.get("system", "")) if isinstance(body.get("system"), str) else None
            entry["images"] = images
            entry["problems"] = problems
            how = next_entry()
            entry["answer"] = how
            self.log(entry)
            self.respond(route, how)

        def respond(self, route, how):
            with lock:
                state["answers"] += 1
                n = state["answers"]
            rid = "req-mock-%d" % n
            if how.startswith("stall="):
                time.sleep(float(how[6:]))
                stall_over()
                self.close_connection = True
                return
            if how.startswith("retry="):
                return self.answer(429, {"error": {"message": "slow down"}} if route != "relay" else
                                   {"error": "rate_limited"}, [("Retry-After", how[6:])])
            if how == "daily_limit":
                return self.answer(403, {"error": "daily_limit", "limit": 20})
            if how == "max_tokens":
                return self.answer(200, {"id": rid, "stop_reason": "max_tokens",
                                         "content": [{"type": "text", "text": "{\"action\": \"none\""}]})
            if how.endswith("-empty"):
                return self.answer(int(how[:-6]), "")
            if how.isdigit():
                status = int(how)
                if route == "relay":
                    return self.answer(status, {"error": "upstream"})
                return self.answer(status, {"error": {"message": "mock error %d" % status}})
            if how == "text":
                text = "  Use Edit > Find to search the document.  "
            elif how == "svg":
                text = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>"
            elif how == "script":
                text = json.dumps({"name": "Star Maker", "source": SCRIPT_SOURCE, "message": "Draws a star."})
            else:
                text = json.dumps({"action": "none", "message": "Mock answer %d" % n})
            if route == "claude":
                body = {"id": rid, "type": "message", "stop_reason": "end_turn",
                        "content": [{"type": "tool_use", "id": "x"}, {"type": "text", "text": text}]}
            elif route == "openai":
                body = {"id": rid, "choices": [{"message": {"role": "assistant", "content": text}}]}
            elif route == "gemini":
                body = {"responseId": rid, "candidates": [{"content": {"parts": [{"text": text}]}}]}
            else:
                body = {"request_id": rid, "content": text}
            return self.answer(200, body)

        def log(self, entry):
            with lock:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

        def do_GET(self):
            self.handle_any()

        def do_POST(self):
            self.handle_any()

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
