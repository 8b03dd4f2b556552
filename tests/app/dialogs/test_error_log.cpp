// The error log: the entry's frame and stamp, line breaks, and the repeat rule.
#include <gtest/gtest.h>

#include "app/canvas/host_hooks.h"
#include "app/dialogs/error_log.h"
#include "app/dialogs/info_hooks.h"

namespace {

using namespace velowin;

// Year and month are given as written and stored with std::tm's offsets, years since 1900 and
// months from zero: at(2026, 3, 2, ...) holds tm_year 126 and tm_mon 2.
std::tm at(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

// 24 em dashes of three UTF-8 bytes each, 72 bytes in all, expected on both sides of the stamp.
std::string rule() {
  std::string r;
  for (int i = 0; i < 24; ++i) r += "\xE2\x80\x94";
  return r;
}

struct Sink {
  std::vector<std::string> entries;
  Sink() {
    // The repeat rule remembers its last message between tests, so it is cleared first; otherwise
    // that message could drop this test's first one.
    reset_error_log();
    HostHooks h;
    // The hook holds this object's address, so the destructor clears the hooks while the vector
    // still exists.
    h.append_error = [this](const std::string& e) { entries.push_back(e); };
    set_info_host_hooks(std::move(h));
  }
  ~Sink() {
    set_host_hooks({});
    reset_error_log();
  }
};

TEST(ErrorLog, EntryFrameStampAndLineBreaks) {
  EXPECT_EQ(error_log_entry("a\r\nb\nc\rd", at(2026, 3, 2, 9, 5, 3)),
            rule() + " 2026-03-02 09:05:03 " + rule() + "\ra\rb\rc\rd\r");
  // An empty message keeps both line ends: the one after the frame line and the one that closes
  // the entry.
  EXPECT_EQ(error_log_entry("", at(2026, 12, 31, 23, 59, 59)), rule() + " 2026-12-31 23:59:59 " + rule() + "\r\r");
}

TEST(ErrorLog, QuickRepeatsAreDropped) {
  Sink sink;
  const std::tm t = at(2026, 1, 1, 0, 0, 0);
  log_error_at("A", 10000, t);
  log_error_at("A", 10999, t);  // dropped, the time not renewed
  log_error_at("A", 11000, t);  // 1000 ms after the first accepted one
  log_error_at("B", 11001, t);
  log_error_at("A", 11002, t);  // a different message in between resets the comparison
  // Accepted at 10000, 11000, 11001 and 11002 ms.
  ASSERT_EQ(sink.entries.size(), 4u);
  EXPECT_NE(sink.entries[3].find("\rA\r"), std::string::npos);
}

TEST(ErrorLog, WithoutTheWindowTheRepeatRuleStillRemembers) {
  reset_error_log();
  set_host_hooks({});
  const std::tm t = at(2026, 1, 1, 0, 0, 0);
  log_error_at("early", 5000, t);  // lost: no Errors window yet
  Sink sink;
  log_error_at("other", 5100, t);
  EXPECT_EQ(sink.entries.size(), 1u);
  // Clearing the memory lets the clock step back from 5100 to 5000; the repeat 500 ms later is
  // dropped, so two entries in all.
  reset_error_log();
  log_error_at("early", 5000, t);
  log_error_at("early", 5500, t);
  EXPECT_EQ(sink.entries.size(), 2u);
  log_error("real clock");  // the real clock and time reach the same sink
  EXPECT_EQ(sink.entries.size(), 3u);
}

TEST(InfoHooks, ReadersWithoutAndWithTheWindows) {
  set_host_hooks({});
  EXPECT_FALSE(errors_window_open());
  EXPECT_FALSE(is_info_window(0));
  notify_info_theme_changed();
  EXPECT_FALSE(close_info_windows());
  int refreshed = 0;
  HostHooks h;
  h.errors_open = [] { return true; };
  h.refresh = [&] { ++refreshed; };
  set_info_host_hooks(std::move(h));
  EXPECT_TRUE(errors_window_open());
  notify_info_theme_changed();
  EXPECT_EQ(refreshed, 1);
  // The refresh hook refers to a local counter and must be gone before the test returns.
  set_host_hooks({});
}

TEST(InfoHooks, ToolRowsAndLiveMenu) {
  const std::vector<ToolShortcutRow> rows = tool_shortcut_rows();
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows.front().label, u"Annotation Select");
  EXPECT_EQ(rows.back().label, u"Text Box");
  std::vector<std::u16string> keyed;
  for (const ToolShortcutRow& r : rows)
    if (!r.key.empty()) keyed.push_back(r.label + u"=" + r.key);
  EXPECT_EQ(keyed, (std::vector<std::u16string>{u"Text=T", u"Hand=H", u"Zoom=Z"}));
  EXPECT_STREQ(kProductVersion, "26.14");
  EXPECT_STREQ(kProductBuild, "17");

  set_live_menu(0, nullptr);
  EXPECT_TRUE(live_menu_tree().empty());
  velowinui::MenuModel bar;
  auto file = bar.append_submenu("&File");
  velowinui::MenuItem open;
  open.id = 40001;
  open.text = "&Open...\tCtrl+O";
  file->append(open);
  bar.append(velowinui::MenuItem{});  // a top item without a submenu is not listed
  // The menu is read through this pointer at each snapshot: the accelerator changed below shows
  // without a second call here. So bar must stay alive until set_live_menu(0, nullptr).
  set_live_menu(1, &bar);
  std::vector<velowinui::MenuNode> snapshot = live_menu_tree();
  ASSERT_EQ(snapshot.size(), 1u);
  ASSERT_EQ(snapshot[0].children.size(), 1u);
  EXPECT_EQ(snapshot[0].children[0].accel, "Ctrl+O");
  // A rebound accelerator shows in the next snapshot.
  bar.items()[0].submenu->set_text(40001, "&Open...\tCtrl+Shift+O");
  EXPECT_EQ(live_menu_tree()[0].children[0].accel, "Ctrl+Shift+O");
  set_live_menu(0, nullptr);
}

}  // namespace
