// The two consoles' views driven with no window: layout, status line, sending rules,
// attachments, presets, input, the script console's answers, history, and shutdown giving up a
// request in flight.
#include <gtest/gtest.h>

#include <chrono>

#include "ai_env.h"
#include "foundation/image_codec.h"
#include "foundation/main_thread_queue.h"
#include "services/ai/console_view.h"
#include "services/ai/script_view.h"

namespace {

using namespace veloui;
using veloai::ChatRole;

#ifdef AI_FIXTURES
std::string view_fixture(const char* name) { return std::string(AI_FIXTURES) + "/" + name; }
#endif

class AiViews : public aitest::AiEnv {
 protected:
  template <typename View>
  void wait_idle(View& view, double seconds = 60) {  // the minute only turns a hang into a failure
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (view.busy && std::chrono::steady_clock::now() < until)
      if (main_thread_queue().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    main_thread_queue().drain();
  }
  // Until the mock has logged `n` chat requests (it logs each before it stalls on it); false
  // after a limit that only turns a hang into a failure.
  static bool wait_chats(const aitest::MockAi& mock, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mock.chats().size() < n)
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  void use_provider(const char* id, bool with_key) {
    veloai::AiProfile p = veloai::load_profile();
    veloai::parse_provider_id(id, &p.provider);
    p.key_anthropic = p.key_openai = p.key_gemini = with_key ? "sk-ant-test-123" : "";
    if (with_key) {
      p.key_openai = "sk-openai-456";
      p.key_gemini = "gm-789";
    }
    ASSERT_TRUE(veloai::save_profile(p));
  }
  static void type(AIConsoleView& view, const std::string& text) {
    view.input.begin_edit(text);
    view.input.select_all = false;
  }
  static std::string last(const std::vector<veloai::ChatEntry>& e) { return e.empty() ? "" : e.back().text; }
};

TEST_F(AiViews, LayoutStatusLineAndSettingsReload) {
  AIConsoleView view;
  ASSERT_EQ(view.entries.size(), 1u);
  EXPECT_EQ(view.editor_height(), 16);
  view.input.text = "1\n2\n3\n4\n5\n6\n7\n8";
  EXPECT_EQ(view.editor_height(), 96);
  view.input.text.clear();
  EXPECT_EQ(view.transcript_view_height(), 320 - (16 + 16 + 35 + 1));
  view.show_status_line();
  view.show_status_line();
  ASSERT_EQ(view.entries.size(), 2u);
  EXPECT_EQ(view.entries[1].text, "AI: auto \u00B7 native (server)");
  int repaints = 0;
  view.changed = [&] { ++repaints; };
  view.reload_settings();
  EXPECT_EQ(view.entries.size(), 2u);
  EXPECT_EQ(repaints, 1);
  use_provider("claude", false);
  view.reload_settings();
  ASSERT_EQ(view.entries.size(), 3u);
  EXPECT_EQ(view.entries[2].text, "AI: Claude (own key) \u2014 no key yet (add it in Settings \u25B8 AI)");
  EXPECT_TRUE(view.no_key);
  use_provider("claude", true);
  view.reload_settings();
  EXPECT_EQ(last(view.entries), "AI: claude-opus-5 \u00B7 own key");
}

TEST_F(AiViews, SendingRules) {
  AIConsoleView view;
  type(view, "/PROMPT");
  ASSERT_TRUE(view.send());
  EXPECT_FALSE(view.busy);
  EXPECT_EQ(view.entries[1].text, "/PROMPT");
  EXPECT_EQ(view.entries[2].text.rfind("\u2301 prompt debug \u2014 native \u00B7 auto \u00B7 one-shot PDF advisor\n\u2301 SYSTEM PROMPT (", 0), 0u);
  EXPECT_EQ(view.entries[2].role, ChatRole::Info);
  EXPECT_TRUE(view.input.text.empty());
  type(view, "   ");
  EXPECT_FALSE(view.send());
  use_provider("claude", false);
  view.attachments.push_back({"image/jpeg", "AAAA", "a.jpg"});
  type(view, "/prompt please");
  ASSERT_TRUE(view.send());
  EXPECT_EQ(view.entries[view.entries.size() - 2].text, "/prompt please");
  EXPECT_EQ(last(view.entries), "No API key for Claude (own key) \u2014 add it in Settings \u25B8 AI.");
  EXPECT_EQ(view.attachments.size(), 1u);
  EXPECT_FALSE(view.busy);
}

TEST_F(AiViews, AnImageOnlyRequestAndItsReport) {
  aitest::MockAi mock({"--script", "ok"});
  ASSERT_TRUE(mock.up());
  set_env("VELO_FEEDBACK_ENDPOINT", mock.url());
  settings_write_string("VELOAIDebugPrompt", "0");
  AIConsoleView view;
  view.attachments.push_back({"image/jpeg", "AAAA", "a.jpg"});
  bool busy_seen = false;
  view.busy_changed = [&](bool b) { busy_seen = busy_seen || b; };
  type(view, "");
  ASSERT_TRUE(view.send());
  EXPECT_TRUE(view.attachments.empty());
  EXPECT_EQ(last(view.entries), "\U0001F4CE1 (image attached)");
  EXPECT_EQ(view.report.prompt, "Describe the attached image and how it relates to my PDF.");
  // Return while busy is handled and sends nothing.
  view.input.editing = true;
  view.input.text = "more";
  EXPECT_TRUE(view.on_key_down(kVkReturn, false, false));
  EXPECT_EQ(view.input.text, "more");
  wait_idle(view);
  EXPECT_TRUE(busy_seen);
  EXPECT_EQ(last(view.entries), "Mock answer 1");
  EXPECT_EQ(aitest::MockAi::member_text(mock.chats().at(0), "user"),
            "User request: Describe the attached image and how it relates to my PDF.");
  EXPECT_EQ(view.report.request_id, "req-mock-1");
  EXPECT_GT(view.report.generated_at_ms, 0);
  std::vector<veloai::GenerationReport> reported;
  view.on_report = [&](const veloai::GenerationReport& r) { reported.push_back(r); };
  // A press on the link released elsewhere does nothing; on it, it reports.
  view.on_mouse_down(5, 10, 1);
  view.on_mouse_up(300, 200);
  EXPECT_TRUE(reported.empty());
  view.on_mouse_down(5, 10, 1);
  view.on_mouse_up(6, 12);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].result, "Mock answer 1");
}

