#!/bin/sh
# MCP over HTTP: pings answered for 8 keep-alive clients at once by velomark --mcp-http against
# the MCP SDK's own HTTP server (Node, stateless, JSON replies) answering the same load. Not a
# test: it prints one line per measure,
#
#   <measure>: median <N> ms, <ratio>x <peer>, peak <M> MB
#
#   bench/mcp.sh [VELOMARK]        (default: build/app/main/velomark)
#
# Environment: BENCH_REPEAT (rounds, the median counts; default 5), BENCH_PINGS (pings per client
# per round; default 500). N is the wall time of one round (8 x BENCH_PINGS pings), the ratio
# velomark's over the peer's, the peak the server's resident memory (VmHWM). Needs node and the
# SDK package (scripts/setup.sh installs it in tests/mcp).
#
# Then page_text and render_page (150 dpi) over --mcp-stdio on the first BENCH_PAGES pages
# (default 5) of pdfjs/tracemonkey.pdf, beside pdftotext and pdftoppm -r 150 on the same pages:
# N is the wall time of one pass over the pages, the peak the server's VmHWM against the peer's
# largest resident size.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
velomark=${1:-"$here/build/app/main/velomark"}
exec python3 - "$velomark" "$here" <<'PY'
import os, socket, statistics, subprocess, sys, time

velomark, root = sys.argv[1], sys.argv[2]
load = os.path.join(root, "bench", "mcp_load.mjs")
repeat = max(1, int(os.environ.get("BENCH_REPEAT", "5")))
pings = max(1, int(os.environ.get("BENCH_PINGS", "500")))
clients = 8
if not os.path.exists(os.path.join(root, "tests", "mcp", "node_modules", "@modelcontextprotocol", "sdk")):
    sys.exit("the MCP SDK is not installed in tests/mcp (run scripts/setup.sh)")
token = "bench-token-" + "0123456789abcdef" * 2

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

def wait_ready(stream, word):
    while True:
        line = stream.readline()
        if not line:
            sys.exit("the server ended before it was ready")
        if word in line:
            return

def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

def rounds(port):
    times = []
    for _ in range(repeat):
        out = subprocess.run(["node", load, "ping", str(port), token, str(clients), str(pings)],
                             check=True, capture_output=True, text=True).stdout
        times.append(float(out.strip()))
    return statistics.median(times)

def measure(cmd, ready_word, stream_name, env):
    port = free_port()
    p = subprocess.Popen([c.replace("PORT", str(port)) for c in cmd], env=env, text=True,
                         stdout=subprocess.PIPE if stream_name == "out" else subprocess.DEVNULL,
                         stderr=subprocess.PIPE if stream_name == "err" else subprocess.DEVNULL)
    try:
        wait_ready(p.stdout if stream_name == "out" else p.stderr, ready_word)
        ms = rounds(port)
        return ms, peak_kib(p.pid)
    finally:
        p.terminate()
        p.wait()

env = dict(os.environ, VELO_MCP_TOKEN=token)
ours, our_peak = measure([velomark, "--mcp-http", "PORT"], "loopback only", "err", env)
peer, _ = measure(["node", load, "serve", "PORT"], "ready", "out", env)
rate = clients * pings / ours * 1000
print("ping, %d clients x %d (%.0f pings/s): median %.1f ms, %.2fx mcp-sdk-http, peak %.1f MB"
      % (clients, pings, rate, ours, ours / peer, our_peak / 1024.0))

import json, shutil, tempfile
sample = os.path.join(root, "..", "shared", "corpus", "pdfjs", "tracemonkey.pdf")
if not os.path.exists(sample):
    sys.exit("the corpus is not beside the tree: page_text and render_page not measured")
pages = max(1, int(os.environ.get("BENCH_PAGES", "5")))
work = tempfile.mkdtemp(prefix="velomark-bench-mcp-")
server = subprocess.Popen([velomark, "--mcp-stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
ids = iter(range(1, 1 << 30))

def call(name, args):
    server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": next(ids), "method": "tools/call",
                                   "params": {"name": name, "arguments": args}}) + "\n")
    server.stdin.flush()
    reply = json.loads(server.stdout.readline())
    if reply["result"].get("isError"):
        sys.exit("%s failed: %s" % (name, reply["result"]["content"][0]["text"]))

def timed(step):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        step()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)

peer_kib = [0]

def peer(cmd):
    # wait4 gives this run's own peak, not the largest of every child so far.
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = status
    if status != 0:
        sys.exit("%s failed" % cmd[0])
    peer_kib[0] = max(peer_kib[0], usage.ru_maxrss)

try:
    call("open_pdf", {"path": sample})
    text_ms = timed(lambda: [call("page_text", {"page": p}) for p in range(pages)])
    render_ms = timed(lambda: [call("render_page", {"page": p, "dpi": 150, "path": os.path.join(work, "p%d.png" % p)})
                               for p in range(pages)])
    server_peak = peak_kib(server.pid) / 1024.0
    pdftotext_ms = timed(lambda: [peer(["pdftotext", "-f", str(p + 1), "-l", str(p + 1), sample, "-"])
                                  for p in range(pages)])
    pdftoppm_ms = timed(lambda: [peer(["pdftoppm", "-r", "150", "-png", "-singlefile", "-f", str(p + 1), "-l",
                                       str(p + 1), sample, os.path.join(work, "ref%d" % p)]) for p in range(pages)])
    peer_peak = peer_kib[0] / 1024.0
    print("page_text, %d pages: median %.1f ms, %.2fx pdftotext, peak %.1f MB (pdftotext/pdftoppm %.1f MB)"
          % (pages, text_ms, text_ms / pdftotext_ms, server_peak, peer_peak))
    print("render_page 150 dpi, %d pages: median %.1f ms, %.2fx pdftoppm, peak %.1f MB (pdftotext/pdftoppm %.1f MB)"
          % (pages, render_ms, render_ms / pdftoppm_ms, server_peak, peer_peak))
finally:
    server.stdin.close()
    server.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
