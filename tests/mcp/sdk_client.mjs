// A new user's first session with velomark through the official TypeScript SDK client.
// Usage: node sdk_client.mjs stdio|http /path/to/velomark
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";

import Ajv from "ajv";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { InitializeResultSchema } from "@modelcontextprotocol/sdk/types.js";

const [kind, velomark] = process.argv.slice(2);
const token = "sdk-client-token-" + "0123456789abcdef".repeat(2);

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function exercise(client) {
  assert.deepEqual(client.getServerVersion(), { name: "Velomark", version: "26.14 (17)" });
  assert.deepEqual(await client.ping(), {});
  // Every advertised tool carries a schema a JSON Schema validator compiles, of type "object".
  const tools = (await client.listTools()).tools;
  assert.equal(tools.length, 33);
  assert.ok(!tools.some((tool) => tool.name === "compare_page"));
  const ajv = new Ajv({ strict: true });
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object", tool.name);
    ajv.compile(tool.inputSchema);
    for (const name of tool.inputSchema.required ?? []) assert.ok(name in tool.inputSchema.properties, tool.name);
  }

  const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(unknown.isError, true);
  assert.deepEqual(unknown.content, [{ type: "text", text: "Unknown tool: no_such_tool" }]);
  const withheld = await client.callTool({ name: "compare_page", arguments: { page: 0 } });
  assert.equal(withheld.isError, true);
  assert.match(withheld.content[0].text, /^compare_page is not advertised by tools\/list on this build: .*Linux has no PDFKit/);

  // The version asked for is kept when supported, else the oldest one is offered.
  const ask = async (protocolVersion) =>
    (await client.request(
      { method: "initialize", params: { protocolVersion, capabilities: {}, clientInfo: { name: "t", version: "1" } } },
      InitializeResultSchema,
    )).protocolVersion;
  assert.equal(await ask("2025-06-18"), "2025-06-18");
  assert.equal(await ask("2099-01-01"), "2024-11-05");
}

async function overStdio() {
  const transport = new StdioClientTransport({ command: velomark, args: ["--mcp-stdio"], stderr: "pipe" });
  let log = "";
  transport.stderr?.on("data", (chunk) => (log += chunk));
  const client = new Client({ name: "velomark-test", version: "1.0.0" });
  await client.connect(transport);
  await exercise(client);
  await client.close();
  assert.match(log, /\[velomark-mcp\] Velomark MCP server \(stdio\) ready — 33 tools\.\n/);
}

async function overHttp() {
  const port = await freePort();
  const server = spawn(velomark, ["--mcp-http", String(port)], {
    env: { ...process.env, VELO_MCP_TOKEN: token },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const exited = new Promise((resolve) => server.on("exit", (code, signal) => resolve({ code, signal })));
  let log = "";
  await new Promise((resolve, reject) => {
    server.stderr.on("data", (chunk) => {
      log += chunk;
      if (log.includes("(loopback only).")) resolve();
    });
    exited.then(() => reject(new Error("velomark ended early:\n" + log)));
  });
  try {
    const url = new URL(`http://127.0.0.1:${port}/mcp`);
    // Without the token the SDK gets nowhere.
    const stranger = new Client({ name: "stranger", version: "1.0.0" });
    await assert.rejects(stranger.connect(new StreamableHTTPClientTransport(url)));

    const transport = new StreamableHTTPClientTransport(url, {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
    const client = new Client({ name: "velomark-test", version: "1.0.0" });
    await client.connect(transport);
    assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
    await exercise(client);
    await transport.terminateSession();
    await client.close();
  } finally {
    server.kill("SIGTERM");
  }
  assert.deepEqual(await exited, { code: 0, signal: null });
}

if (kind === "stdio") await overStdio();
else if (kind === "http") await overHttp();
else throw new Error("usage: sdk_client.mjs stdio|http VELOMARK");
console.log(`sdk client over ${kind}: ok`);
