/*
 * Moves the AI profile between the app settings and memory and answers questions about it, such as
 * which key applies. The settings store the provider as an id and the presets as JSON text;
 * load_profile parses both and save_profile writes them back. Keys are trimmed on saving and again
 * in provider_key, so a key of blanks counts as none even before it is saved. The status and hint
 * sentences are joined from translated pieces.
 */
#include "services/ai/profile.h"

#include "foundation/json.h"
#include "foundation/settings.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"

namespace veloai {

std::string trim(const std::string& text) { return velo::trim_white_space(text); }

std::string provider_id(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "claude";
    case Provider::OpenAI: return "openai";
    case Provider::Gemini: return "gemini";
    default: return "native";
  }
}

// The reverse of provider_id; apart from blanks around it the id must match exactly, capitals
// included. On failure *provider keeps its value, and a null provider makes this a plain check.
bool parse_provider_id(const std::string& text, Provider* provider) {
  const std::string t = trim(text);
  Provider p;
  if (t == "native") p = Provider::Native;
  else if (t == "claude") p = Provider::Claude;
  else if (t == "openai") p = Provider::OpenAI;
  else if (t == "gemini") p = Provider::Gemini;
  else return false;
  if (provider) *provider = p;
  return true;
}

std::string provider_label(Provider provider) {
  switch (provider) {
    case Provider::Native: return veloui::tr("Native (server)");
    case Provider::Claude: return veloui::tr("Claude (own key)");
    case Provider::OpenAI: return veloui::tr("OpenAI (own key)");
    case Provider::Gemini: return veloui::tr("Gemini (own key)");
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn when a new
  // provider has no label.
  return "";
}

AiProfile load_profile() {
  const AppSettings s = AppSettings::load();
  AiProfile p;
  // The result may be ignored: an unknown id leaves the provider AiProfile starts with.
  parse_provider_id(s.ai_provider, &p.provider);
  p.key_anthropic = s.ai_key_anthropic;
  p.key_openai = s.ai_key_openai;
  p.key_gemini = s.ai_key_gemini;
  p.use_system_prompt = s.ai_use_system_prompt;
  p.base_prompt = s.ai_base_prompt;
  if (!parse_presets(s.ai_prompt_presets, &p.presets)) p.presets.clear();
  return p;
}

bool save_profile(const AiProfile& profile) {
  // Starting from the stored settings keeps the values of fields that aren't set below.
  AppSettings s = AppSettings::load();
  s.ai_provider = provider_id(profile.provider);
  s.ai_key_anthropic = trim(profile.key_anthropic);
  s.ai_key_openai = trim(profile.key_openai);
  s.ai_key_gemini = trim(profile.key_gemini);
  s.ai_use_system_prompt = profile.use_system_prompt;
  s.ai_base_prompt = profile.base_prompt;
  s.ai_prompt_presets = presets_json(profile.presets);
  return s.save();
}

std::string provider_key(const AiProfile& profile, Provider provider) {
  switch (provider) {
    case Provider::Claude: return trim(profile.key_anthropic);
    case Provider::OpenAI: return trim(profile.key_openai);
    case Provider::Gemini: return trim(profile.key_gemini);
    default: return "";
  }
}

// Native needs no key, so it is never reported as missing one.
bool key_missing(const AiProfile& profile) {
  return profile.provider != Provider::Native && provider_key(profile, profile.provider).empty();
}

namespace {

// A missing member and one of another type both read as "", so a preset with gaps still loads.
std::string string_member(const velowin::JsonValue& object, const char* name) {
  const velowin::JsonValue* v = velowin::json_find_member(object, name);
  return v && v->is_string() ? v->text : std::string();
}

}  // namespace

// Blank text is a valid empty list. False means the text isn't a JSON array, and *presets is then
// left as it was; array items that aren't objects are skipped without failing the rest. With null
// presets the text is only checked.
bool parse_presets(const std::string& json, std::vector<PromptPreset>* presets) {
  const std::string t = trim(json);
  if (t.empty()) {
    if (presets) presets->clear();
    return true;
  }
  velowin::JsonValue root;
  if (!velowin::json_parse(t, &root, nullptr) || !root.is_array()) return false;
  if (!presets) return true;
  presets->clear();
  for (const velowin::JsonValue& item : root.items) {
    if (!item.is_object()) continue;
    PromptPreset p;
    p.id = string_member(item, "id");
    p.name = string_member(item, "name");
    p.text = string_member(item, "text");
    presets->push_back(std::move(p));
  }
  return true;
}

std::string presets_json(const std::vector<PromptPreset>& presets) {
  velowin::JsonValue list = velowin::JsonValue::array();
  for (const PromptPreset& p : presets) {
    // parse_presets reads no such mark, so a built-in preset written here couldn't be told from
    // the user's own after loading.
    if (p.builtin) continue;
    velowin::JsonValue o = velowin::JsonValue::object();
    velowin::json_set_member(o, "id", velowin::JsonValue(p.id));
    velowin::json_set_member(o, "name", velowin::JsonValue(p.name));
    velowin::json_set_member(o, "text", velowin::JsonValue(p.text));
    list.items.push_back(std::move(o));
  }
  return velowin::json_dump(list);
}

// The list is empty, so callers must cope with no built-in presets. Being static, it outlives the
// call and the reference stays valid.
const std::vector<PromptPreset>& builtin_presets() {
  static const std::vector<PromptPreset> list;
  return list;
}

// Both sides are trimmed, so blanks around the text don't matter, and the first of several equal
// presets wins. Blank text returns early and so never matches a blank preset.
std::string preset_id_for_text(const std::string& text, const std::vector<PromptPreset>& presets) {
  const std::string t = trim(text);
  if (t.empty()) return "";
  for (const PromptPreset& p : presets)
    if (trim(p.text) == t) return p.id;
  return "";
}

bool debug_prompt_enabled() { return settings_read_bool("VELOAIDebugPrompt", true); }

// With a key the model is named, as in "AI: gpt-5.6 · own key"; without one the provider is. The
// blanks at the joins belong to the translated pieces, so translations must keep them.
std::string status_label(Provider provider, const std::string& model, bool has_key) {
  if (has_key) return std::string(veloui::tr("AI: ")) + model + veloui::tr(" · own key");
  return std::string(veloui::tr("AI: ")) + provider_label(provider) +
         veloui::tr(" — no key yet (add it in Settings ▸ AI)");
}

std::string missing_key_hint(Provider provider) {
  return std::string(veloui::tr("Add your ")) + provider_label(provider) + veloui::tr(" API key in Settings ▸ AI to send");
}

}  // namespace veloai
