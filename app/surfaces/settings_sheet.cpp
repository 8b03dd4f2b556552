#include "app/surfaces/settings_sheet.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "app/dialogs/dialog_host.h"
#include "app/frame/frame.h"
#include "app/palettes/registry.h"
#include "app/shell/menus.h"
#include "app/shell/shell_helpers.h"
#include "app/surfaces/info_host.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "foundation/utf.h"
#include "services/ai/console_view.h"
#include "services/ai/models.h"
#include "services/ai/prompts.h"
#include "services/ai/transport.h"
#include "services/feedback/crash_handler.h"
#include "services/mcp/client_snippets.h"
#include "services/mcp/http_server.h"
#include "services/mcp/startup.h"
#include "services/mcp/tool_catalog.h"

namespace veloui {

namespace {

using velowin::DlgField;

constexpr const char* kProviderIds[] = {"native", "claude", "openai", "gemini"};
constexpr const char* kKeyLabels[] = {"Claude API key (sk-ant-\xE2\x80\xA6)", "OpenAI API key (sk-\xE2\x80\xA6)",
                                      "Gemini API key (AIza\xE2\x80\xA6)"};
constexpr const char* kUsagePingSetting = "VELOPulseOptIn";
constexpr const char* kTransportSetting = "VELOMCPTransportKind";
constexpr const char* kClientSetting = "VELOMCPClientKind";

std::u16string W(const char* utf8) { return utf8_to_wide(utf8); }
std::u16string TW(const char* english) { return utf8_to_wide(tr(english)); }

std::shared_ptr<SheetState>& module_state() {
  static std::shared_ptr<SheetState> state;
  return state;
}

bool is_current(const std::shared_ptr<SheetState>& state) { return state && module_state() == state; }

// Refreshes the open sheet when it is this state's dialog.
void refresh_if_open(const std::shared_ptr<SheetState>& state) {
  if (is_current(state) && state->shown && !state->done) velowin::dialog_refresh();
}

DlgField make_field(std::int32_t kind, const char* id, std::u16string label = {}) {
  DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = std::move(label);
  return f;
}

DlgField* find_field(std::vector<DlgField>& fields, const std::string& id) {
  for (DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The section a field belongs to by its prefix; -1 for none.
int section_of(const std::string& id) {
  if (starts_with(id, "set_g_")) return 0;
  if (starts_with(id, "set_ai_")) return 1;
  if (starts_with(id, "set_mcp_")) return 2;
  if (starts_with(id, "set_dbg_")) return 3;
  return -1;
}

bool http_only(const std::string& id) { return id == "set_mcp_http_on" || id == "set_mcp_port" || id == "set_mcp_status"; }

void apply_visibility(std::vector<DlgField>& fields, const SheetState& s) {
  for (DlgField& f : fields) {
    const int section = section_of(f.id);
    f.hidden = (section >= 0 && section != int(s.section)) || (http_only(f.id) && s.transport != 1);
  }
}

int language_selection(const std::string& code) {
  if (code.empty()) return 0;
  for (int i = 0; i < kUiLanguageCount; ++i)
    if (code == kUiLanguageCodes[i]) return i + 1;
  return 0;
}

std::string system_note(bool use_system) {
  return use_system ? tr("The AI receives your Base prompt (or the built-in default) plus the app's output rules.")
                    : tr("The AI receives EXACTLY the Base prompt below \xE2\x80\x94 no built-in default, no output "
                         "rules. An empty Base prompt sends no system prompt at all.");
}

std::string chars_text(const std::string& base) {
  return tr_count("%d char", "%d chars", static_cast<long long>(velo::utf8_utf16_length(base)));
}

std::string logs_note() {
  const char* folder = velowin::crash_folder();
  return std::string(tr("Disabled: this build keeps no session log file, so there is nothing to send. Crash reports "
                        "are written to the folder VELO_CRASH_DIR names, or ")) +
         (folder && *folder ? folder : "$XDG_DATA_HOME/velomark/crashes") + ".";
}

// -- The key tests: owned workers, given up and joined at shut-down

struct KeyTestWorker {
  std::thread thread;
  std::atomic<bool> finished{false};
};

struct KeyTests {
  std::mutex lock;
  std::condition_variable ended;
  std::list<std::shared_ptr<KeyTestWorker>> workers;
  std::atomic<bool> abort{false};
  bool accepting = true;  // guarded by `lock`
  KeyTester tester;
};

// The key tests of the module since its start or its last restart. A shut-down retires them; a
// worker left running past its time-out holds its own record, so a restart never meets it.
std::shared_ptr<KeyTests>& current_key_tests() {
  // Lives past static destruction: workers may be detached.
  static auto* tests = new std::shared_ptr<KeyTests>(std::make_shared<KeyTests>());
  return *tests;
}

KeyTests& key_tests() { return *current_key_tests(); }

std::string default_key_test(int provider, const std::string& key, const std::atomic<bool>* abort) {
  const veloai::Request request = veloai::key_test_request(veloai::Provider(provider), key);
  const AIHttpResult result = ai_http_send(request, abort);
  return veloai::key_test_message(result.failed, result.error, result.status, result.body, request);
}

void reap_finished_tests() {
  KeyTests& t = key_tests();
  std::list<std::shared_ptr<KeyTestWorker>> done;
  {
    std::lock_guard hold(t.lock);
    for (auto it = t.workers.begin(); it != t.workers.end();) {
      if ((*it)->finished.load()) {
        done.push_back(*it);
        it = t.workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : done)
    if (w->thread.joinable()) w->thread.join();
}

// -- The listener's worker: one change at a time

struct ListenerSwitch {
  std::thread worker;
  bool busy = false;  // user-interface thread
  std::vector<std::weak_ptr<SheetState>> waiting;
  std::atomic<bool> accepting{true};
  std::mutex idle_lock;
  std::condition_variable idle;
  bool running = false;  // guarded by idle_lock
};

ListenerSwitch& listener_switch() {
  static ListenerSwitch* s = new ListenerSwitch();
  return *s;
}

bool wants_change(const SheetState& s) { return s.http_on != s.http_running || (s.http_on && s.running_port != s.port); }

void apply_listener_outcome(const std::shared_ptr<SheetState>& state, bool on, int port, bool ok, const std::string& error) {
  ListenerSwitch& sw = listener_switch();
  sw.busy = false;
  if (sw.worker.joinable()) sw.worker.join();
  state->http_busy = false;
  if (on && ok) {
    velomcp::set_http_enabled(true);
    velomcp::set_http_port(port);
    state->http_running = true;
    state->running_port = port;
    state->http_error.clear();
  } else {
    velomcp::set_http_enabled(false);
    state->http_running = false;
    if (on) {
      state->http_on = false;
      state->http_forced_off = true;
      state->http_error = error;
    } else {
      state->http_error.clear();
    }
  }
  // A new start brings a new token: the HTTP snippet is made again.
  state->snippet_port = -1;
  recompute_snippet(*state);
  compute_status(*state, state->http_error);
  reconcile_listener(state);
  std::vector<std::weak_ptr<SheetState>> waiting;
  waiting.swap(sw.waiting);
  for (const auto& weak : waiting) {
    const std::shared_ptr<SheetState> other = weak.lock();
    if (!other || other == state) continue;
    other->http_busy = false;
    other->http_running = velomcp::http_server().running();
    other->running_port = velomcp::http_server().port();
    reconcile_listener(other);
    compute_status(*other, other->http_error);
    refresh_if_open(other);
  }
  refresh_if_open(state);
}

}  // namespace

// -- Conversions and identifiers

std::u16string utf8_to_wide(const std::string& text) { return text.empty() ? std::u16string() : velo::utf8_decode_to_utf16(text); }
std::string wide_to_utf8(const std::u16string& text) { return text.empty() ? std::string() : velo::utf16_to_utf8(text); }

int family_index(const std::string& id, const char* stem) {
  if (!starts_with(id, stem)) return -1;
  const std::string rest = id.substr(std::strlen(stem));
  if (rest.empty() || rest.size() > 9) return -1;
  int value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// -- Pieces

std::string tools_sentence() {
  const std::string path = velomcp::find_catalog_path();
  if (!path.empty()) {
    velomcp::ToolCatalog catalog;
    std::string error;
    if (catalog.load(path, &error) && catalog.advertised_count() > 0)
      return tr_count("The server exposes %d tool (pages, annotations, words, text editing, forms, watermarks, render, "
                      "save \xE2\x80\x94 all undoable). Paste the configuration above into your AI client; it launches "
                      "this executable with --mcp-stdio.",
                      "The server exposes %d tools (pages, annotations, words, text editing, forms, watermarks, render, "
                      "save \xE2\x80\x94 all undoable). Paste the configuration above into your AI client; it launches "
                      "this executable with --mcp-stdio.",
                      catalog.advertised_count());
  }
  return tr("The tool catalogue (assets/VELOMCPTools.json) was not found next to the executable, so the server "
            "would expose no tools. Reinstall the app.");
}

void compute_status(SheetState& s, const std::string& error) {
  if (!error.empty()) {
    s.status_text = error;
  } else if (s.http_busy) {
    s.status_text = tr(s.http_busy_starting ? "Starting\xE2\x80\xA6" : "Stopping\xE2\x80\xA6");
  } else if (const std::string url = velomcp::current_http_url(); !url.empty()) {
    s.status_text = fill_format(tr("Listening on %s"), {url});
  } else {
    s.status_text = tr("Stopped. Turn the toggle on, or launch the binary from a terminal with --mcp-http [port].");
  }
}

void recompute_snippet(SheetState& s) {
  if (s.client == s.snippet_client && s.transport == s.snippet_transport && s.port == s.snippet_port) return;
  s.snippet_client = s.client;
  s.snippet_transport = s.transport;
  s.snippet_port = s.port;
  s.snippet_text = velomcp::client_snippet(s.client, s.transport, velomcp::exe_path_utf8(), s.port);
  const char16_t* hint = velomcp::client_hint(s.client, s.transport == 1);
  s.hint_text = hint ? wide_to_utf8(hint) : std::string();
  s.snippet_copied = false;
}

void rebuild_presets(SheetState& s) {
  const std::string active = veloai::preset_id_for_text(s.settings.ai_base_prompt, s.profile.presets);
  s.preset_labels.clear();
  for (const veloai::PromptPreset& p : s.profile.presets) {
    std::string label = p.name.empty() ? std::string(tr("Untitled")) : p.name;
    if (p.builtin) label += tr("  \xE2\x80\x94 Built-in");
    if (!p.id.empty() && p.id == active) label += tr("  \xC2\xB7 Active");
    s.preset_labels.push_back(std::move(label));
  }
  const int count = int(s.profile.presets.size());
  if (s.preset_index >= count) s.preset_index = count - 1;
  if (s.preset_index >= 0) {
    const veloai::PromptPreset& p = s.profile.presets[std::size_t(s.preset_index)];
    s.preset_editable = !p.builtin;
    s.preset_name = p.name;
    s.preset_text = p.text;
  } else {
    s.preset_editable = false;
    s.preset_name.clear();
    s.preset_text.clear();
  }
}

// -- Opening

std::shared_ptr<SheetState> make_sheet_state(SettingsSection section) {
  auto s = std::make_shared<SheetState>();
  s->settings = AppSettings::load();
  s->section = section;
  for (int i = 0; i < 4; ++i) s->provider_labels.push_back(veloai::provider_label(veloai::Provider(i)));
  s->profile = veloai::load_profile();
  s->provider = int(s->profile.provider);
  s->keys[0] = s->profile.key_anthropic;
  s->keys[1] = s->profile.key_openai;
  s->keys[2] = s->profile.key_gemini;
  s->settings.ai_use_system_prompt = s->profile.use_system_prompt;
  s->settings.ai_base_prompt = s->profile.base_prompt;
  rebuild_presets(*s);
  s->settings.mcp_external_control = velomcp::external_control_setting();
  s->http_on = velomcp::http_enabled_setting();
  s->port = velomcp::http_port_setting();
  s->client = velomcp::client_kind_from_name(settings_read_string(std::string_view(kClientSetting), "codex"));
  s->transport = settings_read_string(std::string_view(kTransportSetting), "stdio") == "http" ? 1 : 0;
  s->usage_ping = settings_read_bool(std::string_view(kUsagePingSetting), false);
  s->tools_text = tools_sentence();
  s->http_running = s->http_on;
  s->running_port = s->port;
  recompute_snippet(*s);
  compute_status(*s, std::string());
  s->opened_settings = s->settings;
  for (int i = 0; i < 3; ++i) s->opened_keys[i] = s->keys[i];
  s->opened_presets = veloai::presets_json(s->profile.presets);
  s->opened_client = s->client;
  s->opened_transport = s->transport;
  s->opened_usage_ping = s->usage_ping;
  return s;
}

velowin::DlgSpec build_settings_spec(const SheetState& s) {
  using namespace velowin;
  DlgSpec spec;
  spec.title = TW("Settings");
  spec.ok_label = TW("Close");
  spec.cancel_label.clear();
  std::vector<DlgField>& f = spec.fields;
  auto add = [&f](std::int32_t kind, const char* id, std::u16string label = {}) -> DlgField& {
    f.push_back(make_field(kind, id, std::move(label)));
    return f.back();
  };
  auto inline_after = [](DlgField& field) -> DlgField& {
    field.same_row = true;
    return field;
  };
  // A multi-line, monospaced text of that many lines (prompts and the snippet).
  auto code_area = [](DlgField& field, int lines) -> DlgField& {
    field.multiline = true;
    field.lines = lines;
    field.monospace = true;
    return field;
  };

  DlgField& section = add(kDlgSegment, "set_section");
  for (const char* name : {"General", "AI", "MCP Server", "Debug"}) section.options.push_back(TW(name));
  section.index = int(s.section);

  DlgField& language = add(kDlgCombo, "set_g_language", TW("Language"));
  language.options.push_back(TW("System"));
  for (int i = 0; i < kUiLanguageCount; ++i) language.options.push_back(W(kUiLanguageNames[i]));
  language.index = language_selection(s.settings.ui_language);
  add(kDlgNote, "set_g_language_note",
      TW("Menus, palettes and dialogs. \xC2\xABSystem\xC2\xBB follows the system language when it is set to one of "
         "these languages, and falls back to English otherwise. Menus and palettes change as soon as you choose; "
         "windows that are already open \xE2\x80\x94 this one included \xE2\x80\x94 use the new language the next "
         "time you start the app."));
  add(kDlgCheck, "set_g_auto_updates", TW("Check for updates automatically")).checked = s.settings.auto_check_updates != 0;
  add(kDlgNote, "set_g_updates_note",
      TW("Looks for a new release once a day and asks before downloading anything. The update is refused unless it "
         "is signed with this build's key."));

  add(kDlgHeading, "set_ai_engine", TW("AI engine"));
  for (int i = 0; i < 4; ++i) {
    const std::string id = "set_ai_provider_" + std::to_string(i);
    DlgField& radio = add(kDlgRadio, id.c_str(), W(s.provider_labels[std::size_t(i)].c_str()));
    radio.group = "set_ai_provider_group";
    radio.checked = i == s.provider;
    radio.same_row = i % 2 == 1;
  }
  add(kDlgNote, "set_ai_engine_note",
      TW("Native runs on the Velomark server (no key needed, daily cap). The other engines call the provider "
         "directly with your own API key \xE2\x80\x94 free to use, you pay only your own tokens."));
  add(kDlgSeparator, "set_ai_sep_engine");
  for (int i = 0; i < 3; ++i) {
    const std::string key_id = "set_ai_key_" + std::to_string(i);
    const std::string test_id = "set_ai_test_" + std::to_string(i);
    add(kDlgPassword, key_id.c_str(), TW(kKeyLabels[i])).text = utf8_to_wide(s.keys[i]);
    inline_after(add(kDlgAction, test_id.c_str(), TW("Test")));
  }
  DlgField& test_msg = add(kDlgNote, "set_ai_test_msg", utf8_to_wide(s.test_message));
  test_msg.alert = s.test_message_is_error;
  add(kDlgSeparator, "set_ai_sep_keys");
  add(kDlgCheck, "set_ai_use_system", TW("Use system prompt")).checked = s.settings.ai_use_system_prompt;
  add(kDlgNote, "set_ai_system_note", utf8_to_wide(system_note(s.settings.ai_use_system_prompt)));
  add(kDlgHeading, "set_ai_base_head", TW("Base prompt"));
  inline_after(add(kDlgAction, "set_ai_load_default", TW("Load default")));
  inline_after(add(kDlgAction, "set_ai_clear", TW("Clear")));
  inline_after(add(kDlgNote, "set_ai_base_chars", utf8_to_wide(chars_text(s.settings.ai_base_prompt))));
  code_area(add(kDlgText, "set_ai_base"), 8).text = utf8_to_wide(s.settings.ai_base_prompt);
  add(kDlgNote, "set_ai_base_note",
      TW("The active system prompt for every engine \xE2\x80\x94 leave empty for the app's built-in prompt. Applying a "
         "preset below fills this in; \"Load default\" gives you that prompt to customize."));
  add(kDlgSeparator, "set_ai_sep_base");
  add(kDlgHeading, "set_ai_presets_head", TW("Prompt presets"));
  inline_after(add(kDlgAction, "set_ai_preset_save", TW("Save current\xE2\x80\xA6")));
  inline_after(add(kDlgAction, "set_ai_preset_new", TW("New prompt")));
  inline_after(add(kDlgAction, "set_ai_preset_default", TW("Use default")));
  add(kDlgCombo, "set_ai_presets");
  add(kDlgText, "set_ai_preset_name");
  inline_after(add(kDlgAction, "set_ai_preset_delete", TW("Delete")));
  inline_after(add(kDlgAction, "set_ai_preset_apply", TW("Apply")));
  code_area(add(kDlgText, "set_ai_preset_text"), 7);
  add(kDlgNote, "set_ai_presets_note",
      TW("Presets are named base prompts. Applying one overrides the Base prompt above and steers every following AI "
         "generation (all engines). \"Use default\" clears the override."));

  add(kDlgCheck, "set_mcp_allow", TW("Allow external control (MCP)")).checked = s.settings.mcp_external_control;
  add(kDlgNote, "set_mcp_allow_note",
      TW("When on, local MCP clients (Claude Code, Claude Desktop, Codex, VS Code) can drive the editor: find and "
         "mark words, annotate, edit and reorder pages, fill forms, render, save \xE2\x80\x94 and undo all of it. When "
         "off, every request returns an honest error."));
  add(kDlgSeparator, "set_mcp_sep_allow");
  add(kDlgHeading, "set_mcp_config_head", TW("Client configuration"));
  add(kDlgNote, "set_mcp_config_note", TW("Copy this into your AI client to connect Velomark tools."));
  add(kDlgHeading, "set_mcp_conn_head", TW("Connection"));
  for (int i = 0; i < 2; ++i) {
    const std::string id = "set_mcp_transport_" + std::to_string(i);
    DlgField& radio = add(kDlgRadio, id.c_str(), W(i == 0 ? "STDIO" : "HTTP"));
    radio.group = "set_mcp_transport_group";
    radio.checked = i == s.transport;
    radio.same_row = i == 1;
  }
  add(kDlgCheck, "set_mcp_http_on", TW("Enable HTTP server in this app")).checked = s.http_on;
  DlgField& port = add(kDlgNumber, "set_mcp_port", TW("Port"));
  port.text = utf8_to_wide(std::to_string(s.port));
  port.min = 1;
  port.max = 65535;
  add(kDlgNote, "set_mcp_status", utf8_to_wide(s.status_text));
  add(kDlgHeading, "set_mcp_client_head", TW("Client"));
  for (int i = 0; i < 3; ++i) {
    static constexpr const char* kClients[] = {"Codex", "Claude", "VS Code"};
    const std::string id = "set_mcp_client_" + std::to_string(i);
    DlgField& radio = add(kDlgRadio, id.c_str(), W(kClients[i]));
    radio.group = "set_mcp_client_group";
    radio.checked = i == s.client;
    radio.same_row = i > 0;
  }
  add(kDlgNote, "set_mcp_hint", utf8_to_wide(s.hint_text));
  code_area(add(kDlgText, "set_mcp_snippet"), 6).read_only = true;
  add(kDlgAction, "set_mcp_copy", TW(s.snippet_copied ? "Copied" : "Copy"));
  add(kDlgNote, "set_mcp_tools", utf8_to_wide(s.tools_text));

  add(kDlgCheck, "set_dbg_diag_logs", TW("Send diagnostic logs automatically")).checked = s.settings.send_diagnostic_logs;
  add(kDlgNote, "set_dbg_diag_note",
      TW("When on, errors (from the console and from the editor) are reported automatically, and diagnostic logs "
         "\xE2\x80\x94 errors and actions, no document content \xE2\x80\x94 are sent to the developer to help fix "
         "issues."));
  add(kDlgNote, "set_dbg_diag_note2",
      TW("In this build it governs one channel: if the app crashed, the crash report is sent once at the next launch. "
         "There is no background telemetry of any other kind."));
  add(kDlgCheck, "set_dbg_usage_ping", TW("Send an anonymous usage ping at start")).checked = s.usage_ping;
  add(kDlgSeparator, "set_dbg_sep_logs");
  add(kDlgAction, "set_dbg_send_logs", TW("Send Logs Now")).enabled = false;
  inline_after(add(kDlgAction, "set_dbg_reveal_log", TW("Reveal Log File"))).enabled = false;
  add(kDlgNote, "set_dbg_logs_note", W(logs_note().c_str()));
  add(kDlgNote, "set_dbg_crash_note",
      TW("A crash report is a text file with the symbolised stack, written by the app itself \xE2\x80\x94 no external "
         "service."));

  refresh_sheet_fields(spec.fields, s);
  return spec;
}

// -- The change callback

void read_sheet_fields(const std::vector<DlgField>& fields, bool* primary_enabled, SheetState& s) {
  if (primary_enabled) *primary_enabled = true;
  const int previous_preset = s.preset_index;
  const bool previous_editable = s.preset_editable;
  std::string preset_name = s.preset_name, preset_text = s.preset_text;
  bool saw_presets = false;
  for (const DlgField& f : fields) {
    const std::string& id = f.id;
    if (id == "set_section") {
      if (f.index >= 0 && f.index <= 3) s.section = SettingsSection(f.index);
    } else if (id == "set_g_auto_updates") {
      // An unset choice shows checked, and stays unset until the box says otherwise.
      const int opened = s.opened_settings.auto_check_updates;
      s.settings.auto_check_updates = f.checked == (opened != 0) ? opened : (f.checked ? 1 : 0);
    } else if (id == "set_ai_use_system") {
      s.settings.ai_use_system_prompt = f.checked;
    } else if (id == "set_ai_base") {
      s.settings.ai_base_prompt = wide_to_utf8(f.text);
    } else if (int k = family_index(id, "set_ai_key_"); k >= 0 && k < 3) {
      s.keys[k] = wide_to_utf8(f.text);
    } else if (int p = family_index(id, "set_ai_provider_"); p >= 0 && p < 4) {
      if (f.checked) {
        s.provider = p;
        s.settings.ai_provider = kProviderIds[p];
      }
    } else if (int t = family_index(id, "set_mcp_transport_"); t >= 0 && t < 2) {
      if (f.checked) s.transport = t;
    } else if (int c = family_index(id, "set_mcp_client_"); c >= 0 && c < 3) {
      if (f.checked) s.client = c;
    } else if (id == "set_mcp_allow") {
      s.settings.mcp_external_control = f.checked;
    } else if (id == "set_mcp_http_on") {
      // After a failed start the switch turned itself off; its box still shows the click.
      if (!s.http_forced_off) s.http_on = f.checked;
    } else if (id == "set_dbg_diag_logs") {
      s.settings.send_diagnostic_logs = f.checked;
    } else if (id == "set_dbg_usage_ping") {
      s.usage_ping = f.checked;
    } else if (id == "set_mcp_port") {
      const std::string text = wide_to_utf8(f.text);
      long long n = 0;
      std::size_t i = 0;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 65535; ++i) n = n * 10 + (text[i] - '0');
      if (i > 0 && n >= 1 && n <= 65535) s.port = int(n);
    } else if (id == "set_g_language") {
      if (f.index >= 1 && f.index <= kUiLanguageCount)
        s.settings.ui_language = kUiLanguageCodes[f.index - 1];
      else if (f.index == 0)
        s.settings.ui_language.clear();
    } else if (id == "set_ai_presets") {
      saw_presets = true;
      s.preset_index = f.index;
    } else if (id == "set_ai_preset_name") {
      preset_name = wide_to_utf8(f.text);
    } else if (id == "set_ai_preset_text") {
      preset_text = wide_to_utf8(f.text);
    }
  }
  s.http_forced_off = false;
  if (s.profile.presets.empty()) s.preset_index = -1;
  // A user preset edited in place keeps its new name and text (while it stays selected).
  if (saw_presets && previous_editable && previous_preset >= 0 && previous_preset == s.preset_index &&
      std::size_t(previous_preset) < s.profile.presets.size()) {
    veloai::PromptPreset& p = s.profile.presets[std::size_t(previous_preset)];
    p.name = preset_name;
    p.text = preset_text;
  }
  s.preset_name = preset_name;
  s.preset_text = preset_text;
}

void refresh_sheet_fields(std::vector<DlgField>& fields, const SheetState& s) {
  apply_visibility(fields, s);
  const bool has_presets = !s.profile.presets.empty();
  for (DlgField& f : fields) {
    const std::string& id = f.id;
    if (id == "set_ai_system_note") {
      f.label = utf8_to_wide(system_note(s.settings.ai_use_system_prompt));
    } else if (id == "set_ai_base_chars") {
      f.label = utf8_to_wide(chars_text(s.settings.ai_base_prompt));
    } else if (id == "set_ai_test_msg") {
      f.label = utf8_to_wide(s.test_message);
      f.alert = s.test_message_is_error;
    } else if (id == "set_mcp_status") {
      f.label = utf8_to_wide(s.status_text);
    } else if (id == "set_mcp_hint") {
      f.label = utf8_to_wide(s.hint_text);
    } else if (id == "set_mcp_copy") {
      f.label = TW(s.snippet_copied ? "Copied" : "Copy");
    } else if (id == "set_mcp_tools") {
      f.label = utf8_to_wide(s.tools_text);
    } else if (id == "set_mcp_snippet") {
      f.text = utf8_to_wide(s.snippet_text);
    } else if (id == "set_mcp_http_on") {
      f.checked = s.http_on;
    } else if (id == "set_ai_presets") {
      f.options.clear();
      for (const std::string& label : s.preset_labels) f.options.push_back(utf8_to_wide(label));
      f.index = std::max(0, s.preset_index);
      f.enabled = has_presets;
    } else if (id == "set_ai_preset_name") {
      f.text = utf8_to_wide(s.preset_name);
      f.enabled = s.preset_editable;
    } else if (id == "set_ai_preset_delete") {
      f.enabled = s.preset_editable;
    } else if (id == "set_ai_preset_apply") {
      f.enabled = s.preset_index >= 0;
    } else if (id == "set_ai_preset_text") {
      f.text = utf8_to_wide(s.preset_text);
      f.read_only = !s.preset_editable;
      f.enabled = s.preset_index >= 0;
    }
  }
}

void reconcile_listener(const std::shared_ptr<SheetState>& state) {
  if (!state || state->http_busy || !wants_change(*state)) return;
  ListenerSwitch& sw = listener_switch();
  const bool on = state->http_on;
  const int port = state->port;
  state->http_busy = true;
  state->http_busy_starting = on;
  state->http_error.clear();
  if (sw.busy) {
    // One change at a time: this one is looked at again when the running one is done.
    sw.waiting.push_back(state);
    return;
  }
  if (!sw.accepting.load()) {
    state->http_busy = false;
    return;
  }
  sw.busy = true;
  if (sw.worker.joinable()) sw.worker.join();
  {
    std::lock_guard hold(sw.idle_lock);
    sw.running = true;
  }
  sw.worker = std::thread([state, on, port] {
    std::string error;
    bool ok = true;
    if (on)
      ok = velomcp::mcp_start_http(port, &error);
    else
      velomcp::stop_http();
    ListenerSwitch& self = listener_switch();
    if (self.accepting.load())
      main_thread_queue().post([state, on, port, ok, error] { apply_listener_outcome(state, on, port, ok, error); });
    std::lock_guard hold(self.idle_lock);
    self.running = false;
    self.idle.notify_all();
  });
}

void on_sheet_change(const std::shared_ptr<SheetState>& state, std::vector<DlgField>& fields, bool* primary_enabled) {
  SheetState& s = *state;
  s.shown = true;
  const std::string language_before = s.settings.ui_language;
  read_sheet_fields(fields, primary_enabled, s);
  if (s.settings.ui_language != language_before) {
    settings_write_string(std::string_view("velo_ui_language"), s.settings.ui_language);
    s.language_stored = true;
    const std::string shown_before = active_ui_language();
    set_ui_language(resolve_language(s.settings.ui_language));
    velowinui::retranslate_queued_dialogs(shown_before);
    retranslate_menu_bar();
    // Every open window's menu bar, header and status bar, not only the one in front.
    for (const velowinui::WindowId id : velowinui::window_ids()) {
      if (!velowinui::window_exists(id)) continue;
      velowinui::WindowScope scope(id);
      velowinui::wire_panels();
    }
    palettes_retitle();
    velowinui::retranslate_info_windows();
    // The open sheet speaks the new language at once: its labels, items and hints as the sheet
    // would be built now, the values as the user left them.
    const velowin::DlgSpec fresh = build_settings_spec(s);
    for (DlgField& f : fields)
      for (const DlgField& g : fresh.fields) {
        if (g.id != f.id) continue;
        f.label = g.label;
        f.placeholder = g.placeholder;
        f.suffix = g.suffix;
        if (g.options.size() == f.options.size()) f.options = g.options;
        break;
      }
  }
  if (!s.http_busy && wants_change(s)) {
    reconcile_listener(state);
    compute_status(s, std::string());
  } else if (!s.http_busy) {
    compute_status(s, s.http_error);
  }
  recompute_snippet(s);
  rebuild_presets(s);
  refresh_sheet_fields(fields, s);
}

// -- Actions

void start_key_test(const std::shared_ptr<SheetState>& state, int index) {
  SheetState& s = *state;
  const std::string key = s.keys[index];
  if (veloai::trim(key).empty()) {
    s.test_message = tr("Enter a key first.");
    s.test_message_is_error = true;
    return;
  }
  s.test_message = tr("Testing\xE2\x80\xA6");
  s.test_message_is_error = false;
  reap_finished_tests();
  KeyTests& t = key_tests();
  std::lock_guard hold(t.lock);
  if (!t.accepting) return;
  auto worker = std::make_shared<KeyTestWorker>();
  const KeyTester tester = t.tester ? t.tester : KeyTester(default_key_test);
  const int provider = index + 1;
  std::shared_ptr<SheetState> held = state;
  worker->thread = std::thread([worker, tester, provider, key, held, owner = current_key_tests()]() mutable {
    KeyTests& self = *owner;
    const std::string reason = tester(provider, key, &self.abort);
    {
      std::lock_guard hold(self.lock);
      if (self.accepting) {
        main_thread_queue().post([held, reason] {
          held->test_message = reason.empty() ? std::string(tr("Key valid.")) : reason;
          held->test_message_is_error = !reason.empty();
          refresh_if_open(held);
        });
      }
      // Let go before the test counts as finished: a shut-down that finds it finished owns nothing more.
      held.reset();
      worker->finished = true;
    }
    self.ended.notify_all();
  });
  t.workers.push_back(std::move(worker));
}

void on_sheet_action(const std::shared_ptr<SheetState>& state, const std::string& id, std::vector<DlgField>& fields) {
  SheetState& s = *state;
  auto set_base = [&](const std::string& text) {
    s.settings.ai_base_prompt = text;
    if (DlgField* f = find_field(fields, "set_ai_base")) f->text = utf8_to_wide(text);
  };
  auto select_preset = [&](int index) {
    s.preset_index = index;
    if (DlgField* f = find_field(fields, "set_ai_presets")) f->index = std::max(0, index);
    // The name and text fields follow the newly selected preset, not the old one's edits.
    s.preset_editable = false;
  };
  if (int k = family_index(id, "set_ai_test_"); k >= 0 && k < 3) {
    start_key_test(state, k);
  } else if (id == "set_ai_load_default") {
    set_base(veloai::pdf_system_prompt());
  } else if (id == "set_ai_clear" || id == "set_ai_preset_default") {
    set_base(std::string());
  } else if (id == "set_ai_preset_save" || id == "set_ai_preset_new") {
    veloai::PromptPreset p;
    p.id = veloai::new_uuid();
    const bool save = id == "set_ai_preset_save";
    p.name = tr(save ? "My prompt" : "New prompt");
    p.text = save ? s.settings.ai_base_prompt : std::string();
    s.profile.presets.push_back(std::move(p));
    select_preset(int(s.profile.presets.size()) - 1);
  } else if (id == "set_ai_preset_delete") {
    if (s.preset_index >= 0 && std::size_t(s.preset_index) < s.profile.presets.size()) {
      const std::string active = veloai::preset_id_for_text(s.settings.ai_base_prompt, s.profile.presets);
      if (s.profile.presets[std::size_t(s.preset_index)].id == active) set_base(std::string());
      s.profile.presets.erase(s.profile.presets.begin() + s.preset_index);
      select_preset(s.profile.presets.empty() ? -1 : 0);
    }
  } else if (id == "set_ai_preset_apply") {
    if (s.preset_index >= 0 && std::size_t(s.preset_index) < s.profile.presets.size())
      set_base(s.profile.presets[std::size_t(s.preset_index)].text);
  } else if (id == "set_mcp_copy") {
    if (copy_text_to_clipboard(s.snippet_text)) s.snippet_copied = true;
  }
}

// -- Completion

void save_sheet(const SheetState& s) {
  AppSettings now = AppSettings::load();
  bool dirty = false;
  auto take = [&dirty](auto& stored, const auto& value, const auto& opened) {
    if (value == opened) return;
    stored = value;
    dirty = true;
  };
  const AppSettings& was = s.opened_settings;
  const AppSettings& is = s.settings;
  take(now.ui_language, is.ui_language, was.ui_language);
  if (s.language_stored) {
    // Stored at once; closing writes it again, and deletes an empty one (System).
    now.ui_language = is.ui_language;
    dirty = true;
  }
  take(now.auto_check_updates, is.auto_check_updates, was.auto_check_updates);
  take(now.ai_provider, is.ai_provider, was.ai_provider);
  take(now.ai_use_system_prompt, is.ai_use_system_prompt, was.ai_use_system_prompt);
  take(now.ai_base_prompt, is.ai_base_prompt, was.ai_base_prompt);
  take(now.send_diagnostic_logs, is.send_diagnostic_logs, was.send_diagnostic_logs);
  take(now.mcp_external_control, is.mcp_external_control, was.mcp_external_control);
  take(now.mcp_client_kind, std::string(velomcp::client_kind_name(s.client)),
       std::string(velomcp::client_kind_name(s.opened_client)));
  take(now.ai_prompt_presets, veloai::presets_json(s.profile.presets), s.opened_presets);
  std::string* stored_keys[3] = {&now.ai_key_anthropic, &now.ai_key_openai, &now.ai_key_gemini};
  for (int i = 0; i < 3; ++i) take(*stored_keys[i], veloai::trim(s.keys[i]), veloai::trim(s.opened_keys[i]));
  if (dirty) now.save();
  if (is.mcp_external_control != was.mcp_external_control) velomcp::set_external_control(is.mcp_external_control);
  if (s.transport != s.opened_transport)
    settings_write_string(std::string_view(kTransportSetting), s.transport == 1 ? "http" : "stdio");
  if (s.usage_ping != s.opened_usage_ping) settings_write_bool(std::string_view(kUsagePingSetting), s.usage_ping);
}

void on_sheet_done(const std::shared_ptr<SheetState>& state, velowin::DlgButton, const velowin::DlgValues& values) {
  SheetState& s = *state;
  s.done = true;
  read_sheet_fields(values.fields, nullptr, s);
  save_sheet(s);
  if (module_state() == state) module_state().reset();
  ai_console_view().reload_settings();
}

// -- The entry

void settings_sheet_show(velowinui::WindowId, SettingsSection section) {
  std::shared_ptr<SheetState> state = make_sheet_state(section);
  velowin::DlgSpec spec = build_settings_spec(*state);
  spec.update = [state](std::vector<DlgField>& fields, bool* primary_enabled) {
    on_sheet_change(state, fields, primary_enabled);
  };
  spec.on_change = [state](const std::string& id, std::vector<DlgField>& fields) { on_sheet_action(state, id, fields); };
  module_state() = state;
  const bool shown = velowin::dialog_show_spec_async(
      spec, [state](velowin::DlgButton button, const velowin::DlgValues& values) { on_sheet_done(state, button, values); });
  if (!shown && module_state() == state) module_state().reset();
}

void show_settings_sheet(velowinui::WindowId owner, SettingsSection section) {
  if (!velowin::dialog_host_installed()) return;
  settings_sheet_show(owner, section);
}

std::shared_ptr<SheetState> current_settings_sheet() { return module_state(); }

int key_tests_running() {
  KeyTests& t = key_tests();
  std::lock_guard hold(t.lock);
  int n = 0;
  for (const auto& w : t.workers)
    if (!w->finished.load()) ++n;
  return n;
}

bool wait_listener_idle(int timeout_ms) {
  ListenerSwitch& sw = listener_switch();
  std::unique_lock hold(sw.idle_lock);
  return sw.idle.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return !sw.running; });
}

void set_key_tester_for_testing(KeyTester tester) {
  KeyTests& t = key_tests();
  std::lock_guard hold(t.lock);
  t.tester = std::move(tester);
}

void settings_sheet_shutdown() {
  // An open sheet closes as Escape closes it, so that its edits are kept.
  if (const std::shared_ptr<SheetState> open = module_state(); open && open->shown && !open->done)
    velowin::dialog_dismiss();
  KeyTests& t = key_tests();
  {
    std::lock_guard hold(t.lock);
    t.accepting = false;
  }
  t.abort = true;
  {
    // Each test gives up at once on the abort flag; 15 s (the requests' own time-out) at most.
    std::unique_lock hold(t.lock);
    t.ended.wait_for(hold, std::chrono::seconds(15), [&] {
      for (const auto& w : t.workers)
        if (!w->finished.load()) return false;
      return true;
    });
  }
  std::list<std::shared_ptr<KeyTestWorker>> workers;
  {
    std::lock_guard hold(t.lock);
    workers.swap(t.workers);
  }
  for (auto& w : workers) {
    if (!w->thread.joinable()) continue;
    if (w->finished.load())
      w->thread.join();
    else
      w->thread.detach();  // past the time-out: it can no longer post, and holds its own record
  }
  ListenerSwitch& sw = listener_switch();
  sw.accepting = false;
  if (sw.worker.joinable()) sw.worker.join();
  sw.busy = false;
  sw.waiting.clear();
}

void settings_sheet_restart() {
  std::shared_ptr<KeyTests>& tests = current_key_tests();
  {
    std::lock_guard hold(tests->lock);
    if (tests->accepting) return;
  }
  auto next = std::make_shared<KeyTests>();
  {
    std::lock_guard hold(tests->lock);
    next->tester = tests->tester;
  }
  tests = std::move(next);
  listener_switch().accepting = true;
}

}  // namespace veloui
