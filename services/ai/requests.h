// One AI call is one HTTP request: the record that describes it, the record of its outcome, and
// the builders of the chat requests to the three providers and to the maker's relay.
//
// The providers' API addresses are build values (their documented https hosts). The variables
// VELO_AI_ENDPOINT_CLAUDE, VELO_AI_ENDPOINT_OPENAI and VELO_AI_ENDPOINT_GEMINI replace them only
// when they name a loopback address (tests run a mock there): they would otherwise carry the
// user's own key elsewhere, so any other value is ignored with one log line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/ai/profile.h"

namespace veloai {

struct Request {
  std::string url;  // absolute, ASCII
  std::string method = "POST";
  std::vector<std::pair<std::string, std::string>> headers;  // sent in order
  std::string body;
  int timeout_ms = 600000;
};

// An image attached in the AI console; `data` is standard base64 on one line.
struct Attachment {
  std::string media_type;
  std::string data;
  std::string name;
};

// The provider's API address (no trailing "/"); empty for Native.
std::string provider_base(Provider provider);
// True when `url` is http or https to 127.0.0.1, [::1] or localhost.
bool is_loopback_address(const std::string& url);

Request build_request(Provider provider, const std::string& key, const std::string& model, const std::string& system,
                      const std::string& user, const std::vector<Attachment>& images);

// The user turn's content, as compact JSON text.
std::string anthropic_content(const std::string& user, const std::vector<Attachment>& images);
std::string openai_content(const std::string& user, const std::vector<Attachment>& images);
std::string gemini_parts(const std::string& user, const std::vector<Attachment>& images);

void add_auth_headers(Provider provider, const std::string& key, std::vector<std::pair<std::string, std::string>>* headers);

// The relay's request. X-Api-Key goes only when `api_key` is not empty (the service key is a
// setting that may be absent), X-Device-Id only when `device_id` is not empty.
Request relay_request(const std::string& base, const std::string& route, const std::string& api_key,
                      const std::string& device_id, const std::string& model, const std::string& system,
                      const std::string& user, bool system_custom, const std::string& purpose,
                      const std::vector<Attachment>& images);
Request relay_chat_request(const std::string& base, const std::string& api_key, const std::string& device_id,
                           const std::string& model, const std::string& system, const std::string& user,
                           bool system_custom, const std::vector<Attachment>& images);
Request relay_script_request(const std::string& base, const std::string& api_key, const std::string& device_id,
                             const std::string& model, const std::string& system, const std::string& user,
                             bool script_route);

// `base` without its trailing "/"s, then `path`.
std::string join_url(const std::string& base, const std::string& path);
// Each byte as one UTF-16 unit of the same value.
std::u16string widen_bytes(const std::string& text);

}  // namespace veloai

namespace veloui {

struct AIHttpResult {
  bool failed = false;  // no HTTP status was obtained
  std::string error;
  int status = 0;
  std::string body;
  std::string retry_after;
};

}  // namespace veloui
