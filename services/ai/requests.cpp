/*
 * Builds the HTTP requests for AI calls as plain Request records; sending them is left to the
 * caller. A direct request takes its address from provider_base, its key header from
 * add_auth_headers and its user turn from the content builder of that provider, while relay
 * requests share one flat JSON body made by relay_request. The state kept between calls is one
 * flag per provider that limits a log line to a single appearance. The environment is read again
 * on each direct request, so an override takes effect without a restart of the builder code.
 */
#include "services/ai/requests.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ai_build_values.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/small_text.h"

namespace veloai {

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// The elements of an initializer list are const, so each value is copied into the object rather
// than moved.
JsonValue object_of(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonValue o = JsonValue::object();
  for (const auto& [k, v] : members) json_set_member(o, k, JsonValue(v));
  return o;
}

// Without images the content is a bare JSON string; with images it becomes a list of blocks, the
// images first and the user's text last.
JsonValue anthropic_content_value(const std::string& user, const std::vector<Attachment>& images) {
  if (images.empty()) return JsonValue(user);
  JsonValue list = JsonValue::array();
  for (const Attachment& a : images)
    list.items.push_back(object_of(
        {{"type", "image"},
         {"source", object_of({{"type", "base64"}, {"media_type", a.media_type}, {"data", a.data}})}}));
  list.items.push_back(object_of({{"type", "text"}, {"text", user}}));
  return list;
}

// Here the text comes before the images, and each image travels as a data URL: media type
// "image/png" with data "AAAA" becomes "data:image/png;base64,AAAA".
JsonValue openai_content_value(const std::string& user, const std::vector<Attachment>& images) {
  if (images.empty()) return JsonValue(user);
  JsonValue list = JsonValue::array();
  list.items.push_back(object_of({{"type", "text"}, {"text", user}}));
  for (const Attachment& a : images)
    list.items.push_back(object_of(
        {{"type", "image_url"}, {"image_url", object_of({{"url", "data:" + a.media_type + ";base64," + a.data}})}}));
  return list;
}

// Unlike the other two builders this one returns a list even without images, because the result is
// used directly as the turn's "parts".
JsonValue gemini_parts_value(const std::string& user, const std::vector<Attachment>& images) {
  JsonValue list = JsonValue::array();
  for (const Attachment& a : images)
    list.items.push_back(object_of({{"inline_data", object_of({{"mime_type", a.media_type}, {"data", a.data}})}}));
  list.items.push_back(object_of({{"text", user}}));
  return list;
}

// Null marks a provider that is not called directly; provider_base then returns an empty address
// without reading the environment.
const char* override_variable(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "VELO_AI_ENDPOINT_CLAUDE";
    case Provider::OpenAI: return "VELO_AI_ENDPOINT_OPENAI";
    case Provider::Gemini: return "VELO_AI_ENDPOINT_GEMINI";
    default: return nullptr;
  }
}

const char* built_in_base(Provider provider) {
  switch (provider) {
    case Provider::Claude: return VELO_AI_BASE_CLAUDE;
    case Provider::OpenAI: return VELO_AI_BASE_OPENAI;
    case Provider::Gemini: return VELO_AI_BASE_GEMINI;
    default: return "";
  }
}

// Indexed by the provider's integer value, so a provider that gets an override variable needs a
// value below the array's size. Static storage starts the flags as false, and they stay set until
// the process ends.
std::atomic<bool> g_override_logged[4];

}  // namespace

