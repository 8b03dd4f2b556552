// Per-user settings store.
//
// Values live in the settings file settings.json in $XDG_CONFIG_HOME/velomark/ (by default
// ~/.config/velomark/), each under its name with a type: text, 32-bit number or bytes. Every
// write is a read-modify-write of the whole file under an advisory lock (flock on
// settings.lock in the same folder), so the editor and the MCP server never lose each
// other's writes, and the file is replaced atomically (a new file beside it, flushed to disk,
// renamed over it). The AI provider keys are stored sealed with AES-256-GCM under a random
// per-user key kept in seal.key (mode 0600) in the same folder; they are never written,
// logged or shown in the clear.
//
// Value names are UTF-16 (as the rest of the program passes them) or UTF-8. No function here
// throws or logs: readers fall back to their defaults, writers return false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velo::limits {

// Largest settings file read; a bigger one is treated as damaged (kept aside, not parsed).
inline constexpr std::size_t kSettingsMaxFileBytes = std::size_t{16} << 20;
// How long a writer waits for another process's lock on the settings before giving up.
inline constexpr int kSettingsLockWaitMs = 5000;

}  // namespace velo::limits

// The settings file: <config home>/velomark/settings.json, as UTF-16. (In place of the
// registry key path of the Windows build.)
std::u16string settings_key_path();
std::filesystem::path settings_folder();
std::filesystem::path settings_file_path();

// The per-user data folder: $XDG_DATA_HOME/velomark (by default ~/.local/share/velomark); empty
// when there is no home folder. Not created here.
std::filesystem::path user_data_folder();

// The start of the window: from settings_hold_writes on, writes are kept in memory (every read
// of this process sees them) and settings_release_writes stores them all in one write of the
// file, once the window shows its first page, and only when they change what the file holds.
// A process that ends before the release stores them at exit. A write made while they are held
// reports true.
void settings_hold_writes();
bool settings_release_writes();
bool settings_writes_held();

// Tests point the store at their own folder: `config_home` stands in for $XDG_CONFIG_HOME.
// An empty path goes back to the environment.
void settings_set_config_home_for_testing(const std::filesystem::path& config_home);

// Text: the value, or the default when it is absent or not text. A present empty text gives "".
std::string settings_read_string(std::u16string_view name, const std::string& default_value);
std::string settings_read_string(std::string_view name, const std::string& default_value);
// Boolean stored as text "1"/"0": absent or empty gives the default, "0" false, any other
// text true.
bool settings_read_bool(std::u16string_view name, bool default_value);
bool settings_read_bool(std::string_view name, bool default_value);
bool settings_write_string(std::u16string_view name, const std::string& value);
bool settings_write_string(std::string_view name, const std::string& value);
// Several texts (name, value) in one write of the file: a list of ten values stored one by one
// rewrote and flushed the file ten times.
bool settings_write_strings(const std::vector<std::pair<std::string, std::string>>& values);
bool settings_write_bool(std::u16string_view name, bool value);
bool settings_write_bool(std::string_view name, bool value);

// 32-bit numbers and byte strings; nullopt when absent or of another type.
std::optional<std::int32_t> settings_read_number(std::string_view name);
bool settings_write_number(std::string_view name, std::int32_t value);
std::optional<std::string> settings_read_bytes(std::string_view name);
bool settings_write_bytes(std::string_view name, const std::string& bytes);

// Removes a value. True only when the value is not stored afterwards (it was removed, or was
// never there); false when it could not be removed and is still stored.
bool settings_delete_value(std::string_view name);
bool settings_delete_value(std::u16string_view name);

// Sealed text: the unsealed text, or empty when absent, damaged or sealed under another key.
std::string settings_read_sealed(std::u16string_view name);
std::string settings_read_sealed(std::string_view name);
// Seals and stores the text; a text that is empty after trimming spaces, tabs, CR and LF
// deletes the value instead (true only when it is gone afterwards).
bool settings_write_sealed(std::u16string_view name, const std::string& text);
bool settings_write_sealed(std::string_view name, const std::string& text);

// AES-256-GCM under the per-user key (created on first use). Empty text seals to no bytes.
bool seal_text(const std::string& text, std::string* sealed);
// The reverse; false for damaged bytes or bytes sealed under another key.
bool unseal_text(const std::string& sealed, std::string* text);

// The AI provider ids in order with their display labels.
struct AiProviderInfo {
  const char* id;
  const char* label;
};
inline constexpr AiProviderInfo kAiProviders[] = {{"native", "Native (server)"},
                                                  {"claude", "Claude (own key)"},
                                                  {"openai", "OpenAI (own key)"},
                                                  {"gemini", "Gemini (own key)"}};
inline constexpr const char* kMcpClientKinds[] = {"codex", "claude", "vscode", "antigravity"};

// One of the four provider ids: the trimmed text when it is exactly one of them, else "native".
std::string normalize_ai_provider(const std::string& text);
// The text without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string trim_ascii_space(const std::string& text);

// The preferences edited in the settings sheet, loaded and saved as a whole.
struct AppSettings {
  std::string ui_language;                  // velo_ui_language
  bool realtime_zoom = true;                // velo_realtime_zoom
  bool feedback_intro_hidden = false;       // velo_feedback_intro_hidden (older: feedback_intro_hidden)
  std::int32_t auto_check_updates = -1;     // velo_auto_check_updates: -1 unset, 0 off, 1 on
  std::string ai_provider = "native";       // VELOAIProvider
  std::string ai_key_anthropic;             // VELOAIKeyAnthropic (sealed)
  std::string ai_key_openai;                // VELOAIKeyOpenAI (sealed)
  std::string ai_key_gemini;                // VELOAIKeyGemini (sealed)
  bool ai_use_system_prompt = true;         // VELOAIUseSystemPrompt
  std::string ai_base_prompt;               // VELOAIBasePrompt
  std::string ai_prompt_presets;            // VELOAIPromptPresets
  bool send_diagnostic_logs = false;        // velo_send_diagnostic_logs (number; off unless stored non-zero)
  bool mcp_external_control = true;         // VELOMCPExternalControl
  std::string mcp_client_kind = "claude";   // VELOMCPClientKind

  static AppSettings load();
  // One locked read-modify-write of the file; true only when every value was stored.
  bool save() const;
};