TEST_F(AiViews, ShutdownGivesUpARequestInFlightAndAppliesNothing) {
  aitest::MockAi mock({"--script", "stall=120"});
  ASSERT_TRUE(mock.up());
  set_env("VELO_FEEDBACK_ENDPOINT", mock.url());
  for (int round = 0; round < 2; ++round) {
    auto view = std::make_unique<AIConsoleView>();
    type(*view, "Hello");
    ASSERT_TRUE(view->send());
    ASSERT_TRUE(wait_chats(mock, std::size_t(round) + 1));  // in flight: the mock holds it unanswered
    const std::size_t entries = view->entries.size();
    if (round == 0) view->shutdown();
    else view.reset();  // the destructor does the same
    // The mock holds each request for two minutes: returning while it still does means the request
    // was given up, not waited out.
    EXPECT_EQ(mock.stalls_over(), 0u);
    main_thread_queue().drain();
    if (view) {
      EXPECT_EQ(view->entries.size(), entries);
      EXPECT_FALSE(view->busy);
    }
  }
  AIScriptConsoleView script;
  script.input.begin_edit("a script");
  ASSERT_TRUE(script.send());
  ASSERT_TRUE(wait_chats(mock, 3));
  script.shutdown();
  EXPECT_EQ(mock.stalls_over(), 0u);
  main_thread_queue().drain();
  EXPECT_EQ(script.entries.back().role, ChatRole::User);
}

