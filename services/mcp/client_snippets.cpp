/*
 * Builds the text a user pastes to register the MCP server with a client, and the hint that goes
 * with it. client_snippet() picks the form by client and transport: the HTTP forms take the
 * endpoint URL and the bearer token, the others the executable path and --mcp-stdio. Values are
 * escaped for the syntax they land in, by json_escape() for JSON and TOML and by
 * shell_double_quoted() for the command line.
 */
#include "services/mcp/client_snippets.h"

#include "foundation/json.h"
#include "foundation/translations.h"
#include "services/mcp/http_server.h"

namespace velomcp {

// An unknown or empty name falls back to Codex, so the result is a kind that client_hint() and
// client_snippet() accept.
int client_kind_from_name(const std::string& name) {
  if (name == "claude") return kClientClaude;
  if (name == "vscode") return kClientVsCode;
  return kClientCodex;
}

const char* client_kind_name(int kind) {
  if (kind == kClientClaude) return "claude";
  if (kind == kClientVsCode) return "vscode";
  return "codex";
}

const char16_t* client_hint(int kind, bool http) {
  switch (kind) {
    case kClientCodex:
      return http ? veloui::tr_wide(u"Add to ~/.codex/config.toml. The HTTP server must be running (toggle below, or "
                                    u"launch the binary with --mcp-http).")
                  : veloui::tr_wide(u"Add to ~/.codex/config.toml. Your AI client starts the MCP process "
                                    u"automatically; no Start button needed.");
    case kClientClaude:
      return http ? veloui::tr_wide(u"Run this command in a terminal (Claude Code). The HTTP server must be running "
                                    u"(toggle below, or --mcp-http).")
                  : veloui::tr_wide(u"Add to ~/.config/Claude/claude_desktop_config.json (Claude ▸ Settings ▸ Developer).");
    case kClientVsCode:
      return http ? veloui::tr_wide(u"Add to .vscode/mcp.json in your workspace. The HTTP server must be running "
                                    u"(toggle below, or --mcp-http).")
                  : veloui::tr_wide(u"Add to .vscode/mcp.json in your workspace.");
    default:
      return u"";
  }
}

// The host is the loopback address, so the snippet works only for a client on the same machine as
// the server.
std::string http_endpoint_url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

std::string json_escape(const std::string& text) {
  // TOML refuses a raw DEL where JSON takes it; escaped, both read it.
  std::string out;
  // Comparing single bytes is enough, because no byte of a multi-byte UTF-8 character equals 0x7f.
  for (const char c : velowin::json_escape(text)) {
    if (c == '\x7f')
      out += "\\u007f";
    else
      out += c;
  }
  return out;
}

namespace {

// The text inside a double-quoted shell word: what the shell would expand there is escaped.
std::string shell_double_quoted(const std::string& text) {
  // Inside double quotes a shell still acts on these four characters; a token a$b is written a\$b
  // so that it arrives unchanged.
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string client_snippet(int kind, int transport, const std::string& exe_path, int port) {
  return client_snippet(kind, transport, exe_path, port, http_token());
}

// Any transport other than kTransportHttp gets the stdio form, which ignores the port and the
// token.
std::string client_snippet(int kind, int transport, const std::string& exe_path, int port, const std::string& token) {
  if (kind < kClientCodex || kind > kClientVsCode) return {};
  const std::string bearer = "Bearer " + json_escape(token);
  if (transport == kTransportHttp) {
    const std::string url = http_endpoint_url(port);
    if (kind == kClientCodex) {
      std::string text = "[mcp_servers.velomark]\nurl = \"" + url + "\"";
      if (!token.empty()) text += "\nhttp_headers = { \"Authorization\" = \"" + bearer + "\" }";
      return text;
    }
    if (kind == kClientClaude) {
      std::string text = std::string(veloui::tr("claude mcp add --transport http ")) + "velomark " + url;
      // The raw token is used here and not `bearer`, whose JSON escapes the shell would pass on
      // literally.
      if (!token.empty()) text += " --header \"Authorization: Bearer " + shell_double_quoted(token) + "\"";
      return text;
    }
    std::string text = "{\n  \"servers\": {\n    \"velomark\": {\n      \"type\": \"http\",\n      \"url\": \"" + url + "\"";
    // The comma belongs to the optional part, so the JSON stays valid when there is no token and
    // the headers are left out.
    if (!token.empty()) text += ",\n      \"headers\": {\n        \"Authorization\": \"" + bearer + "\"\n      }";
    return text + "\n    }\n  }\n}";
  }
  // The path lands inside a quoted string, where a bare quote or backslash would break the file:
  // /opt/a"b becomes /opt/a\"b.
  const std::string command = json_escape(exe_path);
  if (kind == kClientCodex)
    return "[mcp_servers.velomark]\ncommand = \"" + command + "\"\nargs = [\"--mcp-stdio\"]";
  if (kind == kClientClaude)
    return "{\n  \"mcpServers\": {\n    \"velomark\": {\n      \"command\": \"" + command +
           "\",\n      \"args\": [\"--mcp-stdio\"]\n    }\n  }\n}";
  return "{\n  \"servers\": {\n    \"velomark\": {\n      \"type\": \"stdio\",\n      \"command\": \"" + command +
         "\",\n      \"args\": [\"--mcp-stdio\"]\n    }\n  }\n}";
}

}  // namespace velomcp
