#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/shell.h"
#include "foundation/json.h"
#include "foundation/settings.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string value_name(char kind, int writer, int i) {
  std::string name(1, kind);
  name += std::to_string(writer);
  name += '_';
  name += std::to_string(i);
  return name;
}

using testshell::mode_of;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("velo-settings-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    settings_set_config_home_for_testing(home_);
  }
  void TearDown() override {
    settings_set_config_home_for_testing({});
    fs::remove_all(home_);
  }
  fs::path file() const { return home_ / "velomark" / "settings.json"; }
  velowin::JsonValue stored_values() const {
    velowin::JsonValue root;
    EXPECT_TRUE(velowin::json_parse(read_text(file()), &root, nullptr));
    const velowin::JsonValue* v = velowin::json_find_member(root, "values");
    return v ? *v : velowin::JsonValue();
  }
  bool stored(const std::string& name) const {
    return velowin::json_find_member(stored_values(), name) != nullptr;
  }
  fs::path home_;
};

}  // namespace

TEST_F(Settings, FileLivesInTheConfigFolder) {
  EXPECT_EQ(settings_file_path(), file());
  const std::u16string path = settings_key_path();
  EXPECT_EQ(path.substr(path.size() - 22), u"velomark/settings.json");

  // Without the test override the environment decides; a relative XDG_CONFIG_HOME is ignored.
  settings_set_config_home_for_testing({});
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(settings_file_path(), fs::path("/tmp/somewhere/velomark/settings.json"));
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  EXPECT_EQ(settings_file_path().filename(), "settings.json");
  EXPECT_TRUE(settings_file_path().is_absolute());
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  settings_set_config_home_for_testing(home_);
}

TEST_F(Settings, TypedValuesRoundTrip) {
  EXPECT_EQ(settings_read_string(u"velo_pages_thumb_size", "dflt"), "dflt");  // nothing stored yet
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(settings_write_string(u"velo_pages_thumb_size", "large ünïcode \"quoted\"\n"));
  ASSERT_TRUE(settings_write_bool(u"velo_pages_sidebar_visible", false));
  ASSERT_TRUE(settings_write_number("velo_send_diagnostic_logs", -7));
  ASSERT_TRUE(settings_write_bytes("blob", std::string("\0\1\2\xff", 4)));
  EXPECT_EQ(settings_read_string(u"velo_pages_thumb_size", ""), "large ünïcode \"quoted\"\n");
  EXPECT_EQ(settings_read_string("velo_pages_thumb_size", ""), "large ünïcode \"quoted\"\n");
  EXPECT_FALSE(settings_read_bool(u"velo_pages_sidebar_visible", true));
  EXPECT_EQ(settings_read_number("velo_send_diagnostic_logs"), -7);
  EXPECT_EQ(settings_read_bytes("blob"), std::string("\0\1\2\xff", 4));

  // A value of another type reads as absent.
  EXPECT_EQ(settings_read_string("velo_send_diagnostic_logs", "dflt"), "dflt");
  EXPECT_EQ(settings_read_number("velo_pages_thumb_size"), std::nullopt);
  EXPECT_EQ(settings_read_bytes("velo_pages_thumb_size"), std::nullopt);

  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(home_ / "velomark"), 0700u);
}