TEST_F(AiViews, AttachmentsAndTheirErrors) {
#ifndef AI_FIXTURES
  GTEST_SKIP() << "Pillow is not installed";
#else
  AIConsoleView view;
  for (int i = 0; i < 5; ++i) view.attach_file(view_fixture("small.png"));
  EXPECT_EQ(view.attachments.size(), 4u);
  EXPECT_EQ(last(view.entries), "Four images are already attached \u2014 remove one before adding another.");
  EXPECT_EQ(view.strip_top(), 35 + view.transcript_view_height() + 1);
  EXPECT_EQ(view.input_row_top(), view.strip_top() + 52);
  EXPECT_EQ(view.tooltip_at(15, view.strip_top() + 30), "small.png \u2014 click \u2715 to remove");
  // A press on the remove box removes at once.
  view.on_mouse_down(10 + 46 + 34, view.strip_top() + 8, 1);
  EXPECT_EQ(view.attachments.size(), 3u);
  view.attachments.clear();
  struct Case {
    const char* file;
    std::string error;
  } cases[] = {{"DOC.PDF", "DOC.PDF was not attached: this console attaches raster images only (PNG, JPEG, GIF, BMP, TIFF, "
                           "WebP or HEIC). A page of a PDF, EPS or AI file is not rasterised here \u2014 export it as an "
                           "image and attach that."},
               {"notes.txt", "notes.txt was not attached: it is not an image this build can decode (PNG, JPEG, GIF, BMP, "
                             "TIFF, WebP or HEIC)."},
               {"empty.png", "empty.png could not be read."},
               {"missing.png", "missing.png could not be read."}};
  for (const Case& c : cases) {
    EXPECT_FALSE(view.attach_file(view_fixture(c.file)));
    EXPECT_EQ(last(view.entries), c.error);
  }
  ASSERT_TRUE(view.attach_file(view_fixture("long.jpg")));
  std::string jpeg;
  ASSERT_TRUE(velowin::base64_decode(view.attachments[0].data, jpeg));
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  bool alpha = false;
  ASSERT_TRUE(wic_decode_bgra(jpeg, w, h, px, alpha));
  EXPECT_EQ(image_format_extension(jpeg), "jpg");
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(view.attachments[0].media_type, "image/jpeg");
  // The clipboard: empty, then a picture named after the count.
  view.clipboard_image = [](std::string*) { return false; };
  view.input.editing = true;
  EXPECT_TRUE(view.on_key_down(kVkV, false, true));
  EXPECT_EQ(last(view.entries), "The clipboard holds no image to attach.");
  view.attach_file(view_fixture("small.png"));
  const std::string png = testshell::slurp(view_fixture("small.png"));
  view.clipboard_image = [png](std::string* out) {
    *out = png;
    return true;
  };
  ASSERT_TRUE(view.paste_image());
  EXPECT_EQ(view.attachments.back().name, "pasted-3.jpg");
  // Not editing: Ctrl+V is not the console's.
  view.input.editing = false;
  EXPECT_FALSE(view.on_key_down(kVkV, false, true));
#endif
}

TEST_F(AiViews, PromptMenuAndPresets) {
  AIConsoleView view;
  std::vector<AiMenuItem> items = prompt_menu_items(view);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "Default (built-in)");
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ(items[1].command, 0);
  EXPECT_EQ(items[2].command, 2);
  view.profile.presets = {{"p1", "Terse", "Be terse.", false}, {"p2", "", "Be kind.", false}};
  veloai::save_profile(view.profile);
  view.run_prompt_command(101);
  EXPECT_EQ(veloai::load_profile().base_prompt, "Be kind.");
  items = prompt_menu_items(view);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[2].command, 91);
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[4].label, "Untitled");
  EXPECT_TRUE(items[4].checked);
  EXPECT_FALSE(items[0].checked);
  view.busy = true;
  items = prompt_menu_items(view);
  EXPECT_FALSE(items[3].enabled);
  EXPECT_FALSE(items[0].enabled);
  EXPECT_TRUE(items.back().enabled);
  view.busy = false;
  view.run_prompt_command(1);
  EXPECT_EQ(veloai::load_profile().base_prompt, "");
  int manage = 0;
  view.on_manage_prompts = [&] { ++manage; };
  view.run_prompt_command(2);
  view.run_prompt_command(150);
  EXPECT_EQ(manage, 1);
}

