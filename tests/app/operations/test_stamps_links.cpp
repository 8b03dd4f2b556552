// Stamps, the custom stamp dialog, the colour picker hook and the link dialog: tables, specs,
// readers, update rules and the flows through a scripted dialog host on a recording host.
#include "app/colorpick/pick_color.h"
#include "app/operations/page_range.h"
#include "app/operations/stamps_links.h"
#include "ops_fixture.h"

using optest::n;
using optest::w;

namespace {

// Builds an annotation list with exactly `count` stamps on `on_page`, plus a note on that page and
// one stamp on the next. A counter that ignored either the class or the page would therefore come
// out too high, even when `count` is 0. The leading note also lets each later entry start with a
// comma.
std::string stamps_json(int on_page, int count) {
  std::string json = "[{\"cls\":\"note\",\"pageIndex\":" + std::to_string(on_page) + "}";
  for (int i = 0; i < count; ++i)
    json += ",{\"cls\":\"stamp\",\"pageIndex\":" + std::to_string(on_page) + ",\"objNum\":" + std::to_string(10 + i) + "}";
  return json + ",{\"cls\":\"stamp\",\"pageIndex\":" + std::to_string(on_page + 1) + "}]";
}

// A picker hook answering with a colour, or cancelling (0).
struct Picker {
  // Zero stands for cancelling, so this picker cannot answer with fully transparent black.
  std::uint32_t answer = 0;
  std::vector<std::string> titles;
  // The hook captures `this`, so the object must stay where it was built for as long as the hook
  // is set. A copy would not be the one the hook reports to.
  Picker() {
    veloui::set_color_picker_hook([this](velowinui::WindowId, const std::string& title, std::uint32_t, std::uint32_t* out) {
      titles.push_back(title);
      // Cancelling returns before `*out` is written, and the title has already been recorded, so a
      // test can tell a cancelled picker from one that never opened.
      if (!answer) return false;
      *out = answer;
      return true;
    });
  }
  // The hook outlives any one test unless cleared: left in place it would point at a destroyed
  // object, and a later check that no picker is available would fail.
  ~Picker() { veloui::set_color_picker_hook(nullptr); }
};

// Sets only geometry and object number; tests that need an action, border or destination set those
// on the returned row.
veloui::DocumentHost::LinkRow link_row(double x, double y, double lw, double lh, std::int64_t object) {
  veloui::DocumentHost::LinkRow r;
  r.x = x;
  r.y = y;
  r.width = lw;
  r.height = lh;
  r.object = object;
  return r;
}

}  // namespace

