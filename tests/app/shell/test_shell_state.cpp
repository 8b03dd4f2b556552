// The shell's state file as closing writes it (VELO_STATE_OUT): its members, numbers and
// escaping (the dumps' one JSON escaper) for a real document whose name holds a quote, a
// backslash and a tab, and for a window without a document.
#include <gtest/gtest.h>

#include "app/shell/shell.h"
#include "common/shell.h"
#include "foundation/json.h"

namespace {

const velowin::JsonValue& at(const velowin::JsonValue& v, const char* key) {
  static const velowin::JsonValue none;
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

}  // namespace

TEST(ShellState, TheStateFileOfAWindowWithAndWithoutADocument) {
  const std::string dir = testshell::temp_dir("velo-shell-state");
  WindowState* s = current_window_state();
  install_window_document_host();
  // The window's host is the process's: the document opened here is closed again at the end.
  struct CloseAtEnd {
    ~CloseAtEnd() {
      WindowState* w = current_window_state();
      if (w->host) w->host->close_document();
      w->document_path.clear();
    }
  } close_at_end;
  s->current_tool = "tool_hand";  // a new window's tool (another test may have chosen one)
  s->page_canvas.current_page = 0;  // a new window's page (another test may have turned it)
  install_canvas_controller();
  std::string text = state_dump_json();
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  velowin::JsonValue empty;
  std::string error;
  ASSERT_TRUE(velowin::json_parse(text, &empty, &error)) << error << text;
  EXPECT_FALSE(at(empty, "has_document").boolean);
  EXPECT_NE(text.find("\"page\":1.0000,\"pages\":0.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("\"tool\":\"tool_hand\",\"tool_raw\":\"xhand\",\"zoom\":100.0000"), std::string::npos) << text;

  // A real file named with a quote, a backslash and a tab.
  const std::string name = "a\"b\\c\td.pdf";
  const std::string path = dir + "/" + name;
  ASSERT_EQ(std::system(("cp '" + std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf' " + dir +
                         "/plain.pdf").c_str()),
            0);
  ASSERT_EQ(std::rename((dir + "/plain.pdf").c_str(), path.c_str()), 0);
  ASSERT_TRUE(s->host->open_file(path, &error)) << error;
  text = state_dump_json();
  EXPECT_NE(text.find("\"doc_path\":\"" + dir + "/a\\\"b\\\\c\\td.pdf\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"has_document\":true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"pages\":3.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("\"dirty\":false"), std::string::npos) << text;
  // The keys in the order of the state file.
  const char* keys[] = {"tool",       "tool_raw",   "zoom",       "scroll_x",        "scroll_y",      "content_w",
                        "content_h",  "view_w",     "view_h",     "vbar_shown",      "vbar_max",      "vbar_value",
                        "vbar_x",     "vbar_y",     "vbar_w",     "vbar_h",          "hbar_shown",    "hbar_max",
                        "hbar_value", "has_document", "doc_name", "doc_path",        "page",          "pages",
                        "undo_depth", "undo_label", "dirty",      "annot_page",      "annot_obj",     "object_selected",
                        "text_selection", "text_caret", "text_editing", "annot_band"};
  // A reader by position finds each of them at its place; anything added comes after the last.
  velowin::JsonValue opened;
  ASSERT_TRUE(velowin::json_parse(text, &opened, &error)) << error << text;
  ASSERT_GE(opened.members.size(), std::size(keys)) << text;
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(opened.members[i].first, keys[i]) << i << " in " << text;
  for (std::size_t i = std::size(keys); i < opened.members.size(); ++i) {
    const std::string& extra = opened.members[i].first;
    EXPECT_TRUE(extra == "page_left" || extra == "page_top" || extra == "page_right" || extra == "page_bottom")
        << extra << " in " << text;
  }
  testshell::remove_dir(dir);
}