// A list stored at once: every value, empty ones too, beside what was stored before, which the
// same names replace.
TEST_F(Settings, SeveralTextsInOneWrite) {
  ASSERT_TRUE(settings_write_string("kept", "before"));
  ASSERT_TRUE(settings_write_string("list1", "old"));
  const std::vector<std::pair<std::string, std::string>> values = {
      {"list0", "/home/a/ünï.pdf"}, {"list1", "/tmp/b.pdf"}, {"list2", ""}};
  ASSERT_TRUE(settings_write_strings(values));
  for (const auto& [name, value] : values) EXPECT_EQ(settings_read_string(name, "absent"), value) << name;
  EXPECT_EQ(settings_read_string("kept", ""), "before");
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(Settings, BooleanAndEmptyTextConventions) {
  ASSERT_TRUE(settings_write_string("b_false", "false"));
  ASSERT_TRUE(settings_write_string("b_zero", "0"));
  ASSERT_TRUE(settings_write_string("b_empty", ""));
  EXPECT_TRUE(settings_read_bool("b_false", false));
  EXPECT_FALSE(settings_read_bool("b_zero", true));
  EXPECT_TRUE(settings_read_bool("b_empty", true));
  EXPECT_FALSE(settings_read_bool("b_empty", false));
  EXPECT_TRUE(settings_read_bool("b_absent", true));
  // A present empty text is an empty text, not the default.
  EXPECT_EQ(settings_read_string("b_empty", "dflt"), "");
  ASSERT_TRUE(settings_write_bool("b_written", true));
  EXPECT_EQ(settings_read_string("b_written", ""), "1");
}

TEST_F(Settings, ProviderAndTrimming) {
  EXPECT_EQ(trim_ascii_space(" \t\r\nabc \n"), "abc");
  EXPECT_EQ(trim_ascii_space(" \t "), "");
  EXPECT_EQ(normalize_ai_provider(" claude "), "claude");
  EXPECT_EQ(normalize_ai_provider("Claude"), "native");
  EXPECT_EQ(normalize_ai_provider("gemini"), "gemini");
  EXPECT_EQ(normalize_ai_provider(""), "native");

  ASSERT_TRUE(settings_write_string(u"VELOAIProvider", " claude "));
  ASSERT_TRUE(settings_write_string(u"VELOMCPClientKind", "native"));
  AppSettings s = AppSettings::load();
  EXPECT_EQ(s.ai_provider, "claude");
  EXPECT_EQ(s.mcp_client_kind, "claude");
  ASSERT_TRUE(settings_write_string(u"VELOAIProvider", "Claude"));
  ASSERT_TRUE(settings_write_string(u"VELOMCPClientKind", "vscode"));
  s = AppSettings::load();
  EXPECT_EQ(s.ai_provider, "native");
  EXPECT_EQ(s.mcp_client_kind, "vscode");
}

TEST_F(Settings, DefaultsWhenNothingIsStored) {
  const AppSettings s = AppSettings::load();
  EXPECT_EQ(s.ui_language, "");
  EXPECT_TRUE(s.realtime_zoom);
  EXPECT_FALSE(s.feedback_intro_hidden);
  EXPECT_EQ(s.auto_check_updates, -1);
  EXPECT_EQ(s.ai_provider, "native");
  EXPECT_TRUE(s.ai_use_system_prompt);
  EXPECT_FALSE(s.send_diagnostic_logs);
  EXPECT_TRUE(s.mcp_external_control);
  EXPECT_EQ(s.mcp_client_kind, "claude");
  EXPECT_EQ(s.ai_key_gemini, "");
}

TEST_F(Settings, AppSettingsRoundTrip) {
  AppSettings s;
  s.ui_language = "de";
  s.realtime_zoom = false;
  s.feedback_intro_hidden = true;
  s.auto_check_updates = 0;
  s.ai_provider = "openai";
  s.ai_key_anthropic = "sk-ant-TOPSECRET-1";
  s.ai_key_openai = "sk-openai-TOPSECRET-2";
  s.ai_key_gemini = "  gem-TOPSECRET-3 ";
  s.ai_use_system_prompt = false;
  s.ai_base_prompt = "";
  s.ai_prompt_presets = "[\"a\"]";
  s.send_diagnostic_logs = false;
  s.mcp_external_control = false;
  s.mcp_client_kind = "codex";
  ASSERT_TRUE(s.save());
  const AppSettings l = AppSettings::load();
  EXPECT_EQ(l.ui_language, "de");
  EXPECT_FALSE(l.realtime_zoom);
  EXPECT_TRUE(l.feedback_intro_hidden);
  EXPECT_EQ(l.auto_check_updates, 0);
  EXPECT_EQ(l.ai_provider, "openai");
  EXPECT_EQ(l.ai_key_anthropic, "sk-ant-TOPSECRET-1");
  EXPECT_EQ(l.ai_key_openai, "sk-openai-TOPSECRET-2");
  EXPECT_EQ(l.ai_key_gemini, "  gem-TOPSECRET-3 ");  // sealed untrimmed
  EXPECT_FALSE(l.ai_use_system_prompt);
  EXPECT_TRUE(stored("VELOAIBasePrompt"));  // written even when empty
  EXPECT_EQ(l.ai_prompt_presets, "[\"a\"]");
  EXPECT_FALSE(l.send_diagnostic_logs);
  EXPECT_EQ(settings_read_number("velo_send_diagnostic_logs"), 0);
  EXPECT_FALSE(l.mcp_external_control);
  EXPECT_EQ(l.mcp_client_kind, "codex");

  // The keys are nowhere in the file in the clear.
  const std::string raw = read_text(file());
  EXPECT_EQ(raw.find("TOPSECRET"), std::string::npos);
  EXPECT_EQ(raw.find(velowin::base64_encode("sk-ant-TOPSECRET-1")), std::string::npos);
  EXPECT_EQ(mode_of(home_ / "velomark" / "seal.key"), 0600u);
  EXPECT_EQ(fs::file_size(home_ / "velomark" / "seal.key"), 32u);

  // Clearing: an empty language, -1 updates and empty presets remove their values.
  s.ui_language.clear();
  s.auto_check_updates = -1;
  s.ai_prompt_presets.clear();
  s.ai_key_gemini = " \t";
  ASSERT_TRUE(s.save());
  EXPECT_FALSE(stored("velo_ui_language"));
  EXPECT_FALSE(stored("velo_auto_check_updates"));
  EXPECT_FALSE(stored("VELOAIPromptPresets"));
  EXPECT_FALSE(stored("VELOAIKeyGemini"));
  EXPECT_EQ(AppSettings::load().ai_key_gemini, "");
  EXPECT_EQ(AppSettings::load().auto_check_updates, -1);
}

TEST_F(Settings, OlderFeedbackValueIsTheDefault) {
  ASSERT_TRUE(settings_write_bool("feedback_intro_hidden", true));
  EXPECT_TRUE(AppSettings::load().feedback_intro_hidden);
  ASSERT_TRUE(settings_write_bool("velo_feedback_intro_hidden", false));
  EXPECT_FALSE(AppSettings::load().feedback_intro_hidden);
}

TEST_F(Settings, SavingUnsetUpdatesWhenNeverStoredSucceeds) {
  AppSettings s;
  s.auto_check_updates = -1;
  EXPECT_TRUE(s.save());
  EXPECT_FALSE(stored("velo_auto_check_updates"));
  EXPECT_TRUE(settings_delete_value("never_there"));
}

TEST_F(Settings, SealedValues) {
  ASSERT_TRUE(settings_write_sealed(u"VELOAIKeyOpenAI", "sk-live-abcdef"));
  EXPECT_EQ(settings_read_sealed(u"VELOAIKeyOpenAI"), "sk-live-abcdef");
  EXPECT_EQ(read_text(file()).find("sk-live"), std::string::npos);
  EXPECT_EQ(settings_read_sealed(u"VELOAIKeyAnthropic"), "");

  // Text or damaged bytes under a sealed name read as empty.
  ASSERT_TRUE(settings_write_string("VELOAIKeyGemini", "plain"));
  EXPECT_EQ(settings_read_sealed("VELOAIKeyGemini"), "");
  const std::string sealed = *settings_read_bytes("VELOAIKeyOpenAI");
  std::string damaged = sealed;
  damaged[damaged.size() / 2] ^= 1;
  ASSERT_TRUE(settings_write_bytes("VELOAIKeyGemini", damaged));
  EXPECT_EQ(settings_read_sealed("VELOAIKeyGemini"), "");

  // Two seals of one text differ (fresh nonce); both open.
  std::string a, b, back;
  ASSERT_TRUE(seal_text("same", &a));
  ASSERT_TRUE(seal_text("same", &b));
  EXPECT_NE(a, b);
  ASSERT_TRUE(unseal_text(b, &back));
  EXPECT_EQ(back, "same");
  ASSERT_TRUE(seal_text("", &a));
  EXPECT_TRUE(a.empty());
}

TEST_F(Settings, ValueSealedUnderAnotherUsersKeyLoadsEmpty) {
  ASSERT_TRUE(settings_write_sealed("VELOAIKeyAnthropic", "sk-other-user"));
  const fs::path other = home_ / "other";
  fs::create_directories(other / "velomark");
  fs::copy_file(file(), other / "velomark" / "settings.json");
  settings_set_config_home_for_testing(other);
  EXPECT_EQ(AppSettings::load().ai_key_anthropic, "");  // no key here at all
  ASSERT_TRUE(settings_write_sealed("Unrelated", "x"));   // creates this user's own key
  EXPECT_EQ(settings_read_sealed("VELOAIKeyAnthropic"), "");
  settings_set_config_home_for_testing(home_);
  EXPECT_EQ(settings_read_sealed("VELOAIKeyAnthropic"), "sk-other-user");
}

TEST_F(Settings, DeleteReportsFailureWhileTheValueIsStillStored) {
  ASSERT_TRUE(settings_write_sealed("VELOAIKeyGemini", "sk-gem"));
  // Make the store unwritable: the lock file cannot be opened (a folder stands in its place).
  const fs::path lock = home_ / "velomark" / "settings.lock";
  fs::remove(lock);
  fs::create_directory(lock);
  EXPECT_FALSE(settings_write_sealed("VELOAIKeyGemini", "   "));
  EXPECT_FALSE(settings_delete_value("VELOAIKeyGemini"));
  EXPECT_EQ(settings_read_sealed("VELOAIKeyGemini"), "sk-gem");
  AppSettings s = AppSettings::load();
  s.ai_key_gemini.clear();
  EXPECT_FALSE(s.save());
  fs::remove(lock);
  EXPECT_TRUE(settings_write_sealed("VELOAIKeyGemini", ""));
  EXPECT_FALSE(stored("VELOAIKeyGemini"));
}

TEST_F(Settings, ReplacementKeepsModeAndLinkAndLeavesNoTemporaries) {
  ASSERT_TRUE(settings_write_string("a", "1"));
  ::chmod(file().c_str(), 0640);
  ASSERT_TRUE(settings_write_string("b", "2"));
  EXPECT_EQ(mode_of(file()), 0640u);

  // A settings file that is a link to a managed dotfile stays a link.
  const fs::path real = home_ / "dotfiles-settings.json";
  fs::rename(file(), real);
  fs::create_symlink(real, file());
  ASSERT_TRUE(settings_write_string("c", "3"));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(settings_read_string("a", ""), "1");
  EXPECT_EQ(settings_read_string("c", ""), "3");
  EXPECT_NE(read_text(real).find("\"c\""), std::string::npos);

  for (const auto& entry : fs::directory_iterator(home_ / "velomark")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "settings.json" || name == "settings.lock") << name;
  }
}