TEST(Stamps, TheTableAndPlacement) {
  const auto& table = veloui::stamp_table();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_STREQ(table[0].command, "x_add_stamp_approved");
  EXPECT_STREQ(table[1].name, "/Draft");
  EXPECT_STREQ(table[2].text, "CONFIDENTIAL");
  EXPECT_TRUE(table[3].custom);
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  struct Case {
    const char* annotations;
    int at;
  };
  // Text that does not parse, a value that is not an array and an empty array all count as no
  // stamps instead of failing.
  const Case cases[] = {{"not json", 72}, {"{}", 72}, {"[]", 72}};
  for (const Case& c : cases) {
    host.annotations = c.annotations;
    EXPECT_EQ(veloui::page_stamp_count(0), 0);
  }
  // Each stamp already on the page moves the next one 24 along both axes, starting at 72 and
  // wrapping after eight: 3 gives 72 + 3 * 24 = 144, 7 gives 240, 8 is back at 72 and 9 gives 96.
  for (const auto& [count, at] : {std::pair{0, 72}, {3, 144}, {7, 240}, {8, 72}, {9, 96}}) {
    host.annotations = stamps_json(2, count);
    // Cleared on each turn so that the check below sees only the read made by this one count.
    host.annotation_pages_read.clear();
    EXPECT_EQ(veloui::page_stamp_count(2), count);
    // Counted on their page alone, not over the whole document's list.
    EXPECT_EQ(host.whole_annotation_reads, 0);
    EXPECT_EQ(host.annotation_pages_read, (std::vector<int>{2}));
    bool ok = false;
    // A non-empty start value shows that success really hands over an empty message.
    std::string message = "stale";
    veloui::run_stamp_verb_async(velowinui::kNoWindow, "x_add_stamp_draft", 2, [&](bool o, const std::string& m) {
      ok = o;
      message = m;
    });
    // Checked straight after the call: for a table stamp the callback has already run by the time
    // the function returns.
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "");
    EXPECT_EQ(host.last(), "stamp 2 " + std::to_string(at) + "," + std::to_string(at) + " /Draft DRAFT 66/89/153");
  }
  int calls = 0;
  // An unknown command still answers its callback, with failure and no message; only the refused
  // edit below carries text for the user.
  veloui::run_stamp_verb_async(velowinui::kNoWindow, "x_add_stamp_unknown", 0, [&](bool o, const std::string& m) {
    EXPECT_FALSE(o);
    EXPECT_EQ(m, "");
    ++calls;
  });
  host.refuse_edits = true;
  veloui::run_stamp_verb_async(velowinui::kNoWindow, "x_add_stamp_approved", 0, [&](bool o, const std::string& m) {
    EXPECT_FALSE(o);
    EXPECT_EQ(m, "The stamp could not be added to this page.");
    ++calls;
  });
  // The custom stamp without a dialog host adds nothing.
  host.refuse_edits = false;
  // Remembers the log length so that the end of the test can show the custom verb never reached
  // the host.
  const std::size_t logged = host.log.size();
  veloui::run_stamp_verb_async(velowinui::kNoWindow, "x_add_stamp_custom", 0, [&](bool o, const std::string& m) {
    EXPECT_FALSE(o);
    EXPECT_EQ(m, "");
    ++calls;
  });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(host.log.size(), logged);
}

// The custom stamp: its text trimmed, its colour read back from the well as whole bytes, its
// place fixed before the dialog opened.
TEST(Stamps, TheCustomStampDialog) {
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  optest::ScriptedDialogs dialogs;
  // One stamp on the page fixes the place at 72 + 24 = 96, which the log line below expects.
  // Recounting after the list grows to five would give 192.
  host.annotations = stamps_json(0, 1);
  int calls = 0;
  bool ok = false;
  veloui::run_stamp_verb_async(velowinui::kNoWindow, "x_add_stamp_custom", 0, [&](bool o, const std::string&) {
    ok = o;
    ++calls;
  });
  // An assertion that stops the test, because the lines below read the top dialog and need one to
  // exist.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const velowin::DlgSpec& spec = dialogs.top().spec;
  EXPECT_EQ(n(spec.title), "Custom Stamp");
  EXPECT_EQ(n(spec.ok_label), "OK");
  ASSERT_EQ(spec.fields.size(), 2u);
  EXPECT_EQ(spec.fields[0].id, "text");
  EXPECT_EQ(spec.fields[0].kind, velowin::kDlgText);
  EXPECT_EQ(n(spec.fields[0].placeholder), "e.g. REVIEWED");
  EXPECT_EQ(spec.fields[1].id, "color");
  EXPECT_EQ(spec.fields[1].kind, velowin::kDlgColorWell);
  EXPECT_EQ(spec.fields[1].argb, 0xFFC71717u);
  host.annotations = stamps_json(0, 5);  // stamps added meanwhile do not move this one
  dialogs.set_text("text", " \tREVIEWED \r\n");
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ok);
  // The two spaces surround an empty stamp name, since a custom stamp has only its text. The
  // colour is the untouched well: 0xC7 is 199 and 0x17 is 23.
  EXPECT_EQ(host.last(), "stamp 0 96,96  REVIEWED 199/23/23");

  veloui::run_stamp_verb_async(velowinui::kNoWindow, "x_add_stamp_custom", 0, [&](bool o, const std::string& m) {
    ok = o;
    EXPECT_EQ(m, "");
    ++calls;
  });
  // Blank text trims to nothing, so confirming adds no stamp and ends like a cancel: `ok` turns
  // false and the message is empty.
  dialogs.set_text("text", "   ");
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(ok);
  // From here the reader is called directly, with a text field and no colour well.
  velowin::DlgValues values;
  velowin::DlgField text;
  text.id = "text";
  text.text = u"x";
  values.fields = {text};
  veloui::StampCustom out;
  out.label = "kept";
  ASSERT_TRUE(veloui::stamp_custom_from_values(values, &out));
  EXPECT_EQ(out.label, "x");
  EXPECT_DOUBLE_EQ(out.red, 0);  // no well: opaque black
  // Vertical tab and form feed count as blanks too. The refusal leaves the caller's label as it
  // was.
  values.fields[0].text = u"\v\f";
  out.label = "kept";
  EXPECT_FALSE(veloui::stamp_custom_from_values(values, &out));
  EXPECT_EQ(out.label, "kept");
}

