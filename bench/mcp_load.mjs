// Load for bench/mcp.sh: `serve PORT` runs the MCP SDK's own HTTP server (stateless, JSON
// replies) as the peer; `ping PORT TOKEN CLIENTS PINGS` sends PINGS pings from each of CLIENTS
// keep-alive clients at once and prints the wall time in milliseconds.
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const sdk = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "tests", "mcp", "node_modules",
                      "@modelcontextprotocol", "sdk", "dist", "esm");
const [mode, port, ...rest] = process.argv.slice(2);

if (mode === "serve") {
  const { McpServer } = await import(pathToFileURL(path.join(sdk, "server", "mcp.js")));
  const { StreamableHTTPServerTransport } = await import(pathToFileURL(path.join(sdk, "server", "streamableHttp.js")));
  http.createServer(async (req, res) => {
    let body = "";
    for await (const chunk of req) body += chunk;
    const server = new McpServer({ name: "peer", version: "1" });
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    res.on("close", () => {
      transport.close();
      server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(req, res, JSON.parse(body));
  }).listen(Number(port), "127.0.0.1", () => console.log("ready"));
} else if (mode === "ping") {
  const [token, clients, pings] = [rest[0], Number(rest[1]), Number(rest[2])];
  const body = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" });
  const headers = {
    "Content-Type": "application/json",
    Accept: "application/json, text/event-stream",
    Authorization: `Bearer ${token}`,
    "Content-Length": Buffer.byteLength(body),
  };
  const one = (agent) =>
    new Promise((resolve, reject) => {
      const req = http.request({ host: "127.0.0.1", port: Number(port), path: "/mcp", method: "POST", headers, agent },
        (res) => {
          let text = "";
          res.on("data", (c) => (text += c));
          res.on("end", () => (res.statusCode === 200 && text.includes('"result"') ? resolve() : reject(new Error(text))));
        });
      req.on("error", reject);
      req.end(body);
    });
  const start = performance.now();
  await Promise.all(Array.from({ length: clients }, async () => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (let i = 0; i < pings; ++i) await one(agent);
    agent.destroy();
  }));
  console.log((performance.now() - start).toFixed(1));
}