TEST_F(Settings, DamagedFileIsKeptAsideNotLost) {
  fs::create_directories(home_ / "velomark");
  write_text(file(), "{ this is not json");
  EXPECT_EQ(settings_read_string("a", "dflt"), "dflt");
  EXPECT_TRUE(AppSettings::load().realtime_zoom);
  ASSERT_TRUE(settings_write_string("a", "fresh"));
  EXPECT_EQ(settings_read_string("a", ""), "fresh");
  EXPECT_EQ(read_text(home_ / "velomark" / "settings.json.damaged"), "{ this is not json");
}

TEST_F(Settings, ChangesMadeByOthersAreSeen) {
  ASSERT_TRUE(settings_write_string("a", "1"));
  EXPECT_EQ(settings_read_string("a", ""), "1");
  // Another program rewrites the file in place, same size.
  std::string text = read_text(file());
  const std::size_t at = text.find("\"1\"");
  ASSERT_NE(at, std::string::npos);
  text[at + 1] = '2';
  write_text(file(), text);
  EXPECT_EQ(settings_read_string("a", ""), "2");
  // Or replaces it.
  fs::remove(file());
  EXPECT_EQ(settings_read_string("a", "gone"), "gone");
  write_text(file(), "{\"version\":1,\"values\":{\"a\":\"3\"},\"future\":[1]}");
  EXPECT_EQ(settings_read_string("a", ""), "3");
  // A write keeps top-level members it does not know.
  ASSERT_TRUE(settings_write_string("b", "4"));
  EXPECT_NE(read_text(file()).find("\"future\":[1]"), std::string::npos);
}

