// The AI console in the real velomark under a virtual X server: shown from palettes.ini, a click
// in its prompt editor, the request typed with real key events, Return; the mock relay receives
// the request and the document's history file keeps the question and the answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/ai/ai_env.h"
#include "services/ai/transcript.h"

namespace {

// The window work is left to a Python driver. This side writes its JSON config, runs it to the
// end, then judges three traces: the result file, the requests the mock relay recorded and the
// history file.
TEST(AiConsoleProgram, AQuestionTypedInTheWindowIsAnswered) {
  // Checked before any folder or relay exists, so a skipped run leaves nothing behind.
  for (const char* tool : {"xvfb-run", "xdotool", "import"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string root = testshell::temp_dir("ai-program");
  aitest::MockAi mock({"--script", "ok"});
  ASSERT_TRUE(mock.up());
  std::filesystem::create_directories(root + "/data/velomark");
  // Must be on disk before the program starts, as the console is to be visible from the beginning.
  // Its corner at 600, 120 lies within the 1280x800 virtual screen.
  testshell::spit(root + "/data/velomark/palettes.ini", "[ai]\nx=600\ny=120\nvisible=1\n");
  const std::string document = std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf";
  // Derived from the same path string that the program receives as its argument, so both sides
  // name the same history file.
  const std::string history = root + "/data/velomark/aichats/" + veloai::transcript_file_name(document);
  velowin::JsonValue config = velowin::JsonValue::object();
  velowin::JsonValue env = velowin::JsonValue::object();
  // Home, data and config all point below the temporary root, which keeps the user's own files out
  // of the run, and the endpoint leads to the mock relay.
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"HOME", root}, {"XDG_DATA_HOME", root + "/data"}, {"XDG_CONFIG_HOME", root + "/config"},
           {"VELO_NO_SPLASH", "1"}, {"VELO_FEEDBACK_ENDPOINT", mock.url()},
           {"VELO_PALETTES_DUMP", root + "/palettes.json"}})
    velowin::json_set_member(env, k, velowin::JsonValue(v));
  velowin::JsonValue args = velowin::JsonValue::array();
  args.items.emplace_back(document);
  velowin::json_set_member(config, "program", velowin::JsonValue(VELOMARK_PATH));
  velowin::json_set_member(config, "args", std::move(args));
  velowin::json_set_member(config, "env", std::move(env));
  velowin::json_set_member(config, "prompt", velowin::JsonValue("How do I rotate a page?"));
  velowin::json_set_member(config, "history", velowin::JsonValue(history));
  velowin::json_set_member(config, "want", velowin::JsonValue("Mock answer 1"));
  velowin::json_set_member(config, "shot", velowin::JsonValue(root + "/console.png"));
  velowin::json_set_member(config, "result", velowin::JsonValue(root + "/result.json"));
  velowin::json_set_member(config, "palettes", velowin::JsonValue(root + "/palettes.json"));
  testshell::spit(root + "/config.json", velowin::json_dump(config));
  const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1280x800x24' /usr/bin/python3 '" + std::string(VELO_SOURCE_DIR) +
                          "/tests/ai/drive_console.py' '" + root + "/config.json' > /dev/null 2>&1";
  // The exit status is not looked at; a run that leaves no readable result stops at the assertion
  // below.
  std::system(cmd.c_str());
  velowin::JsonValue result;
  ASSERT_TRUE(velowin::json_parse(testshell::slurp(root + "/result.json"), &result, nullptr)) << "no result";
  EXPECT_TRUE(velowin::json_find_member(result, "ok")->boolean) << velowin::json_dump(result);
  const std::vector<velowin::JsonValue> chats = mock.chats();
  // One Return must send exactly one request; the assertion also guards the chats[0] reads.
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(aitest::MockAi::member_text(chats[0], "path"), "/ai");
  EXPECT_EQ(aitest::MockAi::member_text(chats[0], "user"), "User request: How do I rotate a page?");
  // The history holds the bare question, without the "User request: " prefix that was sent, and is
  // compared byte for byte, so spacing and member order count.
  EXPECT_EQ(testshell::slurp(history), "[{\"role\":\"user\",\"text\":\"How do I rotate a page?\"},{\"role\":\"assistant\","
                                       "\"text\":\"Mock answer 1\"}]");
  // A failed ASSERT returns before this point, so the folder then remains for inspection even
  // without the variable.
  if (!std::getenv("VELO_AI_KEEP_SHOTS")) testshell::remove_dir(root);
}

}  // namespace