// Without a hook a colour cannot be picked; with one the well takes the chosen colour, and a
// cancelled picker leaves it.
TEST(ColorPicker, TheHookAndTheWells) {
  // A recognisable value, to show that a failed pick does not touch the caller's colour.
  std::uint32_t colour = 0x12345678;
  EXPECT_FALSE(veloui::color_picker_available());
  EXPECT_FALSE(veloui::pick_color(velowinui::kNoWindow, "t", 0xFF000000, &colour));
  EXPECT_EQ(colour, 0x12345678u);
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  optest::ScriptedDialogs dialogs;
  // Built only after the checks above, which need the hook to be unset.
  Picker picker;
  EXPECT_TRUE(veloui::color_picker_available());
  veloui::stamp_custom_dialog_async(velowinui::kNoWindow, nullptr);
  // `answer` is still 0, so this press opens the picker and cancels it; the well keeps its
  // default.
  dialogs.press("color");
  EXPECT_EQ(dialogs.field("color")->argb, 0xFFC71717u);
  picker.answer = 0xFF00FF00;
  dialogs.press("color");
  // Pressing a field that is not a well must not open the picker, which is why only two titles are
  // recorded below.
  dialogs.press("text");
  EXPECT_EQ(dialogs.field("color")->argb, 0xFF00FF00u);
  EXPECT_EQ(picker.titles, (std::vector<std::string>{"Stamp Color", "Stamp Color"}));
  dialogs.answer(velowin::DlgButton::close);
  veloui::link_create_on_page_async(velowinui::kNoWindow, 0, 1, 1, 5, 5, nullptr);
  dialogs.press("link_color");
  EXPECT_EQ(dialogs.field("link_color")->argb, 0xFF00FF00u);
  EXPECT_EQ(picker.titles.back(), "Link Color");
  dialogs.answer(velowin::DlgButton::close);
}

TEST(Links, HitTestClampAndExplanation) {
  const std::vector<veloui::DocumentHost::LinkRow> rows = {link_row(0, 0, 100, 100, 1), link_row(10, 10, 20, 20, 2),
                                                           link_row(10, 10, 20, 20, 3), link_row(50, 50, 0, 10, 4)};
  // The result is an index into the rows, not an object number. Three rows contain this point: the
  // smaller ones win over the large one, and of the two equal ones the first is taken.
  EXPECT_EQ(veloui::link_at_point(rows, 15, 15), 1);
  EXPECT_EQ(veloui::link_at_point(rows, 30, 30), 1);  // bounds included
  // The last row has no width, so it is never hit, although the point lies on its left edge; the
  // large row answers instead.
  EXPECT_EQ(veloui::link_at_point(rows, 50, 55), 0);
  EXPECT_EQ(veloui::link_at_point(rows, 101, 5), -1);
  EXPECT_EQ(veloui::link_at_point({}, 1, 1), -1);
  // Pages run from 1 to the count, and a count of 0 still gives 1.
  for (const auto& [page, count, want] : {std::tuple{0, 9, 1}, {-3, 9, 1}, {5, 9, 5}, {12, 9, 9}, {4, 1, 1}, {4, 0, 1}})
    EXPECT_EQ(veloui::clamp_link_page(page, count), want) << page << " of " << count;
  veloui::LinkInfo info;
  veloui::LinkParams p;
  for (const char* action : {"goto", "web", "none", "unchanged"}) {
    p.action = action;
    const std::string text = veloui::link_explanation(p, info);
    EXPECT_EQ(text.empty(), std::string(action) == "unchanged") << action;
  }
  // `p.action` is still "unchanged" from the last turn of the loop, the one case that gave no text
  // without a foreign action.
  info.foreign_action = "a JavaScript action";
  EXPECT_EQ(veloui::link_explanation(p, info),
            "This link carries an action this app does not author: a JavaScript action Confirming keeps it exactly as "
            "the file states it.");
}

