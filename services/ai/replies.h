// What comes back: the answer text of a reply or one readable error sentence, the structured
// answers of the two consoles, the judgement of a script source, the retry policy and the
// phrases shown while a request runs. Pure functions; none throws.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.h"
#include "services/ai/profile.h"
#include "services/ai/requests.h"

namespace veloai {

struct ActionReply {
  bool has_action = false, has_svg = false, has_message = false;
  std::string action, svg, message;
};

struct ScriptReply {
  std::string name, source, message;
};

enum class ScriptReplyKind : int { Script = 0, Empty = 1, Markup = 2, NotScript = 3 };

bool reply_text(Provider provider, const std::string& body, std::string* text, std::string* error);
bool relay_reply_text(int status, const std::string& body, std::string* text, std::string* error);
std::string http_error_text(int status, const std::string& body);
std::string network_error_text(const std::string& detail, const std::string& endpoint);
std::string request_host(const Request& request);
std::string ascii_of(const std::u16string& text);
std::string unparsed_reply_text(const std::string& reply);
std::string reply_request_id(const std::string& body);

bool is_retryable_status(int status);
long long retry_delay_ms(int attempt, const std::string& retry_after, double jitter);
bool script_route_missing(int status);

bool parse_action_reply(const std::string& text, ActionReply* reply);
bool parse_script_reply(const std::string& text, ScriptReply* reply);
ScriptReplyKind classify_script_reply(const std::string& text, std::string* script);
std::string script_reply_error(ScriptReplyKind kind);
bool extract_svg(const std::string& text, std::string* svg);

std::vector<std::string> progress_phrases(const std::string& request);

std::string json_string(const velowin::JsonValue* value, const std::string& fallback = "");

// The message of a provider error body: "error" when a string, or its "message" when an object.
std::string error_message_of(const std::string& body);

// printf-style formatting of the program's own texts, cut to `limit` bytes (0: no limit)
// without splitting a character.
std::string format_text(std::size_t limit, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The first `limit` bytes of the text, the cut moved back over UTF-8 continuation bytes.
std::string cut_utf8(const std::string& text, std::size_t limit);

}  // namespace veloai
