// The JSON-RPC core: what each message, line and POST body is answered with.
#include <gtest/gtest.h>

#include <string>

#include "services/mcp/protocol.h"
#include "services/mcp/tool_catalog.h"

namespace {

using velomcp::McpServer;
using velomcp::ServerHooks;
using velomcp::ToolCatalog;
using velomcp::ToolOutcome;

// EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. The
// servers take the catalogue by pointer, so callers keep the result in a local declared before the
// server.
ToolCatalog catalog_of(const char* json) {
  ToolCatalog catalog;
  EXPECT_TRUE(catalog.parse(json, nullptr));
  return catalog;
}

// Three entries, of which two are advertised. compare_page is there to be withheld, and page_text
// has no inputSchema so that the listing has to show the default one.
const char* kTwoTools =
    R"j({"tools":[{"name":"doc_info","description":"Info","inputSchema":{"type":"object","properties":{"x":{"type":"number"}}}},)j"
    R"j({"name":"compare_page","description":"c"},{"name":"page_text","description":"Text"}]})j";

// Keeps the number of tool runs and the last call's name and arguments. The hooks write to it
// through a pointer, so it has to outlive the server they are given to.
struct Recorder {
  int calls = 0;
  std::string tool;
  std::string args;
};

ServerHooks recording_hooks(Recorder* recorder, bool allowed = true) {
  ServerHooks hooks;
  // allowed is captured by value, as the parameter is gone by the time the hook runs.
  hooks.external_control = [allowed] { return allowed; };
  hooks.run_tool = [recorder](const std::string& tool, const velowin::JsonValue& args) {
    ++recorder->calls;
    recorder->tool = tool;
    recorder->args = velowin::json_dump(args);
    // page_text reports an error and other tools report success, so one runner serves to test both
    // outcomes.
    return ToolOutcome{"ran " + tool, tool == "page_text"};
  };
  return hooks;
}

TEST(McpProtocol, LinesAreAnsweredAsJsonRpcTwo) {
  const ToolCatalog catalog = catalog_of(kTwoTools);
  Recorder recorder;
  const McpServer server(&catalog, "26.14 (17)", recording_hooks(&recorder));
  // Without an id, ping and an unknown method get no reply, and a null id counts the same for the
  // latter. initialize, tools/list and tools/call do answer without one, using "id":null. An
  // unlisted protocol version such as 2099-01-01 is answered with 2024-11-05. The raw strings
  // holding the server version need the j delimiter, because the )" in it would end a plain one.
  struct Case {
    const char* line;
    const char* reply;  // empty: no reply
  } cases[] = {
      {R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j", R"j({"jsonrpc":"2.0","result":{},"id":1})j"},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {R"j({"jsonrpc":"2.0","id":"a","method":"nope/x"})j",
       R"j({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: nope/x"},"id":"a"})j"},
      {R"({"id":null,"method":"nope"})", ""},
      {R"j({"id":3})j", R"j({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":3})j"},
      {R"({"method":7})", ""},
      {R"j({"jsonrpc":"2.0","method":"notifications/initialized"})j", ""},
      {R"j({"method":"initialized","id":4})j", ""},
      {R"j([{"jsonrpc":"2.0","id":1,"method":"ping"}])j",
       R"j({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})j"},
      {"{not json", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})"},
      {"42", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})"},
      {R"({"id":{"k":[1]},"method":"ping"})", R"j({"jsonrpc":"2.0","result":{},"id":{"k":[1]}})j"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{}})",
       R"j({"jsonrpc":"2.0","error":{"code":-32602,"message":"Missing tool name"},"id":5})j"},
      {R"({"method":"tools/call","params":{"name":7}})",
       R"j({"jsonrpc":"2.0","error":{"code":-32602,"message":"Missing tool name"},"id":null})j"},
      {R"({"id":6,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       R"j({"jsonrpc":"2.0","result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},)j"
       R"j("serverInfo":{"name":"Velomark","version":"26.14 (17)"}},"id":6})j"},
      {R"({"id":7,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       R"j({"jsonrpc":"2.0","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)j"
       R"j("serverInfo":{"name":"Velomark","version":"26.14 (17)"}},"id":7})j"},
      {R"({"method":"initialize","params":{"protocolVersion":3}})",
       R"j({"jsonrpc":"2.0","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)j"
       R"j("serverInfo":{"name":"Velomark","version":"26.14 (17)"}},"id":null})j"},
      {R"({"jsonrpc":"2.0","method":"tools/list"})",
       R"j({"jsonrpc":"2.0","result":{"tools":[{"name":"doc_info","description":"Info","inputSchema":)j"
       R"j({"type":"object","properties":{"x":{"type":"number"}}}},{"name":"page_text","description":"Text",)j"
       R"j("inputSchema":{"type":"object","properties":{}}}]},"id":null})j"},
  };
  // Replies are compared as text, so the order of members counts as well: result or error stands
  // before id.
  for (const Case& c : cases) EXPECT_EQ(server.handle_line(c.line), c.reply) << c.line;
  // The two tools/call rows lack a usable name, so they must fail before the runner is reached.
  EXPECT_EQ(recorder.calls, 0);
}

TEST(McpProtocol, PostBodiesAnswerBatchesAndStatus) {
  const ToolCatalog catalog = catalog_of(kTwoTools);
  const McpServer server(&catalog, "26.14 (17)", ServerHooks{});
  // Arrays are accepted here, while handle_line rejects them as a parse error. Each member is
  // judged alone: 7 gets an Invalid Request of its own and the ping after it is still answered. If
  // no member needs a reply the result is 202 with an empty body, not an empty array. A failed
  // tool call still counts as 200, with the failure told inside the result.
  struct Case {
    const char* body;
    int status;
    bool initialize;
    const char* reply;
  } cases[] = {
      {"[]", 400, false, R"j({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null})j"},
      {"\"x\"", 400, false, R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null})"},
      {"{", 400, false, R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})"},
      {R"({"method":"notifications/initialized"})", 202, false, ""},
      {R"j([{"method":"notifications/initialized"},{"method":"ping"}])j", 202, false, ""},
      {R"j([{"method":"notifications/initialized"},{"id":2,"method":"ping"}])j", 200, false,
       R"j([{"jsonrpc":"2.0","result":{},"id":2}])j"},
      {R"([7,{"id":1,"method":"ping"}])", 200, false,
       R"j([{"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null},)j"
       R"j({"jsonrpc":"2.0","result":{},"id":1}])j"},
      {R"({"id":1,"method":"initialize"})", 200, true,
       R"j({"jsonrpc":"2.0","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)j"
       R"j("serverInfo":{"name":"Velomark","version":"26.14 (17)"}},"id":1})j"},
      {R"([{"method":"initialize"},{"id":9,"method":"tools/call","params":{"name":"doc_info"}}])", 200, true,
       R"j([{"jsonrpc":"2.0","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)j"
       R"j("serverInfo":{"name":"Velomark","version":"26.14 (17)"}},"id":null},{"jsonrpc":"2.0","result":)j"
       R"j({"content":[{"type":"text","text":"This build has no document engine behind the MCP tools."}],)j"
       R"j("isError":true},"id":9}])j"},
  };
  for (const Case& c : cases) {
    int status = 0;
    // It starts as the opposite of what is expected, so the check passes only if handle_payload
    // writes the flag in that case, including when the body does not parse.
    bool initialize = !c.initialize;
    EXPECT_EQ(server.handle_payload(c.body, &status, &initialize), c.reply) << c.body;
    EXPECT_EQ(status, c.status) << c.body;
    EXPECT_EQ(initialize, c.initialize) << c.body;
  }
  // Both output pointers may be null for a caller that wants the reply alone.
  EXPECT_EQ(server.handle_payload(R"({"id":1,"method":"ping"})", nullptr, nullptr),
            R"j({"jsonrpc":"2.0","result":{},"id":1})j");
}