TEST_F(AiViews, KeysPointerAndTooltips) {
  AIConsoleView view;
  int repaints = 0;
  view.changed = [&] { ++repaints; };
  for (int i = 0; i < 40; ++i) view.entries.push_back({ChatRole::Assistant, "line"});
  view.append_entry(ChatRole::Assistant, "end");
  repaints = 0;
  EXPECT_TRUE(view.on_key_down(kVkPageDown, false, false));
  EXPECT_EQ(repaints, 0);  // already at the end
  EXPECT_TRUE(view.on_key_down(kVkHome, false, false));
  EXPECT_EQ(view.scroll.offset, 0);
  EXPECT_EQ(repaints, 1);
  EXPECT_FALSE(view.on_key_down(kVkReturn, false, false));  // not editing
  type(view, "draft");
  EXPECT_TRUE(view.on_key_down(kVkReturn, true, false));
  EXPECT_EQ(view.input.text, "draft\n");
  EXPECT_TRUE(view.on_char(U'\u00E9'));
  EXPECT_EQ(view.input.text, "draft\n\u00E9");
  EXPECT_TRUE(view.on_key_down(kVkEscape, false, false));
  EXPECT_FALSE(view.input.editing);
  EXPECT_TRUE(view.input.text.empty());
  // Stop outside the busy state: nothing.
  view.on_mouse_down(view.stop_button_x() + 2, 35 + view.transcript_view_height() + 6, 1);
  view.on_mouse_up(view.stop_button_x() + 2, 35 + view.transcript_view_height() + 6);
  EXPECT_FALSE(view.stop_requested);
  EXPECT_TRUE(view.progress_text.empty());
  // A press on the editor starts editing with select-all off.
  const double editor_y = view.input_row_top() + 10;
  view.on_mouse_down(200, editor_y, 1);
  EXPECT_TRUE(view.input.editing);
  EXPECT_FALSE(view.input.select_all);
  EXPECT_EQ(view.tooltip_at(5, 10).rfind("Report inappropriate AI-generated content", 0), 0u);
  EXPECT_EQ(view.tooltip_at(view.width - 20, editor_y), "Send");
  EXPECT_EQ(view.tooltip_at(40, editor_y), "Paste an image (Ctrl+V)");
  EXPECT_EQ(view.tooltip_at(60, editor_y), "Choose the AI base (system) prompt");
  EXPECT_EQ(view.tooltip_at(200, 100), "");
  use_provider("gemini", false);
  view.reload_settings();
  EXPECT_EQ(view.tooltip_at(view.width - 20, editor_y), "Add your Gemini (own key) API key in Settings \u25B8 AI to send");
  // Pressing Stop while busy shows "stopping…" at once.
  view.busy = true;
  const double stop_y = 35 + view.transcript_view_height() + 6;
  view.on_mouse_down(view.stop_button_x() + 2, stop_y, 1);
  view.on_mouse_up(view.stop_button_x() + 2, stop_y);
  EXPECT_TRUE(view.stop_requested);
  EXPECT_EQ(view.progress_text, "stopping\u2026");
  EXPECT_EQ(view.progress_label().rfind("stopping\u2026\u2026 ", 0), 0u);
  view.busy = false;
  view.stop_requested = false;
}

TEST_F(AiViews, HistoryFollowsTheDocument) {
  AIConsoleView view;
  view.set_document_key("/docs/a.pdf");
  view.append_entry(ChatRole::User, "q1");
  view.append_entry(ChatRole::Info, "not stored");
  view.append_entry(ChatRole::Error, "e1");
  view.show_status_line();
  view.set_document_key("");
  EXPECT_EQ(view.entries.size(), 2u);  // the opening line and the status line again
  view.append_entry(ChatRole::User, "unsaved document");
  view.set_document_key("/docs/a.pdf");
  ASSERT_EQ(view.entries.size(), 4u);
  EXPECT_EQ(view.entries[1].text, view.status_text());
  EXPECT_EQ(view.entries[2].text, "q1");
  EXPECT_EQ(view.entries[3].text, "e1");
  testshell::spit(ai_chats_folder() + "/" + veloai::transcript_file_name("/docs/b.pdf"), "{not json");
  view.set_document_key("/docs/b.pdf");
  EXPECT_EQ(view.entries.size(), 2u);
}

