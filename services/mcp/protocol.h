// The MCP server's JSON-RPC core, shared by the HTTP and the standard input/output transports.
//
// It holds no session: every message is answered on its own, in any order. Refusals and tool
// failures are tool results with "isError": true, never JSON-RPC errors.
#pragma once

#include <functional>
#include <string>

#include "foundation/json.h"

namespace velomcp {

class ToolCatalog;

// What one tool call produced: one English text and whether it is a refusal or failure.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
};

// The two ways the protocol reaches the editor. An empty `external_control` counts as allowed;
// an empty `run_tool` answers every call with the no-engine text.
struct ServerHooks {
  std::function<bool()> external_control;
  std::function<ToolOutcome(const std::string& tool, const velowin::JsonValue& args)> run_tool;
};

inline constexpr const char* kServerName = "Velomark";
inline constexpr const char* kDefaultProtocolVersion = "2024-11-05";

class McpServer {
 public:
  McpServer(const ToolCatalog* catalog, std::string version, ServerHooks hooks);

  // One HTTP POST body (an object or a non-empty batch array). Sets *http_status to 200, 202
  // (nothing to send: the text is empty) or 400, and *initialize_seen when a message of the body
  // is an initialize request. Either pointer may be null.
  std::string handle_payload(const std::string& body, int* http_status, bool* initialize_seen) const;
  // One line of standard input (an object; batches are not taken there). Empty: nothing to write.
  std::string handle_line(const std::string& line) const;
  // One message; true when *reply was filled and must be sent.
  bool handle_message(const velowin::JsonValue& message, velowin::JsonValue* reply) const;

  velowin::JsonValue initialize_result(const velowin::JsonValue& params) const;
  velowin::JsonValue tools_list() const;
  velowin::JsonValue call_tool(const velowin::JsonValue& params) const;

 private:
  const ToolCatalog* catalog_;
  std::string version_;
  ServerHooks hooks_;
};

velowin::JsonValue make_result(const velowin::JsonValue& id, velowin::JsonValue result);
velowin::JsonValue make_error(const velowin::JsonValue& id, int code, const std::string& message);
// {"content":[{"type":"text","text":text}],"isError":is_error}
velowin::JsonValue tool_result(const std::string& text, bool is_error);
// The member's string when `value` is an object whose member `key` is a string, else null.
const std::string* string_member(const velowin::JsonValue& value, const char* key);

// Texts shared by tools/call and the tool runner (translated).
std::string no_document_text();
std::string page_out_of_range_text(int page, int page_count);
std::string unknown_tool_text(const std::string& name);

}  // namespace velomcp