// An edited link whose action the editor does not author keeps it; its view position and zoom
// travel only with "fitView".
TEST(Links, EditingALinkOfAnotherAction) {
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  optest::ScriptedDialogs dialogs;
  // Both rows contain the point 30,30 used below; the smaller inner one must be chosen, so the
  // edit is logged with object 8.
  veloui::DocumentHost::LinkRow outer = link_row(0, 0, 300, 300, 7);
  veloui::DocumentHost::LinkRow inner = link_row(20, 20, 40, 30, 8);
  inner.action_kind = "other";
  inner.summary = "a Launch action";
  inner.border = "invisible";
  inner.has_colour = true;
  inner.red = 1;
  inner.green = 0.5;
  // Out of range on purpose: the well shows red 1 as FF, green 0.5 as 80 and blue clamped to 00.
  inner.blue = -2;
  inner.magnification = "fitView";
  inner.has_position = true;
  inner.dest_x = 11;
  inner.dest_y = 22;
  inner.has_zoom = true;
  inner.zoom = 2;
  inner.page = 3;
  host.links = {outer, inner};
  bool ok = false;
  veloui::link_edit_at_point_async(velowinui::kNoWindow, 1, 30, 30, [&](bool o) { ok = o; });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(n(dialogs.top().spec.title), "Link Properties");
  EXPECT_EQ(n(dialogs.top().spec.ok_label), "Set Link");
  // The fourth choice, keeping the link's own action, is offered and preselected here; a new link
  // gets only three.
  EXPECT_EQ(dialogs.field("link_action")->options.size(), 4u);
  EXPECT_EQ(dialogs.field("link_action")->index, 3);
  EXPECT_EQ(dialogs.field("link_type")->index, 1);
  EXPECT_EQ(dialogs.field("link_color")->argb, 0xFFFF8000u);
  // An invisible border has neither colour nor width, so both fields are disabled though the
  // colour is still shown.
  EXPECT_FALSE(dialogs.field("link_color")->enabled);
  EXPECT_FALSE(dialogs.field("link_width")->enabled);
  EXPECT_TRUE(dialogs.field("link_page")->hidden);
  EXPECT_TRUE(dialogs.field("link_uri")->hidden);
  EXPECT_NE(n(dialogs.field("link_explanation")->label).find("a Launch action"), std::string::npos);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_TRUE(ok);
  EXPECT_EQ(host.last(), "edit_link 1 8");
  EXPECT_EQ(host.last_link.action, "unchanged");
  EXPECT_EQ(host.last_link.border, "invisible");

  // The same link set to go to a page in "fitView" keeps its position and zoom.
  veloui::link_edit_at_point_async(velowinui::kNoWindow, 1, 30, 30, [&](bool o) { ok = o; });
  dialogs.set_index("link_action", 0);
  EXPECT_FALSE(dialogs.field("link_page")->hidden);
  EXPECT_EQ(n(dialogs.field("link_page")->text), "3");
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(host.last_link.action, "goto");
  EXPECT_EQ(host.last_link.page, 3);
  EXPECT_TRUE(host.last_link.has_position);
  EXPECT_DOUBLE_EQ(host.last_link.x, 11);
  EXPECT_TRUE(host.last_link.has_zoom);
  EXPECT_DOUBLE_EQ(host.last_link.zoom, 2);
  veloui::link_edit_at_point_async(velowinui::kNoWindow, 1, 30, 30, [&](bool o) { ok = o; });
  dialogs.set_index("link_action", 0);
  // Choice 2 is "fitWidth". Leaving "fitView" drops the position and zoom that the previous edit
  // kept.
  dialogs.set_index("link_magnification", 2);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(host.last_link.magnification, "fitWidth");
  EXPECT_FALSE(host.last_link.has_position);
  EXPECT_FALSE(host.last_link.has_zoom);
  // No link under the point: no dialog.
  int calls = 0;
  veloui::link_edit_at_point_async(velowinui::kNoWindow, 1, 400, 400, [&](bool o) {
    EXPECT_FALSE(o);
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  // Answered dialogs leave the list, so empty means that this call opened none.
  EXPECT_TRUE(dialogs.shown.empty());
}

// A new link proposes its own page; the web address must hold more than blanks; a page beyond
// the document disables the button.
TEST(Links, CreatingALink) {
  optest::RecordingHost host;
  host.pages = 9;
  optest::HostScope scope(&host);
  optest::ScriptedDialogs dialogs;
  int calls = 0;
  bool ok = false;
  // A rectangle with no width is refused before any dialog opens, and the callback is told at
  // once.
  veloui::link_create_on_page_async(velowinui::kNoWindow, 4, 1, 2, 0, 5, [&](bool o) {
    ok = o;
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(dialogs.shown.empty());
  veloui::link_create_on_page_async(velowinui::kNoWindow, 4, 10, 20, 30, 40, [&](bool o) {
    ok = o;
    ++calls;
  });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // The host counts pages from 0 and the field from 1, so page 4 is proposed as 5.
  EXPECT_EQ(n(dialogs.field("link_page")->text), "5");
  EXPECT_EQ(n(dialogs.field("link_page")->suffix), "of 9");
  EXPECT_EQ(dialogs.field("link_action")->options.size(), 3u);
  EXPECT_EQ(dialogs.field("link_magnification")->index, 2);
  dialogs.set_text("link_page", "10");
  EXPECT_FALSE(dialogs.top().primary_enabled);
  dialogs.set_text("link_page", "9");
  EXPECT_TRUE(dialogs.top().primary_enabled);
  dialogs.set_index("link_action", 1);
  EXPECT_TRUE(dialogs.field("link_page")->hidden);
  EXPECT_FALSE(dialogs.field("link_uri")->hidden);
  // With the page field hidden, the button now depends on the address alone, and blanks do not
  // count as one.
  dialogs.set_text("link_uri", " \t ");
  EXPECT_FALSE(dialogs.top().primary_enabled);
  dialogs.set_text("link_uri", "https://example.org/");
  EXPECT_TRUE(dialogs.top().primary_enabled);
  dialogs.set_index("link_type", 1);
  EXPECT_FALSE(dialogs.field("link_style")->enabled);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(host.last(), "add_link 4 10,20 30x40");
  EXPECT_EQ(host.last_link.action, "web");
  EXPECT_EQ(host.last_link.uri, "https://example.org/");
  EXPECT_EQ(host.last_link.border, "invisible");
  EXPECT_EQ(host.last_link.page, 1);  // the defaults for another action
  host.refuse_edits = true;
  veloui::link_create_on_page_async(velowinui::kNoWindow, 0, 1, 1, 5, 5, [&](bool o) {
    ok = o;
    ++calls;
  });
  // The defaults are valid without typing, so the dialog can be confirmed at once. `ok` was true
  // from the link before, so false shows that the host's refusal reached the callback.
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 3);
}