TEST_F(Settings, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerProcess = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i)
        ok = settings_write_string(value_name('p', p, i), std::to_string(i)) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // This process writes as well, from two threads.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerProcess; ++i)
        EXPECT_TRUE(settings_write_string(value_name('t', t, i), "x"));
    });
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const velowin::JsonValue values = stored_values();
  EXPECT_EQ(values.members.size(), std::size_t{5 * kPerProcess});
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < kPerProcess; ++i)
      EXPECT_EQ(settings_read_string(value_name('p', p, i), "missing"),
                std::to_string(i));
}

// The start of the window holds its writes: the file is not touched until the release, this
// process reads what it wrote meanwhile, and the release keeps what another process wrote.
TEST_F(Settings, WritesHeldDuringTheStartAreReadBackAndStoredAtTheRelease) {
  ASSERT_TRUE(settings_write_string("kept", "before"));
  ASSERT_TRUE(settings_write_string("dropped", "soon"));
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  const std::string text_before = read_text(file());

  settings_hold_writes();
  EXPECT_TRUE(settings_writes_held());
  EXPECT_TRUE(settings_write_string("tool", "tool_hand"));
  EXPECT_TRUE(settings_write_strings({{"VELORecent0", "/a.pdf"}, {"VELORecent1", ""}}));
  EXPECT_TRUE(settings_write_number("count", 7));
  EXPECT_TRUE(settings_write_bytes("blob", std::string("\0\1\2", 3)));
  EXPECT_TRUE(settings_delete_value("dropped"));
  EXPECT_TRUE(settings_write_string("tool", "tool_select"));  // the last write of a name wins
  EXPECT_EQ(settings_read_string("tool", ""), "tool_select");
  EXPECT_EQ(settings_read_string("VELORecent0", ""), "/a.pdf");
  EXPECT_EQ(settings_read_number("count"), 7);
  EXPECT_EQ(settings_read_bytes("blob"), std::string("\0\1\2", 3));
  EXPECT_EQ(settings_read_string("dropped", "gone"), "gone");
  EXPECT_EQ(settings_read_string("kept", ""), "before");
  EXPECT_EQ(AppSettings::load().ui_language, "");
  struct stat held {};
  ASSERT_EQ(::stat(file().c_str(), &held), 0);
  EXPECT_EQ(held.st_ino, before.st_ino) << "the file was replaced while writes were held";
  EXPECT_EQ(read_text(file()), text_before);

  // Another process replaces the file meanwhile (the MCP server storing a value of its own).
  velowin::JsonValue root;
  ASSERT_TRUE(velowin::json_parse(text_before, &root, nullptr));
  velowin::JsonValue* values_before = velowin::json_find_member(root, "values");
  ASSERT_NE(values_before, nullptr);
  velowin::json_set_member(*values_before, "theirs", velowin::JsonValue(std::string("1")));
  const fs::path theirs = home_ / "velomark" / "theirs.json";
  write_text(theirs, velowin::json_dump(root));
  fs::rename(theirs, file());
  EXPECT_EQ(settings_read_string("theirs", ""), "1");
  EXPECT_EQ(settings_read_string("tool", ""), "tool_select");

  EXPECT_TRUE(settings_release_writes());
  EXPECT_FALSE(settings_writes_held());
  const velowin::JsonValue values = stored_values();
  const velowin::JsonValue* tool = velowin::json_find_member(values, "tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->text, "tool_select");
  EXPECT_TRUE(stored("VELORecent0"));
  EXPECT_TRUE(stored("count"));
  EXPECT_TRUE(stored("blob"));
  EXPECT_TRUE(stored("kept"));
  EXPECT_TRUE(stored("theirs"));
  EXPECT_FALSE(stored("dropped"));
  // Writes go straight to the file again.
  EXPECT_TRUE(settings_write_string("after", "1"));
  EXPECT_TRUE(stored("after"));
}

// The start stores what it restored: a value written as it is stored leaves the file alone.
TEST_F(Settings, AValueStoredAgainAsItIsLeavesTheFileAlone) {
  ASSERT_TRUE(settings_write_string("velo_current_tool", "tool_hand"));
  struct stat first {};
  ASSERT_EQ(::stat(file().c_str(), &first), 0);
  EXPECT_TRUE(settings_write_string("velo_current_tool", "tool_hand"));
  settings_hold_writes();
  EXPECT_TRUE(settings_write_string("velo_current_tool", "tool_hand"));
  EXPECT_TRUE(settings_release_writes());
  struct stat again {};
  ASSERT_EQ(::stat(file().c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_TRUE(settings_write_string("velo_current_tool", "tool_select"));
  ASSERT_EQ(::stat(file().c_str(), &again), 0);
  EXPECT_NE(again.st_ino, first.st_ino);
}

// A process that ends before its first frame (a failed start, a quit at once) still stores
// what it held.
TEST_F(Settings, HeldWritesAreStoredWhenTheProcessEndsFirst) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    settings_hold_writes();
    settings_write_string("VELORecent0", "/opened.pdf");
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(settings_read_string("VELORecent0", ""), "/opened.pdf");
}