TEST_F(AiViews, ScriptConsoleAnswersNamesAndLayout) {
  AIScriptConsoleView view;
  const double one = view.transcript_view_height();
  view.input.begin_edit("a\nb");
  EXPECT_EQ(view.transcript_view_height(), one - 16);
  view.input.text = std::string(19999, 'x');
  EXPECT_TRUE(view.on_key_down(kVkReturn, true, false));
  EXPECT_EQ(view.input.text.size(), 20000u);
  EXPECT_TRUE(view.on_key_down(kVkReturn, true, false));
  EXPECT_EQ(view.input.text.size(), 20000u);
  view.input.text = "  ";
  EXPECT_FALSE(view.send());
  const std::string source = "#target illustrator\\nvar doc = app.activeDocument;";
  struct Case {
    std::string answer;
    std::string name;  // the stored script's name; "-" when none is stored
    std::string last;
  } cases[] = {
      {"{\"name\":\"Grid Maker\",\"source\":\"" + source + "\",\"message\":\"Makes a grid.\"}", "Grid Maker", ""},
      {"{\"name\":\"a/b\",\"source\":\"" + source + "\",\"message\":\"\"}", "AI Script", ""},
      {"{\"name\":\"" + std::string(64, 'n') + "\",\"source\":\"" + source + "\"}", std::string(64, 'n'), ""},
      {"{\"name\":\"" + std::string(65, 'n') + "\",\"source\":\"" + source + "\"}", "AI Script", ""},
      {"{\"name\":\"S\",\"source\":\"<SVG></SVG>\",\"message\":\"m\"}", "-",
       "The model answered with SVG/XML markup instead of a script. This console writes Illustrator-compatible "
       "ExtendScript (.jsx) \u2014 nothing was saved. Try again, describing the script you want."},
      {"{\"name\":\"S\",\"source\":\"alert(1)\"}", "-",
       "The reply is not a runnable script (no ExtendScript code in it) \u2014 nothing was saved."},
      {"{\"name\":\"S\",\"source\":\"", "-",
       "Incomplete reply: the model hit its output limit and the JSON is truncated. Ask for a smaller script."},
      {"  Just prose.  ", "-", "Just prose."},
  };
  for (const Case& c : cases) {
    view.script_name = "-";
    view.script_source = "kept";
    view.handle_answer(c.answer);
    if (c.name == "-") {
      EXPECT_EQ(view.script_source.empty(), c.last.rfind("The ", 0) == 0) << c.answer;
    } else {
      EXPECT_EQ(view.script_name, c.name) << c.answer;
      EXPECT_EQ(view.script_source, "#target illustrator\nvar doc = app.activeDocument;");
      EXPECT_EQ(view.entries[view.entries.size() - 2].text,
                c.name + ".jsx \u2014 " + std::to_string(view.script_source.size()) + " characters");
    }
    if (!c.last.empty()) {
      EXPECT_EQ(view.entries.back().text, c.last) << c.answer;
    }
  }
  view.handle_answer("{\"message\":\"Only words.\"}");
  EXPECT_EQ(view.script_source, "kept");  // an answer with only a message keeps the last script
  EXPECT_EQ(view.entries.back().text, "Only words.");
  std::string copied;
  view.copy_text = [&](const std::string& t) {
    copied = t;
    return true;
  };
  view.script_source = "var x;";
  view.on_mouse_down(view.width - 12, view.transcript_view_height() + 5, 1);
  EXPECT_EQ(copied, "var x;");
  EXPECT_EQ(view.entries.back().text, "Copied the script source to the clipboard.");
  use_provider("openai", false);
  view.input.begin_edit("write one");
  view.input.select_all = false;
  ASSERT_TRUE(view.send());
  EXPECT_EQ(view.entries[view.entries.size() - 2].text, "write one");
  EXPECT_EQ(view.entries.back().text, "No API key for OpenAI (own key) \u2014 add it in Settings \u25B8 AI.");
  EXPECT_TRUE(view.no_key);
}

}  // namespace
