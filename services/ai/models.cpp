/*
 * Picks the model id for each key provider and builds the requests that list models or test a key.
 * A list reply goes to resolve_auto_model, which filters the ids by provider and ranks them by
 * version. store_resolved_model keeps an id in the settings together with the time it was stored,
 * and those two strings per provider are the state shared here. model_for reads the id back and
 * falls back to default_model. It uses an old id too: age matters just to resolved_model_fresh,
 * which tells a caller whether to ask again.
 */
#include "services/ai/models.h"

#include <charconv>

#include "foundation/settings.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "services/ai/replies.h"

namespace veloai {

namespace {

bool is_key_provider(Provider p) { return p == Provider::Claude || p == Provider::OpenAI || p == Provider::Gemini; }

// A provider that takes no key gets back a request with just the method and timeout filled in; no
// URL is built and no header added.
Request get_request(Provider provider, const std::string& key, const char* path, int timeout_ms) {
  Request r;
  r.method = "GET";
  r.timeout_ms = timeout_ms;
  if (!is_key_provider(provider)) return r;
  r.url = join_url(provider_base(provider), path);
  add_auth_headers(provider, trim(key), &r.headers);
  return r;
}

bool digits_and_dots(const std::string& s) {
  for (const char c : s)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The first id of the list whose version (from `version_of`) is greatest; later equals lose.
template <typename VersionOf>
std::string newest(const std::vector<std::string>& ids, VersionOf version_of) {
  std::string best;
  std::vector<int> best_version;
  for (const std::string& id : ids) {
    std::vector<int> v;
    if (!version_of(id, &v) || v.empty()) continue;
    // The empty check lets the first match in whatever its version: {0} compares equal to the
    // empty best_version and would lose on the comparison alone.
    if (best.empty() || compare_versions(v, best_version) > 0) {
      best = id;
      best_version = std::move(v);
    }
  }
  return best;
}

}  // namespace

std::string default_model(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "claude-opus-5";
    case Provider::OpenAI: return "gpt-5.6";
    case Provider::Gemini: return "gemini-3.1-pro-preview";
    default: return "auto";
  }
}

std::string resolved_model_key(Provider provider, bool stamp) {
  return std::string(stamp ? "VELOAIResolvedModelAt." : "VELOAIResolvedModel.") + provider_id(provider);
}

std::string resolved_model(Provider provider) {
  if (!is_key_provider(provider)) return "";
  return trim(settings_read_string(resolved_model_key(provider, false), ""));
}

std::string model_for(Provider provider) {
  if (!is_key_provider(provider)) return "auto";
  const std::string stored = resolved_model(provider);
  return stored.empty() ? default_model(provider) : stored;
}

// False without a stored model or with a stamp that isn't one whole positive number. The limit
// itself counts as stale: for a stamp of 1000, a now_ms of 86400999 is fresh and 86401000 is not.
bool resolved_model_fresh(Provider provider, std::int64_t now_ms) {
  if (resolved_model(provider).empty()) return false;
  const std::string t = settings_read_string(resolved_model_key(provider, true), "");
  long long at = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), at);
  // from_chars stops at the first character that doesn't belong to the number, so the end-pointer
  // test is what rejects a stamp like "123x".
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || at <= 0) return false;
  return now_ms - at < kResolvedModelFreshMs;
}

// A blank id changes nothing, so the "" that resolve_auto_model returns for a list without a match
// can be passed on and the earlier model and stamp stay.
void store_resolved_model(Provider provider, const std::string& model, std::int64_t now_ms) {
  const std::string m = trim(model);
  if (!is_key_provider(provider) || m.empty()) return;
  settings_write_string(resolved_model_key(provider, false), m);
  settings_write_string(resolved_model_key(provider, true), std::to_string((long long)now_ms));
}

Request models_request(Provider provider, const std::string& key) {
  // Native would fall into the last branch, but get_request drops the path for it.
  const char* path = provider == Provider::Claude   ? "/v1/models?limit=1000"
                     : provider == Provider::OpenAI ? "/v1/models"
                                                    : "/v1beta/models?pageSize=1000";
  return get_request(provider, key, path, 10000);
}

// No page size is asked for, since key_test_message looks at the status and the error text and not
// at the models.
Request key_test_request(Provider provider, const std::string& key) {
  return get_request(provider, key, provider == Provider::Gemini ? "/v1beta/models" : "/v1/models", 15000);
}

