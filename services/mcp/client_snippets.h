// Ready-made set-up snippets for the MCP clients and the hint saying where each goes. The server
// is registered as "velomark"; the HTTP forms carry the listener's bearer token.
#pragma once

#include <string>

namespace velomcp {

inline constexpr int kClientCodex = 0;
inline constexpr int kClientClaude = 1;
inline constexpr int kClientVsCode = 2;
inline constexpr int kTransportHttp = 1;

int client_kind_from_name(const std::string& name);
const char* client_kind_name(int kind);
// Empty for a kind outside 0 to 2.
const char16_t* client_hint(int kind, bool http);
// With the running listener's token (http_token()).
std::string client_snippet(int kind, int transport, const std::string& exe_path, int port);
// With a given token; an empty token leaves the authorization header out.
std::string client_snippet(int kind, int transport, const std::string& exe_path, int port, const std::string& token);
std::string http_endpoint_url(int port);
// A text for a double-quoted JSON or TOML string: quote, backslash and every control character
// escaped.
std::string json_escape(const std::string& text);

}  // namespace velomcp