TEST(McpProtocol, ToolCallsPassTheCatalogueAndTheSwitchBeforeTheRunner) {
  const ToolCatalog catalog = catalog_of(kTwoTools);
  // Turns the parameter text into a value and the result back into text, so the checks below can
  // compare plain strings.
  auto call = [&](const McpServer& server, const char* params) {
    return velowin::json_dump(server.call_tool([&] {
      velowin::JsonValue v;
      EXPECT_TRUE(velowin::json_parse(params, &v, nullptr));
      return v;
    }()));
  };
  // The expected text is built with the same tool_result function the protocol offers. These
  // checks therefore pin the message and the error flag, not the JSON around them.
  auto text_result = [](const std::string& text, bool error) {
    return velowin::json_dump(velomcp::tool_result(text, error));
  };
  Recorder recorder;
  const McpServer server(&catalog, "v", recording_hooks(&recorder));
  EXPECT_EQ(call(server, R"j({"name":"nope"})j"), text_result("Unknown tool: nope", true));
  // A withheld tool is in the catalogue but may not run. Its answer gives the reason, which sets
  // it apart from the unknown name above.
  EXPECT_EQ(call(server, R"j({"name":"compare_page"})j"),
            text_result("compare_page is not advertised by tools/list on this build: " +
                            velomcp::withheld_reason("compare_page") + " Call tools/list for what this server can do.",
                        true));
  EXPECT_EQ(recorder.calls, 0);
  // Arguments that are not an object do not fail the call; the runner is handed an empty object
  // instead, as the next check shows.
  EXPECT_EQ(call(server, R"j({"name":"doc_info","arguments":"x"})j"), text_result("ran doc_info", false));
  EXPECT_EQ(recorder.args, "{}");
  // The error flag returned by the runner is passed on unchanged, and a proper arguments object
  // reaches it as sent.
  EXPECT_EQ(call(server, R"j({"name":"page_text","arguments":{"page":2}})j"), text_result("ran page_text", true));
  EXPECT_EQ(recorder.args, R"j({"page":2})j");
  EXPECT_EQ(recorder.calls, 2);

  // A recorder of its own makes the final count of 0 speak for this server alone. The tool is
  // known and advertised here, so the switch is the only thing that stops it.
  Recorder refused;
  const McpServer switched_off(&catalog, "v", recording_hooks(&refused, false));
  EXPECT_EQ(call(switched_off, R"j({"name":"doc_info"})j"),
            text_result("external control is disabled in Edit ▸ Preferences ▸ MCP Server. Turn it on there to let "
                        "MCP clients drive the editor.",
                        true));
  EXPECT_EQ(refused.calls, 0);
}

TEST(McpProtocol, SharedTextsFitTheirBuffer) {
  EXPECT_EQ(velomcp::page_out_of_range_text(99, 3), "page 99 is out of range (document has 3 page(s)).");
  // The lowest int is written as a subtraction because 2147483648 does not fit an int. It gives
  // the longest page number, 11 characters with the sign, next to the longest positive count of
  // 10, so a buffer too short for them would cut the text.
  EXPECT_EQ(velomcp::page_out_of_range_text(-2147483647 - 1, 2147483647),
            "page -2147483648 is out of range (document has 2147483647 page(s)).");
  EXPECT_EQ(velomcp::no_document_text(), "No PDF is open. Call open_pdf first.");
}

}  // namespace