// Reads numeric pieces from the left and stops at the first that is empty, holds a non-digit or
// reaches 1000, keeping those before it. With '-', "4-5-12345" gives {4, 5}, so a long trailing
// number isn't taken for part of the version; "latest" gives {}.
std::vector<int> version_parts(const std::string& text, char separator) {
  std::vector<int> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece.empty()) break;
    int value = 0;
    bool ok = true;
    for (const char c : piece) {
      // Testing value before the multiplication caps it at 9999, so a long run of digits can't
      // overflow the int. Four-digit pieces get through the loop and are turned away after it.
      if (c < '0' || c > '9' || value >= 1000) {
        ok = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (!ok || value >= 1000) break;
    out.push_back(value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Pieces compare as numbers, so {4, 10} beats {4, 9}, which a text comparison would order the
// other way.
int compare_versions(const std::vector<int>& a, const std::vector<int>& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::vector<std::string> model_ids(const velowin::JsonValue& json, const std::string& member) {
  std::vector<std::string> out;
  const velowin::JsonValue* list = velowin::json_find_member(json, member);
  if (!list || !list->is_array()) return out;
  for (const velowin::JsonValue& item : list->items)
    if (item.is_object()) out.push_back(json_string(velowin::json_find_member(item, "id")));
  return out;
}

// Version decides first, and stability counts just between identical versions: "gemini-2.5-pro"
// replaces "gemini-2.5-pro-preview" in either order of the list, while a 3.1 preview beats both.
// Returns "" when nothing qualifies.
std::string best_gemini_model(const velowin::JsonValue& models, const std::string& family) {
  if (!models.is_array()) return "";
  std::string best;
  std::vector<int> best_version;
  int best_stability = -1;
  const std::string token = "-" + family;
  for (const velowin::JsonValue& m : models.items) {
    if (!m.is_object()) continue;
    const velowin::JsonValue* methods = velowin::json_find_member(m, "supportedGenerationMethods");
    bool generates = false;
    if (methods && methods->is_array())
      for (const velowin::JsonValue& x : methods->items) generates = generates || (x.is_string() && x.text == "generateContent");
    if (!generates) continue;
    std::string name = json_string(velowin::json_find_member(m, "name"));
    if (name.rfind("models/", 0) == 0) name.erase(0, 7);
    if (name.rfind("gemini-", 0) != 0) continue;
    // The text between "gemini-" and the family must start with a version. For family "flash",
    // "gemini-2.5-flash-lite" splits into the version {2, 5} and the suffix "-lite".
    const std::string rest = name.substr(7);
    const std::size_t at = rest.find(token);
    if (at == std::string::npos) continue;
    std::vector<int> version = version_parts(rest.substr(0, at), '.');
    if (version.empty()) continue;
    const std::string suffix = velo::to_lower(rest.substr(at + token.size()));
    bool excluded = false;
    for (const char* word : {"image", "tts", "live", "vision"}) excluded = excluded || suffix.find(word) != std::string::npos;
    if (excluded) continue;
    // Exact matches only: a suffix that merely starts with "-preview" ranks 0, along with "-lite".
    const int stability = suffix.empty() ? 2 : suffix == "-preview" ? 1 : 0;
    const int order = best.empty() ? 1 : compare_versions(version, best_version);
    // Stricter than order == 0: {3} and {3, 0} compare equal but aren't the same, so stability
    // can't swap one for the other.
    const bool same = version.size() == best_version.size() && version == best_version;
    if (best.empty() || order > 0 || (same && stability > best_stability)) {
      best = name;
      best_version = std::move(version);
      best_stability = stability;
    }
  }
  return best;
}

// Returns "" for a body that isn't a JSON object and for a list without a match.
std::string resolve_auto_model(Provider provider, const std::string& body) {
  velowin::JsonValue root;
  if (!velowin::json_parse(body, &root, nullptr) || !root.is_object()) return "";
  switch (provider) {
    case Provider::Claude:
      return newest(model_ids(root, "data"), [](const std::string& id, std::vector<int>* v) {
        // "claude-opus-" is 12 characters long. An id whose next piece isn't a number yields an
        // empty version, which newest skips.
        if (id.size() < 12 || id.rfind("claude-opus-", 0) != 0) return false;
        *v = version_parts(id.substr(12), '-');
        return true;
      });
    case Provider::OpenAI:
      return newest(model_ids(root, "data"), [](const std::string& id, std::vector<int>* v) {
        // Digits and dots alone may follow the prefix, so "gpt-4.1" gives {4, 1} while ids with a
        // letter or a further dash, such as "gpt-4o", drop out.
        if (id.rfind("gpt-", 0) != 0 || id.size() == 4 || !digits_and_dots(id.substr(4))) return false;
        *v = version_parts(id.substr(4), '.');
        return true;
      });
    case Provider::Gemini: {
      const velowin::JsonValue* models = velowin::json_find_member(root, "models");
      if (!models) return "";
      // Any "pro" model wins over a "flash" one, even a flash model of a higher version.
      std::string best = best_gemini_model(*models, "pro");
      return best.empty() ? best_gemini_model(*models, "flash") : best;
    }
    default: return "";
  }
}

// An empty result means the key was accepted. The order matters: a failed transfer has no useful
// status, so it is handled first, and the provider's own message goes before the general HTTP
// sentences.
std::string key_test_message(bool failed, const std::string& error, int status, const std::string& body,
                             const Request& request) {
  if (failed) return network_error_text(error, request_host(request));
  if (status == 0) return veloui::tr("No response from the provider.");
  if (status >= 200 && status <= 299) return "";
  const std::string message = error_message_of(body);
  if (!message.empty()) return message;
  if (status == 401 || status == 403) return format_text(0, veloui::tr("Invalid or unauthorized key (HTTP %ld)."), long(status));
  return format_text(0, veloui::tr("HTTP %ld."), long(status));
}

}  // namespace veloai
