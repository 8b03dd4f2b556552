// The settings sheet: the program's one preferences dialog, a declarative dialog with four
// sections (General, AI, MCP Server, Debug) chosen by a segmented control. The sheet keeps its
// edits in its own state and writes them when it closes, however it closes; three things take
// effect at once: a new interface language, the MCP listener's switch and port, and copying the
// client snippet.
//
// Secrets: the AI keys travel in password fields that the dialog host never shows or dumps; an
// untouched field keeps the stored key, so a key is written at closing only when its field was
// edited (a field the user emptied removes it), and never otherwise.
//
// Work off the user-interface thread: the listener is started and stopped on a worker (a stop
// waits for a tool call in progress), one change at a time, its outcome applied through the
// main-thread queue; each key test is a worker the module owns, given up and joined at shut-down.
//
// Qt-free. Everything here runs on the user-interface thread unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "foundation/settings.h"
#include "services/ai/profile.h"

namespace veloui {

enum class SettingsSection : std::int32_t { General = 0, AI = 1, MCP = 2, Debug = 3 };

struct SheetState {
  AppSettings settings;
  SettingsSection section = SettingsSection::General;
  std::vector<std::string> provider_labels;
  int provider = 0;
  std::string keys[3];  // Anthropic, OpenAI, Gemini, as the fields hold them
  std::string test_message;
  bool test_message_is_error = false;
  std::vector<std::string> preset_labels;
  int preset_index = -1;
  bool preset_editable = false;
  std::string preset_name, preset_text;
  bool http_on = false;
  int port = 8722;
  int transport = 0;  // 0 STDIO, 1 HTTP
  int client = 0;     // 0 Codex, 1 Claude, 2 VS Code
  std::string status_text;
  std::string hint_text;
  std::string snippet_text;
  std::string tools_text;
  bool snippet_copied = false;
  veloai::AiProfile profile;
  bool http_running = false;
  int running_port = 0;
  int snippet_client = -1, snippet_transport = -1, snippet_port = -1;
  bool usage_ping = false;  // VELOPulseOptIn

  // -- What the sheet opened with, so that closing writes only what the user changed.
  AppSettings opened_settings;
  std::string opened_keys[3];
  std::string opened_presets;
  int opened_client = 0, opened_transport = 0;
  bool opened_usage_ping = false;
  // -- The listener switch in flight: the worker is starting (or stopping) it for this sheet.
  bool http_busy = false;
  bool http_busy_starting = false;
  std::string http_error;  // the last start's message; empty after a success or a stop
  bool http_forced_off = false;  // the next read keeps the switch off (its box is unchecked then)
  bool language_stored = false;  // the language was stored during this opening
  bool shown = false;      // the host laid the dialog out
  bool done = false;       // the completion ran
};

// -- The shell's entry and the three callbacks

// Nothing without a dialog host; otherwise settings_sheet_show.
void show_settings_sheet(velowinui::WindowId owner, SettingsSection section);
void settings_sheet_show(velowinui::WindowId owner, SettingsSection section);

// Opening steps 1 to 6: the state as the sheet shows it first (reads the settings, writes nothing).
std::shared_ptr<SheetState> make_sheet_state(SettingsSection section);
velowin::DlgSpec build_settings_spec(const SheetState& state);
void on_sheet_change(const std::shared_ptr<SheetState>& state, std::vector<velowin::DlgField>& fields,
                     bool* primary_enabled);
void on_sheet_action(const std::shared_ptr<SheetState>& state, const std::string& id,
                     std::vector<velowin::DlgField>& fields);
void on_sheet_done(const std::shared_ptr<SheetState>& state, velowin::DlgButton button, const velowin::DlgValues& values);
void read_sheet_fields(const std::vector<velowin::DlgField>& fields, bool* primary_enabled, SheetState& state);
void refresh_sheet_fields(std::vector<velowin::DlgField>& fields, const SheetState& state);
// Writes what the user changed (the interface language, the update check, the AI engine, keys,
// prompt and presets, the external-control switch, the snippet's client and transport, the
// diagnostics and usage-ping switches); nothing when nothing changed.
void save_sheet(const SheetState& state);

// The sheet the module holds (the last opened and not yet closed), or null.
std::shared_ptr<SheetState> current_settings_sheet();
// Closes an open sheet as Escape does (its edits are saved), then gives up the key tests and
// waits for them and for the listener's worker. At shut-down, before the dialogs are abandoned.
void settings_sheet_shutdown();
// After a shut-down, takes key tests and listener changes again as at start (for a process that
// goes on, such as a test's); nothing otherwise. A key test given up by the shut-down stays given up.
void settings_sheet_restart();

// -- Pieces the callbacks use

void rebuild_presets(SheetState& state);
void recompute_snippet(SheetState& state);
// The status line: the error when there is one, "Starting…"/"Stopping…" while the worker runs,
// else "Listening on <url>" or the "Stopped." sentence.
void compute_status(SheetState& state, const std::string& error);
std::string tools_sentence();
// "Enter a key first." (error) or "Testing…" and a worker for provider index + 1.
void start_key_test(const std::shared_ptr<SheetState>& state, int index);
// Starts or stops the listener when the switch or the port differ from what runs, unless a
// change is already in flight (its outcome looks again).
void reconcile_listener(const std::shared_ptr<SheetState>& state);

// The digits an index is read from: "set_ai_key_" + "2" gives 2; -1 unless everything after
// the stem is decimal digits.
int family_index(const std::string& id, const char* stem);

// UTF-8 <-> UTF-16 of the dialog's texts; empty stays empty.
std::u16string utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::u16string& text);

// -- The workers (process-wide)

// Key tests in flight.
int key_tests_running();
// Waits (at most `timeout_ms`) for the listener's worker to finish its change; true when idle.
bool wait_listener_idle(int timeout_ms);
// The request and the sentence of a key test, swappable for tests: given the provider (1 to 3)
// and the key, the empty text for an accepted key or the reason. Runs on the worker.
using KeyTester = std::function<std::string(int provider, const std::string& key, const std::atomic<bool>* abort)>;
void set_key_tester_for_testing(KeyTester tester);

}  // namespace veloui
