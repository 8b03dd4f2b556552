// The settings sheet over a stand-in dialog host (the real host's rules: fields as the controls
// hold them at each change, the completion with the final fields however it closes): what it
// reads, shows and writes, the keys that closing must keep, the language, the presets, the key
// tests on their workers and the MCP listener switched on its worker, on a busy and a free port.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/surfaces/settings_sheet.h"
#include "common/loopback_port.h"
#include "common/scoped_env.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"
#include "services/mcp/http_server.h"
#include "services/mcp/startup.h"

namespace {

namespace fs = std::filesystem;
using velowin::DlgField;
using veloui::SettingsSection;

std::string sheet_u8(const std::u16string& s) { return velo::utf16_to_utf8(s); }

struct SheetHome {
  fs::path dir;
  testenv::ScopedEnv assets{"VELO_ASSETS_DIR", std::string(VELO_SOURCE_DIR) + "/assets"};
  SheetHome() {
    dir = fs::temp_directory_path() / ("velo-sheet-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    settings_set_config_home_for_testing(dir);
  }
  ~SheetHome() {
    settings_set_config_home_for_testing({});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string file() const {
    std::ifstream in(settings_file_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The dialog host's side: one open sheet, its fields as the controls would hold them.
struct FakeHost {
  velowin::DlgSpec spec;
  velowin::DlgDone done;
  std::vector<DlgField> fields;
  bool open = false;
  FakeHost() {
    velowin::set_dialog_show_hook([this](const velowin::DlgSpec& s, velowin::DlgDone d) {
      spec = s;
      done = std::move(d);
      fields = spec.fields;
      open = true;
      change();
      return true;
    });
    velowin::set_dialog_refresh_dismiss_hooks([this] { change(); }, [this] { close(); });
  }
  ~FakeHost() {
    velowin::set_dialog_show_hook(nullptr);
    velowin::set_dialog_refresh_dismiss_hooks(nullptr, nullptr);
  }
  DlgField& f(const std::string& id) {
    for (DlgField& field : fields)
      if (field.id == id) return field;
    ADD_FAILURE() << "no field " << id;
    static DlgField none;
    return none;
  }
  void change() {
    if (!open) return;
    bool enabled = false;
    spec.update(fields, &enabled);
  }
  void action(const std::string& id) {
    spec.on_change(id, fields);
    change();
  }
  void close() {
    if (!open) return;
    open = false;
    velowin::DlgValues values;
    values.fields = fields;
    done(velowin::DlgButton::close, values);
  }
  void check(const std::string& id, bool on) {
    f(id).checked = on;
    change();
  }
  void choose(const std::string& radio_stem, int index, int count) {
    for (int i = 0; i < count; ++i) f(radio_stem + std::to_string(i)).checked = i == index;
    change();
  }
};

// A key tester for one test: the module's own request again when the test ends.
struct ScopedKeyTester {
  explicit ScopedKeyTester(veloui::KeyTester tester) { veloui::set_key_tester_for_testing(std::move(tester)); }
  ~ScopedKeyTester() { veloui::set_key_tester_for_testing(nullptr); }
};

// Opened by the test (at the latest when it ends); a tester waits on `opened`.
struct Latch {
  std::promise<void> promise;
  std::shared_future<void> opened = promise.get_future().share();
  bool is_open = false;
  void open() {
    if (!is_open) promise.set_value();
    is_open = true;
  }
  ~Latch() { open(); }
};

// A test that shuts the module down leaves it taking work again, for the tests after it.
struct RestartAfterShutdown {
  ~RestartAfterShutdown() { veloui::settings_sheet_restart(); }
};

void drain_until(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    veloui::main_thread_queue().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  veloui::main_thread_queue().drain();
}

TEST(SettingsSheet, OpeningReadsTheStoreAndWritesNothing) {
  SheetHome home;
  settings_write_sealed(std::string_view("VELOAIKeyAnthropic"), "sk-ant-one");
  settings_write_string(std::string_view("velo_ui_language"), "pt-BR");
  settings_write_string(std::string_view("VELOMCPTransportKind"), "HTTP");  // upper case reads as STDIO
  settings_write_string(std::string_view("VELOMCPClientKind"), "vscode");
  settings_write_string(std::string_view("LUMOMCPHTTPPort"), "9123xyz");
  const std::string before = home.file();
  auto s = veloui::make_sheet_state(SettingsSection::AI);
  EXPECT_EQ(s->keys[0], "sk-ant-one");
  EXPECT_EQ(s->transport, 0);
  EXPECT_EQ(s->client, 2);
  EXPECT_EQ(s->port, 9123);
  EXPECT_EQ(s->preset_index, -1);
  EXPECT_NE(s->tools_text.find("The server exposes "), std::string::npos);
  const velowin::DlgSpec spec = veloui::build_settings_spec(*s);
  EXPECT_EQ(sheet_u8(spec.title), "Settings");
  EXPECT_EQ(sheet_u8(spec.ok_label), "Close");
  EXPECT_TRUE(spec.cancel_label.empty());
  auto field = [&](const std::string& id) -> const DlgField& {
    for (const DlgField& f : spec.fields)
      if (f.id == id) return f;
    static DlgField none;
    ADD_FAILURE() << id;
    return none;
  };
  EXPECT_EQ(field("set_g_language").index, 7);  // "Português (Brasil)"
  EXPECT_EQ(sheet_u8(field("set_g_language").options[7]), "Portugu\u00EAs (Brasil)");
  EXPECT_TRUE(field("set_g_language").hidden);
  EXPECT_FALSE(field("set_ai_key_0").hidden);
  EXPECT_EQ(field("set_ai_key_0").kind, velowin::kDlgPassword);
  EXPECT_EQ(sheet_u8(field("set_ai_key_0").label), "Claude API key (sk-ant-\u2026)");
  EXPECT_EQ(sheet_u8(field("set_ai_key_0").text), "sk-ant-one");  // for the host, never shown
  EXPECT_TRUE(field("set_ai_test_0").same_row);
  EXPECT_FALSE(field("set_ai_provider_0").same_row);
  EXPECT_TRUE(field("set_ai_provider_1").same_row);
  EXPECT_TRUE(field("set_mcp_http_on").hidden);  // MCP section and STDIO
  EXPECT_FALSE(field("set_section").hidden);
  EXPECT_FALSE(field("set_dbg_send_logs").enabled);
  EXPECT_FALSE(field("set_dbg_reveal_log").enabled);
  EXPECT_EQ(sheet_u8(field("set_dbg_usage_ping").label), "Send an anonymous usage ping at start");
  EXPECT_FALSE(field("set_ai_presets").enabled);  // no presets
  EXPECT_EQ(home.file(), before);
}

TEST(SettingsSheet, EveryWayOfClosingKeepsTheKeysAndWritesOnlyEdits) {
  SheetHome home;
  FakeHost host;
  RestartAfterShutdown restart;
  settings_write_sealed(std::string_view("VELOAIKeyAnthropic"), "sk-ant-one");
  settings_write_sealed(std::string_view("VELOAIKeyOpenAI"), "sk-two");
  settings_write_sealed(std::string_view("VELOAIKeyGemini"), "AIza-three");
  const std::string before = home.file();
  veloui::show_settings_sheet(1, SettingsSection::General);
  ASSERT_TRUE(host.open);
  ASSERT_TRUE(veloui::current_settings_sheet());
  host.f("set_section").index = 1;
  host.change();  // an untouched password field still holds the stored key
  host.close();
  EXPECT_EQ(home.file(), before);
  EXPECT_FALSE(veloui::current_settings_sheet());

  veloui::show_settings_sheet(1, SettingsSection::AI);
  host.f("set_ai_key_1").text = u"  sk-new \t";
  host.f("set_ai_key_2").text = u"";  // emptied by the user
  host.change();
  veloui::settings_sheet_shutdown();  // quitting with the sheet open closes it as Escape does
  EXPECT_FALSE(host.open);
  EXPECT_EQ(settings_read_sealed(std::string_view("VELOAIKeyAnthropic")), "sk-ant-one");
  EXPECT_EQ(settings_read_sealed(std::string_view("VELOAIKeyOpenAI")), "sk-new");
  EXPECT_FALSE(settings_read_bytes(std::string_view("VELOAIKeyGemini")).has_value());
  // No key in the clear in the store.
  for (const char* secret : {"sk-ant-one", "sk-new", "AIza-three"}) EXPECT_EQ(home.file().find(secret), std::string::npos);
}

TEST(SettingsSheet, TheLanguageAppliesAtOnceAndSystemIsDeletedAtClosing) {
  SheetHome home;
  FakeHost host;
  veloui::show_settings_sheet(1, SettingsSection::General);
  host.f("set_g_language").index = 2;  // Deutsch
  host.change();
  EXPECT_EQ(settings_read_string(std::string_view("velo_ui_language"), "?"), "de");
  EXPECT_EQ(veloui::active_ui_language(), "de");
  host.f("set_g_language").index = 0;  // System
  host.change();
  EXPECT_EQ(settings_read_string(std::string_view("velo_ui_language"), "?"), "");
  host.close();
  EXPECT_EQ(settings_read_string(std::string_view("velo_ui_language"), "absent"), "absent");
  veloui::set_ui_language("en");
}

TEST(SettingsSheet, PresetsAndTheBasePrompt) {
  SheetHome home;
  FakeHost host;
  veloui::show_settings_sheet(1, SettingsSection::AI);
  host.action("set_ai_preset_save");  // an empty base prompt saves an empty preset
  auto s = veloui::current_settings_sheet();
  ASSERT_EQ(s->profile.presets.size(), 1u);
  EXPECT_EQ(s->profile.presets[0].name, "My prompt");
  EXPECT_EQ(s->profile.presets[0].text, "");
  EXPECT_TRUE(host.f("set_ai_presets").enabled);
  host.f("set_ai_preset_text").text = u"Be brief.";  // a user preset edited in place
  host.change();
  EXPECT_EQ(s->profile.presets[0].text, "Be brief.");
  host.action("set_ai_preset_apply");
  EXPECT_EQ(sheet_u8(host.f("set_ai_base").text), "Be brief.");
  EXPECT_NE(sheet_u8(host.f("set_ai_presets").options[0]).find("\u00B7 Active"), std::string::npos);
  EXPECT_EQ(sheet_u8(host.f("set_ai_base_chars").label), "9 chars");
  host.action("set_ai_preset_new");
  ASSERT_EQ(s->profile.presets.size(), 2u);
  EXPECT_EQ(s->preset_index, 1);
  host.action("set_ai_preset_delete");  // not the active one: the base prompt stays
  EXPECT_EQ(s->settings.ai_base_prompt, "Be brief.");
  EXPECT_EQ(s->preset_index, 0);
  host.action("set_ai_preset_delete");  // the active one: the base prompt goes with it
  EXPECT_EQ(s->settings.ai_base_prompt, "");
  EXPECT_EQ(s->preset_index, -1);
  EXPECT_FALSE(host.f("set_ai_presets").enabled);
  host.action("set_ai_load_default");
  EXPECT_FALSE(host.f("set_ai_base").text.empty());
  host.f("set_ai_use_system").checked = false;
  host.change();
  EXPECT_NE(sheet_u8(host.f("set_ai_system_note").label).find("EXACTLY"), std::string::npos);
  host.close();
  EXPECT_FALSE(settings_read_string(std::string_view("VELOAIBasePrompt"), "").empty());
  EXPECT_EQ(settings_read_string(std::string_view("VELOAIUseSystemPrompt"), ""), "0");
}

TEST(SettingsSheet, KeyTestsRunOnOwnedWorkersAndTheLastToFinishWins) {
  SheetHome home;
  FakeHost host;
  // Each provider's test answers only when the test lets it: the second first, then the first.
  Latch first, second;
  ScopedKeyTester tester([a = first.opened, b = second.opened](int provider, const std::string& key, const std::atomic<bool>*) {
    (provider == 1 ? a : b).wait();
    return key == "good" ? std::string() : "Invalid or unauthorized key (HTTP 401).";
  });
  veloui::show_settings_sheet(1, SettingsSection::AI);
  host.f("set_ai_key_0").text = u"   ";
  host.change();
  host.action("set_ai_test_0");
  EXPECT_EQ(sheet_u8(host.f("set_ai_test_msg").label), "Enter a key first.");
  EXPECT_TRUE(host.f("set_ai_test_msg").alert);
  EXPECT_EQ(veloui::key_tests_running(), 0);
  host.f("set_ai_key_0").text = u"good";
  host.f("set_ai_key_1").text = u"bad";
  host.change();
  host.action("set_ai_test_0");  // finishes last
  EXPECT_EQ(sheet_u8(host.f("set_ai_test_msg").label), "Testing\u2026");
  host.action("set_ai_test_1");
  EXPECT_EQ(veloui::key_tests_running(), 2);
  second.open();
  drain_until([&] { return sheet_u8(host.f("set_ai_test_msg").label) != "Testing\u2026"; });
  EXPECT_EQ(sheet_u8(host.f("set_ai_test_msg").label), "Invalid or unauthorized key (HTTP 401).");
  EXPECT_EQ(veloui::key_tests_running(), 1);
  first.open();
  drain_until([] { return veloui::key_tests_running() == 0; });
  EXPECT_EQ(sheet_u8(host.f("set_ai_test_msg").label), "Key valid.");
  EXPECT_FALSE(host.f("set_ai_test_msg").alert);
  host.close();
  // The test stores nothing: the keys were typed, and are stored when the sheet closes.
  EXPECT_EQ(settings_read_sealed(std::string_view("VELOAIKeyAnthropic")), "good");
}

TEST(SettingsSheet, ShutdownGivesUpARunningKeyTestAndDropsItsResult) {
  SheetHome home;
  FakeHost host;
  RestartAfterShutdown restart;
  ScopedKeyTester tester([](int, const std::string&, const std::atomic<bool>* abort) {
    for (int i = 0; i < 2000 && !abort->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::string();
  });
  veloui::show_settings_sheet(1, SettingsSection::AI);
  host.f("set_ai_key_2").text = u"AIza-slow";
  host.change();
  host.action("set_ai_test_2");
  auto s = veloui::current_settings_sheet();
  const auto start = std::chrono::steady_clock::now();
  veloui::settings_sheet_shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(veloui::key_tests_running(), 0);
  veloui::main_thread_queue().drain();
  EXPECT_EQ(s->test_message, "Testing\u2026");  // the late result was dropped
}

TEST(SettingsSheet, ARestartAfterShutdownTakesKeyTestsAndListenerChangesAgain) {
  SheetHome home;
  FakeHost host;
  ScopedKeyTester tester([](int, const std::string&, const std::atomic<bool>*) { return std::string(); });
  veloui::settings_sheet_shutdown();
  veloui::settings_sheet_restart();
  veloui::show_settings_sheet(1, SettingsSection::AI);
  host.f("set_ai_key_0").text = u"good";
  host.change();
  host.action("set_ai_test_0");
  drain_until([] { return veloui::key_tests_running() == 0; });
  EXPECT_EQ(sheet_u8(host.f("set_ai_test_msg").label), "Key valid.");
  host.close();

  settings_write_string(std::string_view("VELOMCPTransportKind"), "http");
  veloui::show_settings_sheet(1, SettingsSection::MCP);
  auto s = veloui::current_settings_sheet();
  const int port = testnet::free_loopback_port();
  host.f("set_mcp_port").text = velo::utf8_decode_to_utf16(std::to_string(port));
  host.check("set_mcp_http_on", true);
  drain_until([&] { return !s->http_busy; });
  EXPECT_EQ(velomcp::http_server().port(), port);
  host.check("set_mcp_http_on", false);
  drain_until([&] { return !s->http_busy; });
  EXPECT_FALSE(velomcp::http_server().running());
  host.close();
}

TEST(SettingsSheet, TheListenerOnABusyPortAFreePortAndOff) {
  SheetHome home;
  FakeHost host;
  testnet::LoopbackListener busy;
  settings_write_string(std::string_view("VELOMCPTransportKind"), "http");
  veloui::show_settings_sheet(1, SettingsSection::MCP);
  auto s = veloui::current_settings_sheet();
  EXPECT_FALSE(host.f("set_mcp_http_on").hidden);
  EXPECT_EQ(sheet_u8(host.f("set_mcp_status").label).rfind("Stopped.", 0), 0u);

  host.f("set_mcp_port").text = velo::utf8_decode_to_utf16(std::to_string(busy.port));
  host.check("set_mcp_http_on", true);
  EXPECT_EQ(sheet_u8(host.f("set_mcp_status").label), "Starting\u2026");
  drain_until([&] { return !s->http_busy; });
  EXPECT_FALSE(s->http_on);
  EXPECT_FALSE(host.f("set_mcp_http_on").checked);  // the switch turned itself off
  EXPECT_FALSE(sheet_u8(host.f("set_mcp_status").label).empty());
  EXPECT_EQ(sheet_u8(host.f("set_mcp_status").label).find("Listening"), std::string::npos);
  EXPECT_FALSE(velomcp::http_enabled_setting());
  host.change();  // the next change leaves it off: no second start
  EXPECT_FALSE(s->http_busy);

  const int port = testnet::free_loopback_port();
  host.f("set_mcp_port").text = velo::utf8_decode_to_utf16(std::to_string(port) + "abc");
  host.check("set_mcp_http_on", true);
  drain_until([&] { return !s->http_busy; });
  EXPECT_EQ(sheet_u8(host.f("set_mcp_status").label), "Listening on http://127.0.0.1:" + std::to_string(port) + "/mcp");
  EXPECT_TRUE(velomcp::http_enabled_setting());
  EXPECT_EQ(velomcp::http_port_setting(), port);
  EXPECT_NE(sheet_u8(host.f("set_mcp_snippet").text).find(velomcp::http_server().token()), std::string::npos);

  const int second = testnet::free_loopback_port();  // a new port while it runs restarts it there
  host.f("set_mcp_port").text = velo::utf8_decode_to_utf16(std::to_string(second));
  host.change();
  drain_until([&] { return !s->http_busy; });
  EXPECT_EQ(velomcp::http_server().port(), second);

  host.choose("set_mcp_transport_", 0, 2);  // STDIO hides the switch and keeps the listener
  EXPECT_TRUE(host.f("set_mcp_http_on").hidden);
  EXPECT_TRUE(velomcp::http_server().running());
  host.choose("set_mcp_transport_", 1, 2);
  host.check("set_mcp_http_on", false);
  EXPECT_EQ(sheet_u8(host.f("set_mcp_status").label), "Stopping\u2026");
  drain_until([&] { return !s->http_busy; });
  EXPECT_EQ(sheet_u8(host.f("set_mcp_status").label).rfind("Stopped.", 0), 0u);
  EXPECT_FALSE(velomcp::http_enabled_setting());
  host.close();
  EXPECT_EQ(settings_read_string(std::string_view("VELOMCPTransportKind"), ""), "http");
}

TEST(SettingsSheet, FamiliesCopyAndTheUpdateChoice) {
  EXPECT_EQ(veloui::family_index("set_ai_key_2", "set_ai_key_"), 2);
  EXPECT_EQ(veloui::family_index("set_ai_key_12", "set_ai_key_"), 12);
  EXPECT_EQ(veloui::family_index("set_ai_key_", "set_ai_key_"), -1);
  EXPECT_EQ(veloui::family_index("set_ai_key_1x", "set_ai_key_"), -1);
  EXPECT_EQ(veloui::family_index("set_ai_test_1", "set_ai_key_"), -1);
  SheetHome home;
  FakeHost host;
  veloui::show_settings_sheet(1, SettingsSection::MCP);
  EXPECT_EQ(sheet_u8(host.f("set_mcp_copy").label), "Copy");
  host.action("set_mcp_copy");
  EXPECT_EQ(sheet_u8(host.f("set_mcp_copy").label), "Copied");
  host.choose("set_mcp_client_", 1, 3);  // a new snippet: "Copy" again
  EXPECT_EQ(sheet_u8(host.f("set_mcp_copy").label), "Copy");
  // An unset update choice shows checked and stays unset while the box is left alone.
  EXPECT_TRUE(host.f("set_g_auto_updates").checked);
  host.close();
  EXPECT_EQ(settings_read_string(std::string_view("velo_auto_check_updates"), "unset"), "unset");
  EXPECT_EQ(settings_read_string(std::string_view("VELOMCPClientKind"), ""), "claude");
}

}  // namespace
