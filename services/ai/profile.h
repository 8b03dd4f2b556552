// The AI profile: which provider answers (the maker's relay or one of three public providers
// with the user's own key), the keys, the system-prompt choice and the prompt presets, as read
// from and written to the settings store; and the short texts that name a provider.
//
// Keys are kept sealed (settings_read_sealed / settings_write_sealed through AppSettings) and
// never logged or shown.
#pragma once

#include <string>
#include <vector>

#include "services/feedback/device_id.h"

namespace veloai {

enum class Provider : int { Native = 0, Claude = 1, OpenAI = 2, Gemini = 3 };

struct PromptPreset {
  std::string id;
  std::string name;
  std::string text;
  bool builtin = false;
};

struct AiProfile {
  Provider provider = Provider::Native;
  // As stored; every use trims them.
  std::string key_anthropic;
  std::string key_openai;
  std::string key_gemini;
  bool use_system_prompt = true;
  std::string base_prompt;
  std::vector<PromptPreset> presets;
};

// "native", "claude", "openai", "gemini"; "native" for any other value.
std::string provider_id(Provider provider);
// The trimmed text when it is exactly one of the four ids (case-sensitive); false otherwise,
// leaving *provider as it was.
bool parse_provider_id(const std::string& text, Provider* provider);
// The translated label ("Claude (own key)"); empty for a value outside the four.
std::string provider_label(Provider provider);

AiProfile load_profile();
// Writes exactly what it is given (keys trimmed; an empty key clears its setting) over the
// settings record loaded first, so values outside the profile keep theirs. True when every
// write succeeded.
bool save_profile(const AiProfile& profile);

// The trimmed key of a key provider; empty for Native.
std::string provider_key(const AiProfile& profile, Provider provider);
// True for a provider that needs the user's key which is missing.
bool key_missing(const AiProfile& profile);

bool parse_presets(const std::string& json, std::vector<PromptPreset>* presets);
std::string presets_json(const std::vector<PromptPreset>& presets);
// The process-wide built-in presets (none).
const std::vector<PromptPreset>& builtin_presets();
// The id of the first preset whose trimmed text equals the trimmed `text`; empty when none or
// when `text` is blank.
std::string preset_id_for_text(const std::string& text, const std::vector<PromptPreset>& presets);

// VELOAIDebugPrompt, read afresh on every call (on when absent).
bool debug_prompt_enabled();

// "AI: <model> · own key", or "AI: <label> — no key yet (add it in Settings ▸ AI)".
std::string status_label(Provider provider, const std::string& model, bool has_key);
// "Add your <label> API key in Settings ▸ AI to send".
std::string missing_key_hint(Provider provider);

// Without leading and trailing spaces and bytes 9 to 13.
std::string trim(const std::string& text);

}  // namespace veloai
