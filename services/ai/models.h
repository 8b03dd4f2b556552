// Model choice: each key provider's default, the newest suitable model its list offers (kept in
// the settings for a day), the model-list and key-test requests, and the key test's sentence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "services/ai/profile.h"
#include "services/ai/requests.h"

namespace veloai {

inline constexpr std::int64_t kResolvedModelFreshMs = 86400000;

std::string default_model(Provider provider);
std::string model_for(Provider provider);
// "VELOAIResolvedModel." (or "VELOAIResolvedModelAt." with `stamp`) + the provider id.
std::string resolved_model_key(Provider provider, bool stamp);
std::string resolved_model(Provider provider);
bool resolved_model_fresh(Provider provider, std::int64_t now_ms);
void store_resolved_model(Provider provider, const std::string& model, std::int64_t now_ms);

Request models_request(Provider provider, const std::string& key);
Request key_test_request(Provider provider, const std::string& key);

std::string resolve_auto_model(Provider provider, const std::string& body);
std::vector<std::string> model_ids(const velowin::JsonValue& json, const std::string& member);
std::string best_gemini_model(const velowin::JsonValue& models, const std::string& family);
std::vector<int> version_parts(const std::string& text, char separator);
// >0 when a is the greater version, <0 when b is, 0 when equal (missing elements count 0).
int compare_versions(const std::vector<int>& a, const std::vector<int>& b);

std::string key_test_message(bool failed, const std::string& error, int status, const std::string& body,
                             const Request& request);

}  // namespace veloai
