/*
 * Answers JSON-RPC messages for an MCP server and turns tool calls into calls of a hook. Text
 * enters through handle_payload, which accepts batches and reports an HTTP status, or through
 * handle_line, which takes one object. Both parse it and give each message to handle_message,
 * which picks the reply by method name. Its true or false result says whether there is a reply to
 * send at all. Tools are listed from the catalog, and call_tool applies its checks before the
 * run_tool hook is reached.
 */
#include "services/mcp/protocol.h"

#include <cstdio>
#include <utility>

#include "foundation/translations.h"
#include "services/mcp/tool_catalog.h"

namespace velomcp {

namespace {

using velowin::JsonValue;

// These codes are defined by JSON-RPC 2.0 and clients act on them, so the values must not change.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// A version listed here is echoed back to a client asking for it, so an entry belongs here only if
// the replies below suit that version.
constexpr const char* kSupportedVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18"};

std::string reply_text(const JsonValue& reply) { return velowin::json_dump(reply, false); }

}  // namespace

McpServer::McpServer(const ToolCatalog* catalog, std::string version, ServerHooks hooks)
    : catalog_(catalog), version_(std::move(version)), hooks_(std::move(hooks)) {}

// The id is copied unchanged, whatever its type, because the client uses it to match the reply to
// its request.
JsonValue make_result(const JsonValue& id, JsonValue result) {
  JsonValue reply = JsonValue::object();
  velowin::json_set_member(reply, "jsonrpc", JsonValue("2.0"));
  velowin::json_set_member(reply, "result", std::move(result));
  velowin::json_set_member(reply, "id", JsonValue(id));
  return reply;
}

JsonValue make_error(const JsonValue& id, int code, const std::string& message) {
  JsonValue error = JsonValue::object();
  velowin::json_set_member(error, "code", JsonValue(code));
  velowin::json_set_member(error, "message", JsonValue(message));
  JsonValue reply = JsonValue::object();
  velowin::json_set_member(reply, "jsonrpc", JsonValue("2.0"));
  velowin::json_set_member(reply, "error", std::move(error));
  velowin::json_set_member(reply, "id", JsonValue(id));
  return reply;
}

// A tool's failure also travels in this shape, inside a successful JSON-RPC reply with isError
// true; make_error is kept for faults in the message itself.
JsonValue tool_result(const std::string& text, bool is_error) {
  JsonValue item = JsonValue::object();
  velowin::json_set_member(item, "type", JsonValue("text"));
  velowin::json_set_member(item, "text", JsonValue(text));
  JsonValue content = JsonValue::array();
  content.items.push_back(std::move(item));
  JsonValue result = JsonValue::object();
  velowin::json_set_member(result, "content", std::move(content));
  velowin::json_set_member(result, "isError", JsonValue(is_error));
  return result;
}

// A member of another type counts as absent, so {"method": 5} is handled like a message without a
// method. The pointer refers into value and must not outlive it.
const std::string* string_member(const JsonValue& value, const char* key) {
  const JsonValue* member = velowin::json_find_member(value, key);
  return member && member->is_string() ? &member->text : nullptr;
}

std::string no_document_text() { return veloui::tr("No PDF is open. Call open_pdf first."); }

std::string page_out_of_range_text(int page, int page_count) {
  char buffer[128];
  // The format comes from the translations, so each translation needs both %d in the same order.
  // snprintf cuts a text longer than 127 bytes instead of overrunning the buffer.
  std::snprintf(buffer, sizeof buffer, veloui::tr("page %d is out of range (document has %d page(s))."), page,
                page_count);
  return buffer;
}

std::string unknown_tool_text(const std::string& name) { return std::string(veloui::tr("Unknown tool: ")) + name; }

// Status 400 is for a body that is no JSON, or neither an object nor a non-empty array. Errors
// within a message, such as an unknown method, travel as replies with status 200.
std::string McpServer::handle_payload(const std::string& body, int* http_status, bool* initialize_seen) const {
  int status = 200;
  bool initialize = false;
  std::string text;
  JsonValue parsed;
  if (!velowin::json_parse(body, &parsed, nullptr)) {
    status = 400;
    text = reply_text(make_error(JsonValue(), kParseError, veloui::tr("Parse error")));
  } else if (!parsed.is_object() && !(parsed.is_array() && !parsed.items.empty())) {
    status = 400;
    text = reply_text(make_error(JsonValue(), kInvalidRequest, veloui::tr("Invalid Request")));
  } else {
    const bool batch = parsed.is_array();
    JsonValue replies = JsonValue::array();
    auto take = [&](const JsonValue& message) {
      const std::string* method = string_member(message, "method");
      // Noted here because the HTTP layer issues a session for it; one such message anywhere in a
      // batch is enough.
      if (method && *method == "initialize") initialize = true;
      JsonValue reply;
      if (handle_message(message, &reply)) replies.items.push_back(std::move(reply));
    };
    if (batch)
      for (const JsonValue& message : parsed.items) take(message);
    else
      take(parsed);
    // A batch of a ping with an id and a notification gives an array with one reply, whereas a
    // single ping gives the bare object. With no replies the text stays empty and the status is
    // 202.
    if (replies.items.empty())
      status = 202;
    else
      text = reply_text(batch ? replies : replies.items.front());
  }
  if (http_status) *http_status = status;
  if (initialize_seen) *initialize_seen = initialize;
  return text;
}

std::string McpServer::handle_line(const std::string& line) const {
  JsonValue message;
  // Batches are not taken here: an array gets the same parse error as broken JSON. An empty result
  // means there is nothing to send.
  if (!velowin::json_parse(line, &message, nullptr) || !message.is_object())
    return reply_text(make_error(JsonValue(), kParseError, veloui::tr("Parse error")));
  JsonValue reply;
  return handle_message(message, &reply) ? reply_text(reply) : std::string();
}

// Returns false when the message gets no reply, and then leaves *reply untouched.
bool McpServer::handle_message(const JsonValue& message, JsonValue* reply) const {
  if (!message.is_object()) {
    *reply = make_error(JsonValue(), kInvalidRequest, veloui::tr("Invalid Request"));
    return true;
  }
  const JsonValue* id_member = velowin::json_find_member(message, "id");
  const JsonValue id = id_member ? *id_member : JsonValue();
  // An explicit null id counts as none. Without an id, a missing method, a ping or an unknown
  // method is passed over in silence.
  const bool has_id = id_member && !id_member->is_null();
  const std::string* method = string_member(message, "method");
  if (!method) {
    if (!has_id) return false;
    *reply = make_error(id, kInvalidRequest, veloui::tr("Invalid Request"));
    return true;
  }
  const JsonValue* params_member = velowin::json_find_member(message, "params");
  // Params of any other type are replaced by an empty object, so the code below meets absent
  // members only: a tools/call with params [1] ends in "Missing tool name".
  const JsonValue params = params_member && params_member->is_object() ? *params_member : JsonValue::object();

  if (*method == "initialize") {
    *reply = make_result(id, initialize_result(params));
    return true;
  }
  if (*method == "notifications/initialized" || *method == "initialized") return false;
  if (*method == "ping") {
    if (!has_id) return false;
    *reply = make_result(id, JsonValue::object());
    return true;
  }
  if (*method == "tools/list") {
    JsonValue result = JsonValue::object();
    velowin::json_set_member(result, "tools", tools_list());
    *reply = make_result(id, std::move(result));
    return true;
  }
  if (*method == "tools/call") {
    if (!string_member(params, "name"))
      *reply = make_error(id, kInvalidParams, veloui::tr("Missing tool name"));
    else
      *reply = make_result(id, call_tool(params));
    return true;
  }
  if (!has_id) return false;
  *reply = make_error(id, kMethodNotFound, std::string(veloui::tr("Method not found: ")) + *method);
  return true;
}

JsonValue McpServer::initialize_result(const JsonValue& params) const {
  // Asked for "2025-03-26", the reply names that version. Any other text, or none, leaves the
  // default, and the client decides whether to go on with it.
  std::string version = kDefaultProtocolVersion;
  if (const std::string* asked = string_member(params, "protocolVersion"))
    for (const char* supported : kSupportedVersions)
      if (*asked == supported) version = supported;
  JsonValue capabilities = JsonValue::object();
  velowin::json_set_member(capabilities, "tools", JsonValue::object());
  JsonValue info = JsonValue::object();
  velowin::json_set_member(info, "name", JsonValue(kServerName));
  velowin::json_set_member(info, "version", JsonValue(version_));
  JsonValue result = JsonValue::object();
  velowin::json_set_member(result, "protocolVersion", JsonValue(version));
  velowin::json_set_member(result, "capabilities", std::move(capabilities));
  velowin::json_set_member(result, "serverInfo", std::move(info));
  return result;
}

JsonValue McpServer::tools_list() const {
  JsonValue tools = JsonValue::array();
  if (!catalog_) return tools;
  for (const ToolEntry& entry : catalog_->entries()) {
    // Tools held back are left out here but remain in the catalog, so call_tool can explain why
    // instead of calling them unknown.
    if (!is_advertised(entry)) continue;
    JsonValue tool = JsonValue::object();
    velowin::json_set_member(tool, "name", JsonValue(entry.name));
    velowin::json_set_member(tool, "description", JsonValue(entry.description));
    velowin::json_set_member(tool, "inputSchema", JsonValue(entry.input_schema));
    tools.items.push_back(std::move(tool));
  }
  return tools;
}

JsonValue McpServer::call_tool(const JsonValue& params) const {
  const std::string* name_member = string_member(params, "name");
  // handle_message has already refused a call without a name; the empty fallback avoids following
  // a null pointer if another caller is added.
  const std::string name = name_member ? *name_member : std::string();
  const JsonValue* args_member = velowin::json_find_member(params, "arguments");
  const JsonValue args = args_member && args_member->is_object() ? *args_member : JsonValue::object();

  // The order decides which message the client sees: unknown tool, withheld tool, control switched
  // off, then no engine. Each is returned as a tool result with isError set.
  if (!catalog_ || !catalog_->find(name)) return tool_result(unknown_tool_text(name), true);
  const std::string withheld = withheld_reason(name);
  if (!withheld.empty())
    return tool_result(name + veloui::tr(" is not advertised by tools/list on this build: ") + withheld +
                           veloui::tr(" Call tools/list for what this server can do."),
                       true);
  // The hook is asked on each call, not once at start, so its current answer counts. If no hook is
  // set, the call is allowed.
  if (hooks_.external_control && !hooks_.external_control())
    return tool_result(veloui::tr("external control is disabled in Edit ▸ Preferences ▸ MCP Server. Turn it on "
                                  "there to let MCP clients drive the editor."),
                       true);
  if (!hooks_.run_tool) return tool_result(veloui::tr("This build has no document engine behind the MCP tools."), true);
  // By this point the name is in the catalog and args is an object, so the hook need not check
  // either again.
  const ToolOutcome outcome = hooks_.run_tool(name, args);
  return tool_result(outcome.text, outcome.is_error);
}

}  // namespace velomcp