// The URL is parsed by libcurl and the whole host compared, so a name that merely begins with
// "localhost" does not match. The port is not looked at. Empty input, more than 1023 bytes, a
// parse failure or a missing scheme all give false; no flag lets curl guess a scheme.
bool is_loopback_address(const std::string& url) {
  if (url.empty() || url.size() > 1023) return false;
  CURLU* u = curl_url();
  if (!u) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme && host;
  if (ok) {
    const std::string s = velo::to_lower(scheme), h = velo::to_lower(host);
    // curl hands back an IPv6 host with its brackets, hence the form "[::1]".
    ok = (s == "http" || s == "https") && (h == "127.0.0.1" || h == "localhost" || h == "[::1]");
  }
  // Reached on success and failure alike: the strings belong to the caller once curl_url_get has
  // set them, and curl_free accepts the null left by a failed step.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

std::string provider_base(Provider provider) {
  const char* variable = override_variable(provider);
  if (!variable) return "";
  const char* value = std::getenv(variable);
  if (value && *value) {
    if (is_loopback_address(value)) {
      std::string base = value;
      while (!base.empty() && base.back() == '/') base.pop_back();
      return base;
    }
    // The user's key would travel with the request: only a local test server may stand in.
    if (!g_override_logged[int(provider)].exchange(true))
      velo::log_line(std::string("[velomark-ai] ") + variable +
                     " ignored: only a loopback address may replace the provider's address");
  }
  return built_in_base(provider);
}

std::string anthropic_content(const std::string& user, const std::vector<Attachment>& images) {
  return velowin::json_dump(anthropic_content_value(user, images));
}
std::string openai_content(const std::string& user, const std::vector<Attachment>& images) {
  return velowin::json_dump(openai_content_value(user, images));
}
std::string gemini_parts(const std::string& user, const std::vector<Attachment>& images) {
  return velowin::json_dump(gemini_parts_value(user, images));
}

// Appends to the headers already present and does nothing for a null list. The key goes into a
// header for all three providers, Gemini included, so it does not become part of the URL. Other
// providers get no header.
void add_auth_headers(Provider provider, const std::string& key, std::vector<std::pair<std::string, std::string>>* headers) {
  if (!headers) return;
  switch (provider) {
    case Provider::Claude:
      headers->emplace_back("x-api-key", key);
      headers->emplace_back("anthropic-version", "2023-06-01");
      break;
    case Provider::OpenAI: headers->emplace_back("Authorization", "Bearer " + key); break;
    case Provider::Gemini: headers->emplace_back("x-goog-api-key", key); break;
    default: break;
  }
}

Request build_request(Provider provider, const std::string& key, const std::string& model, const std::string& system,
                      const std::string& user, const std::vector<Attachment>& images) {
  Request r;
  r.headers.emplace_back("Content-Type", "application/json");
  // A provider without a direct API gets a request whose url and body are empty; such calls are
  // built by relay_request instead.
  if (provider != Provider::Claude && provider != Provider::OpenAI && provider != Provider::Gemini) return r;
  add_auth_headers(provider, key, &r.headers);
  const std::string base = provider_base(provider);
  JsonValue body = JsonValue::object();
  if (provider == Provider::Claude) {
    r.url = join_url(base, "/v1/messages");
    json_set_member(body, "model", JsonValue(model));
    // The Messages API requires this field. An answer that reaches the limit is cut off, which can
    // leave its JSON incomplete.
    json_set_member(body, "max_tokens", JsonValue(64000));
    JsonValue messages = JsonValue::array();
    JsonValue turn = JsonValue::object();
    json_set_member(turn, "role", JsonValue("user"));
    json_set_member(turn, "content", anthropic_content_value(user, images));
    messages.items.push_back(std::move(turn));
    json_set_member(body, "messages", std::move(messages));
    // The system prompt has a different place for each provider: a top-level field here, the first
    // message for OpenAI and a "system_instruction" object for Gemini. An empty one is left out in
    // all three.
    if (!system.empty()) json_set_member(body, "system", JsonValue(system));
  } else if (provider == Provider::OpenAI) {
    r.url = join_url(base, "/v1/chat/completions");
    json_set_member(body, "model", JsonValue(model));
    JsonValue messages = JsonValue::array();
    if (!system.empty()) messages.items.push_back(object_of({{"role", "system"}, {"content", system}}));
    JsonValue turn = JsonValue::object();
    json_set_member(turn, "role", JsonValue("user"));
    json_set_member(turn, "content", openai_content_value(user, images));
    messages.items.push_back(std::move(turn));
    json_set_member(body, "messages", std::move(messages));
  } else {
    // The model name goes into the path as it is.
    r.url = join_url(base, "/v1beta/models/" + model + ":generateContent");
    JsonValue contents = JsonValue::array();
    JsonValue turn = JsonValue::object();
    json_set_member(turn, "parts", gemini_parts_value(user, images));
    contents.items.push_back(std::move(turn));
    json_set_member(body, "contents", std::move(contents));
    if (!system.empty()) {
      JsonValue parts = JsonValue::array();
      parts.items.push_back(object_of({{"text", system}}));
      JsonValue instruction = JsonValue::object();
      json_set_member(instruction, "parts", std::move(parts));
      json_set_member(body, "system_instruction", std::move(instruction));
    }
  }
  r.body = velowin::json_dump(body);
  return r;
}

// Both relay calls end here. "model", "system" and "user" are written even when empty, unlike the
// system prompt in build_request; "system_custom" appears only when true, and "purpose" and
// "images" only when there is something to send. An attachment's name is not transmitted.
Request relay_request(const std::string& base, const std::string& route, const std::string& api_key,
                      const std::string& device_id, const std::string& model, const std::string& system,
                      const std::string& user, bool system_custom, const std::string& purpose,
                      const std::vector<Attachment>& images) {
  Request r;
  r.url = join_url(base, route);
  r.method = "POST";
  r.timeout_ms = 600000;
  r.headers.emplace_back("Content-Type", "application/json");
  if (!api_key.empty()) r.headers.emplace_back("X-Api-Key", api_key);
  if (!device_id.empty()) r.headers.emplace_back("X-Device-Id", device_id);
  JsonValue body = JsonValue::object();
  json_set_member(body, "model", JsonValue(model));
  json_set_member(body, "system", JsonValue(system));
  json_set_member(body, "user", JsonValue(user));
  if (system_custom) json_set_member(body, "system_custom", JsonValue(true));
  if (!purpose.empty()) json_set_member(body, "purpose", JsonValue(purpose));
  if (!images.empty()) {
    JsonValue list = JsonValue::array();
    for (const Attachment& a : images) list.items.push_back(object_of({{"mime", a.media_type}, {"dataB64", a.data}}));
    json_set_member(body, "images", std::move(list));
  }
  r.body = velowin::json_dump(body);
  return r;
}

Request relay_chat_request(const std::string& base, const std::string& api_key, const std::string& device_id,
                           const std::string& model, const std::string& system, const std::string& user,
                           bool system_custom, const std::vector<Attachment>& images) {
  return relay_request(base, "/ai", api_key, device_id, model, system, user, system_custom, "", images);
}

// The two routes get the same headers and body, so a caller that falls back from the script route
// to the plain one changes nothing but the path. The system prompt is marked as custom in both
// cases.
Request relay_script_request(const std::string& base, const std::string& api_key, const std::string& device_id,
                             const std::string& model, const std::string& system, const std::string& user,
                             bool script_route) {
  return relay_request(base, script_route ? "/ai/script" : "/ai", api_key, device_id, model, system, user, true,
                       "script", {});
}

// No separator is inserted, so `path` has to bring its own leading "/": "base//" and "/ai" give
// "base/ai".
std::string join_url(const std::string& base, const std::string& path) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + path;
}

std::u16string widen_bytes(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  // The cast through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
  // 0x00E9 and not 0xFFE9. UTF-8 is not decoded, so a character of two bytes becomes two units.
  for (const char c : text) out.push_back(char16_t(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace veloai
