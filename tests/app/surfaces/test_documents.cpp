// The menu bar snapshot, the shortcut reference and its filter, the Help and Credits documents,
// and the window layer's menu tree (the walker), read from the shell's real menu bar where the
// Parts speak of it and from small models where an edge case needs one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/dialogs/info_hooks.h"
#include "app/frame/glyphs.h"
#include "app/frame/menu_model.h"
#include "app/shell/menus.h"
#include "app/shell/settings.h"
#include "app/surfaces/info_documents.h"
#include "app/surfaces/menu_snapshot.h"
#include "app/surfaces/shortcuts.h"
#include "foundation/utf.h"
#include "foundation/translations.h"

namespace {

using namespace velowin;
using velowinui::MenuItem;
using velowinui::MenuModel;

// Sets just the id and the text; the other fields keep their defaults. A tab inside the text parts
// the label from the key text, so one string such as "Deep\tCtrl+D" describes both.
MenuItem command(std::uint32_t id, const std::string& text) {
  MenuItem item;
  item.id = id;
  item.text = text;
  return item;
}

// A provider that recognises no id, so the snapshot falls back to the menu's own text for every
// item. The out parameters stay untouched, which the false result allows.
bool never_known(std::uint32_t, std::u16string*, std::u16string*) { return false; }

// Lets UTF-16 results be compared with narrow literals, and makes a failing expectation print
// readable text.
std::string u8(const std::u16string& s) { return velo::utf16_to_utf8(s); }

// The live menu bar of the program, as the shell builds it (render-compare tools off).
struct LiveMenu {
  // The flag has to be set before the build, because the builder adds the rendering test items
  // according to it. The bar is then published with set_live_menu, which is where
  // shortcuts_document and help_document find it.
  LiveMenu() {
    set_render_compare_tools(false);
    bar = build_menu_bar();
    set_live_menu(1, bar);
  }
  // Withdraws the published bar so that a later test does not read this one. The bar itself is not
  // deleted here.
  ~LiveMenu() { set_live_menu(0, nullptr); }
  MenuModel* bar = nullptr;
};

// Marks are read left to right: in "&&&Both" the first two become a literal "&" and the third is
// an access mark that vanishes, leaving "&Both". Text from the tab on is dropped before trimming.
// A parenthesised access letter goes as a whole, at the end or at the front, but "A(&&B)" keeps
// its brackets because the doubled mark is a literal there.
TEST(MenuSnapshot, LabelsAreCleanedAndTrimmed) {
  const struct {
    const char16_t* text;
    const char16_t* label;
  } cases[] = {
      {u"&File", u"File"},          {u"&Window", u"Window"},          {u"Save && Quit", u"Save & Quit"},
      {u"Trailing&", u"Trailing"},  {u"  Padded  \tCtrl+P", u"Padded"}, {u" \t ", u""},
      {u"&&&Both", u"&Both"},       {u"Datei(&F)", u"Datei"},         {u"\u30D5\u30A1\u30A4\u30EB (&F)", u"\u30D5\u30A1\u30A4\u30EB"},
      {u"A(&&B)", u"A(&B)"},        {u"(&F) Lead", u"Lead"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(clean_menu_label(c.text)), u8(c.label)) << u8(c.text);
}

TEST(MenuSnapshot, UnknownCommandsReadTheirMenuTextAndKnownOnesTheProvider) {
  MenuModel bar;
  bar.append(command(1, "&Bare"));  // no drop-down: not in the snapshot
  auto file = bar.append_submenu("&File");
  // The space on each side of the key text must be trimmed as well, giving "Ctrl+O".
  file->append(command(40001, "&Open\t Ctrl+O "));
  // A tab with nothing behind it must give empty keys, not a stray tab in the label.
  file->append(command(40002, "Tab at the end\t"));
  file->append(command(40003, "Menu says this\tCtrl+M"));
  file->append_separator();
  // A submenu has no key text of its own, so what follows its tab is discarded and its keys stay
  // empty.
  auto sub = file->append_submenu("&Export\tignored");
  sub->append(command(40004, "  PDF  "));
  // Answers for 40003 alone. True means that both out strings replace the menu text, so "Menu says
  // this" and "Ctrl+M" must not show up; false sends the snapshot back to the item's own text.
  auto provider = [](std::uint32_t id, std::u16string* label, std::u16string* keys) {
    if (id != 40003) return false;
    *label = u" R&egistry title ";  // provider texts keep their "&", but are trimmed
    *keys = u"Ctrl+R";
    return true;
  };
  const std::vector<MenuSnapshotTop> snap = snapshot_menu_bar(&bar, provider);
  // An ASSERT, since the lines below index into the result and must not run when the size is
  // wrong.
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(u8(snap[0].title), "File");
  const auto& items = snap[0].items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(u8(items[0].label), "Open");
  EXPECT_EQ(u8(items[0].keys), "Ctrl+O");
  EXPECT_EQ(u8(items[1].label), "Tab at the end");
  EXPECT_EQ(items[1].keys, u"");
  EXPECT_EQ(u8(items[2].label), "R&egistry title");
  EXPECT_EQ(u8(items[2].keys), "Ctrl+R");
  EXPECT_TRUE(items[3].separator);
  EXPECT_TRUE(items[4].submenu);
  EXPECT_EQ(u8(items[4].label), "Export");
  EXPECT_EQ(items[4].keys, u"");
  ASSERT_EQ(items[4].children.size(), 1u);
  EXPECT_EQ(u8(items[4].children[0].label), "PDF");
  // With no bar at all the snapshot is an empty list, even though a provider is given.
  EXPECT_TRUE(snapshot_menu_bar(nullptr, provider).empty());
}

// The limit applies to texts read from the menu, both top-level titles and command labels. 600
// units are over it and come back as exactly kMenuTextMax, while the provider's 700 units come
// back whole.
TEST(MenuSnapshot, MenuTextsAreCutAt511UnitsButProviderTextsAreNot) {
  MenuModel bar;
  auto top = bar.append_submenu(std::string(600, 'T'));
  top->append(command(40001, std::string(600, 'x')));
  top->append(command(40002, "short"));
  const std::u16string long_label(700, u'p');
  auto provider = [&](std::uint32_t id, std::u16string* label, std::u16string* keys) {
    if (id != 40002) return false;
    *label = long_label;
    // The provider answers for the keys too, so it empties them explicitly when it returns true.
    keys->clear();
    return true;
  };
  const auto snap = snapshot_menu_bar(&bar, provider);
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].title.size(), kMenuTextMax);
  EXPECT_EQ(snap[0].items[0].label.size(), kMenuTextMax);
  EXPECT_EQ(snap[0].items[1].label.size(), 700u);
}

TEST(ShortcutReference, TheLiveMenuGivesTheMenusKeyTextsThenTheCanvasGroup) {
  // Must come before shortcuts_document, which takes no argument and reads whatever bar is
  // published.
  LiveMenu live;
  const std::vector<ShortcutGroup> groups = shortcuts_document();
  std::vector<std::string> titles;
  for (const ShortcutGroup& g : groups) titles.push_back(u8(g.title));
  // Groups follow the order of the menu bar, and Canvas, which is not a menu, is added behind
  // them.
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Layout", "Object", "View", "Window", "Help", "Canvas"}));
  EXPECT_EQ(shortcut_row_count(groups), 58u);
  EXPECT_EQ(shortcut_count_text(shortcut_row_count(groups)), "58 shortcuts");
  // Every row is a registered command's key text, at the path of labels that leads to it.
  std::map<std::string, std::string> rows;
  // Flattens the groups to "title|action" keys. A lookup with a wrong path inserts an empty
  // string, so it fails below as a plain mismatch instead of stopping the test. Submenu labels are
  // part of the action, joined with the small triangle.
  for (const ShortcutGroup& g : groups)
    for (const auto& [action, keys] : g.rows) rows[u8(g.title) + "|" + u8(action)] = u8(keys);
  EXPECT_EQ(rows["File|Export \u25B8 Export JPEG\u2026"], "Ctrl+Alt+Shift+E");
  EXPECT_EQ(rows["Edit|Keyboard Shortcuts\u2026"], "Ctrl+Alt+Shift+K");
  EXPECT_EQ(rows["Object|Arrange \u25B8 Bring To Front"], "Ctrl+Shift+]");
  // Both keys of a command that has two, in one row.
  EXPECT_EQ(rows["Layout|Rotate Pages Clockwise"], "Ctrl+Alt+\u2192 / Ctrl+\u2192");
  EXPECT_EQ(rows["Layout|Rotate Pages Counterclockwise"], "Ctrl+Alt+\u2190 / Ctrl+\u2190");
  EXPECT_EQ(rows["Help|Velomark Help"], "F1");
  EXPECT_EQ(rows["Canvas|Pan the Canvas"], "Space+Drag");
  EXPECT_EQ(groups.back().rows.size(), 7u);

  // The flag acts only when a bar is built, so turning it on needs a rebuild and a new
  // set_live_menu before the document can change. The one extra row takes the count from 58 to 59.
  set_render_compare_tools(true);
  set_live_menu(1, build_menu_bar());
  EXPECT_EQ(shortcut_row_count(shortcuts_document()), 59u);  // "Rendering Test…" Ctrl+Alt+R
  // Puts the flag and the published bar back to the state without the tools, in the same order:
  // flag, build, publish.
  set_render_compare_tools(false);
  set_live_menu(1, build_menu_bar());
}

// A top-level title whose translation lacks its access letter carries it as "(&F)" in the menu bar;
// the Keyboard Shortcuts and the Help read the title as plain text, in every language.
TEST(ShortcutReference, GroupTitlesAreTheMenusTitlesWithoutAccessLetters) {
  // These English titles are the lookup keys for tr. Canvas is left out because it has no menu,
  // and it is filtered from the collected titles below by its translated name.
  static const char* const kEnglish[] = {"File", "Edit", "Layout", "Object", "View", "Window", "Help"};
  for (int i = 0; i < veloui::kUiLanguageCount; ++i) {
    const char* language = veloui::kUiLanguageCodes[i];
    // The language has to be chosen before LiveMenu builds the bar, since the titles are
    // translated during the build. LiveMenu lives inside the loop body, so each language gets its
    // own bar, withdrawn at the end of the pass.
    veloui::set_ui_language(language);
    LiveMenu live;
    std::vector<std::string> expected, titles;
    for (const char* english : kEnglish) expected.push_back(veloui::tr(english));
    for (const ShortcutGroup& g : shortcuts_document())
      if (u8(g.title) != veloui::tr("Canvas")) titles.push_back(u8(g.title));
    EXPECT_EQ(titles, expected) << language;
    // The Help's headings name the menus as the groups do, with nothing after the title.
    for (const InfoBlock& b : help_document()) {
      // Menu titles appear in the Help as subheadings; other kinds of block may rightly hold
      // brackets.
      if (b.kind != kInfoSubheading) continue;
      const std::string text = u8(b.text);
      // Flags a subheading that begins with a menu title, is longer than it and has a "("
      // somewhere after it. "Datei" alone passes because it is no longer than the title; "Datei
      // (F)" would fail.
      for (const std::string& title : expected)
        EXPECT_FALSE(text.size() > title.size() && text.rfind(title, 0) == 0 &&
                     text.find('(', title.size()) != std::string::npos)
            << language << ": " << text;
    }
  }
  // The language is shared by the whole process, and the other tests compare English texts.
  veloui::set_ui_language("en");
}

TEST(ShortcutReference, ToolsSubmenusAndEmptyLabelsAreSkipped) {
  MenuModel bar;
  auto tools = bar.append_submenu("Tools");  // a top-level menu of that title is listed
  tools->append(command(1, "Top tool\tF9"));
  auto sub = tools->append_submenu("Tools");  // a submenu of that title is not
  sub->append(command(2, "Hidden\tF10"));
  // A submenu whose label is empty is left out together with its commands, as there would be
  // nothing to show in the path.
  auto nameless = tools->append_submenu("");
  nameless->append(command(3, "Under nothing\tF11"));
  auto deep = tools->append_submenu("More");
  auto deeper = deep->append_submenu("Deeper");
  deeper->append(command(4, "Leaf\tF12"));
  // Four commands have key texts, but the nested "Tools" and the nameless submenu drop out, so two
  // rows remain. The second shows that each level adds its label to the path.
  const auto groups = shortcut_groups(snapshot_menu_bar(&bar, never_known));
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].rows.size(), 2u);
  EXPECT_EQ(u8(groups[0].rows[0].first), "Top tool");
  EXPECT_EQ(u8(groups[0].rows[1].first), "More \u25B8 Deeper \u25B8 Leaf");
  // No menus at all still leaves the Canvas group.
  const auto empty = shortcut_groups({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(u8(empty[0].title), "Canvas");
}

TEST(ShortcutReference, TheFilter) {
  LiveMenu live;
  const std::vector<ShortcutGroup> all = shortcuts_document();
  // The query as typed, then the rows and groups expected to remain.
  struct Case {
    const char16_t* query;
    std::uint32_t rows;
    std::size_t groups;
  };
  // Queries are trimmed and compared without regard to case, and a blank one keeps everything. A
  // match in a group's title keeps all its rows. A group left without rows disappears, which is
  // why the last case expects 0 groups and not 8 empty ones.
  const Case cases[] = {
      {u"", 58, 8},
      {u"   ", 58, 8},
      {u"  Window ", 6, 2},     // the Window group's title keeps its rows; View's "Fit Page in Window"
      {u"OBJECT", 12, 2},       // Object's eight, and Canvas's four "Object ▸ Arrange" rows
      {u"zzz-nothing", 0, 0},
  };
  for (const Case& c : cases) {
    const auto filtered = filter_shortcuts(all, c.query);
    EXPECT_EQ(shortcut_row_count(filtered), c.rows) << u8(c.query);
    EXPECT_EQ(filtered.size(), c.groups) << u8(c.query);
  }
  // "ctrl+shift" typed in lower case keeps exactly the rows whose key text holds Ctrl+Shift.
  std::uint32_t expected = 0;
  // Counts the matches without using the filter, looking at both columns. The text must be
  // contiguous: "Ctrl+Shift+]" counts, "Ctrl+Alt+Shift+E" does not.
  for (const ShortcutGroup& g : all)
    for (const auto& row : g.rows)
      if (u8(row.second).find("Ctrl+Shift") != std::string::npos || lowercase(row.first).find(u"ctrl+shift") != std::u16string::npos)
        ++expected;
  const auto ctrl_shift = filter_shortcuts(all, u"ctrl+shift");
  EXPECT_EQ(shortcut_row_count(ctrl_shift), expected);
  // Pins the number, so the comparison above cannot pass with both sides at zero.
  EXPECT_EQ(expected, 14u);
  // No action text contains the query, so each remaining row must owe its place to its keys.
  for (const ShortcutGroup& g : ctrl_shift) {
    EXPECT_FALSE(g.rows.empty());
    for (const auto& row : g.rows) EXPECT_NE(u8(row.second).find("Ctrl+Shift"), std::string::npos);
  }
  EXPECT_EQ(shortcut_count_text(0), "0 shortcuts");
  // A negative count is shown as zero.
  EXPECT_EQ(shortcut_count_text(-4), "0 shortcuts");
  EXPECT_EQ(shortcut_count_text(1), "1 shortcut");
  // The count takes the language's plural form.
  struct Count {
    const char* language;
    std::int64_t shortcuts;
    const char* text;
  };
  // Russian has three forms here: 21 takes the singular because it ends in 1, 2 takes the "few"
  // form, and 14 takes the "many" form although it ends in 4, since 11 to 14 are exceptions.
  for (const Count& c : {Count{"ru", 21, "21 \u0441\u043e\u0447\u0435\u0442\u0430\u043d\u0438\u0435 \u043a\u043b\u0430\u0432\u0438\u0448"},
                         Count{"ru", 2, "2 \u0441\u043e\u0447\u0435\u0442\u0430\u043d\u0438\u044f \u043a\u043b\u0430\u0432\u0438\u0448"},
                         Count{"ru", 14, "14 \u0441\u043e\u0447\u0435\u0442\u0430\u043d\u0438\u0439 \u043a\u043b\u0430\u0432\u0438\u0448"},
                         Count{"fr", 1, "1 raccourci"}, Count{"it", 5, "5 scorciatoie"}}) {
    veloui::set_ui_language(c.language);
    EXPECT_EQ(shortcut_count_text(c.shortcuts), c.text) << c.language << " " << c.shortcuts;
  }
  // Back to English before the tests that follow, which expect English texts.
  veloui::set_ui_language("en");
  // Lowercasing must reach beyond ASCII, here an accented Latin letter and a Cyrillic one, or the
  // filter would miss matches in translated labels.
  EXPECT_EQ(u8(lowercase(u"\u00C9T\u00C9 \u0416")), "\u00E9t\u00E9 \u0436");
}

// Keeps the order of the blocks and drops their texts, for checks on the shape of a document.
std::vector<std::int32_t> kinds_of(const std::vector<InfoBlock>& doc) {
  std::vector<std::int32_t> kinds;
  for (const InfoBlock& b : doc) kinds.push_back(b.kind);
  return kinds;
}

TEST(HelpPage, VersionToolsShortcutsAndMenuSummaries) {
  // The second tool has no letter, which is the case that must be shown as a dash.
  const ToolList tools = {{u"Hand", u"H"}, {u"Pen", u""}};
  MenuModel bar;
  auto big = bar.append_submenu("&Big");
  // Thirteen items, one more than a summary lists.
  for (int i = 0; i < 13; ++i) big->append(command(std::uint32_t(100 + i), "Item " + std::to_string(i)));
  MenuModel twelve_bar;
  auto t12 = twelve_bar.append_submenu("&Twelve");
  // The submenu counts as one entry of its parent: with the eleven added below, this menu has
  // exactly twelve. Its command has keys, so "Twelve" also becomes a shortcut group, and the title
  // occurs twice in the help page.
  auto sub = t12->append_submenu("Nested");
  sub->append(command(300, "Deep\tCtrl+D"));
  for (int i = 1; i < 12; ++i) t12->append(command(std::uint32_t(300 + i), "Entry " + std::to_string(i)));
  auto blank = twelve_bar.append_submenu("&Blank");
  blank->append_separator();
  // Only spaces, so the cleaned label is empty and gives the summary nothing to name.
  blank->append(command(400, "   "));

  // The block after the last one of that kind and text (the Menus section comes last).
  auto text_of = [](const std::vector<InfoBlock>& doc, std::int32_t kind, const std::u16string& after) {
    // Runs backwards so that a title found in both sections resolves to the Menus one. The
    // decrement in the condition makes the first index tried size - 2, which keeps doc[i + 1] in
    // range; the document must have at least one block.
    for (std::size_t i = doc.size() - 1; i-- > 0;)
      if (doc[i].kind == kind && doc[i].text == after) return u8(doc[i + 1].text);
    // An empty result means that no such block was found, or that the block after it has no text.
    return std::string();
  };

  const auto doc = help_page(snapshot_menu_bar(&bar, never_known), tools, u"Velomark", u"26.14", u"17");
  EXPECT_EQ(u8(doc[0].text), "Velomark Help");
  EXPECT_EQ(u8(doc[1].text), "Version 26.14 (build 17)");
  EXPECT_EQ(doc[2].kind, kInfoSpacer);
  // This build draws on the processor, and the help says so; no block speaks of a GPU.
  EXPECT_EQ(text_of(doc, kInfoHeading, u"Getting Started").rfind("Velomark is a PDF editor whose own vector engine draws "
                                                                  "the pages on the processor.", 0),
            0u);
  for (const InfoBlock& b : doc) EXPECT_EQ(u8(b.text).find("GPU"), std::string::npos) << u8(b.text);
  // Tools: a letter, or an em dash.
  std::vector<std::string> rows;
  // Collects the rows of the whole page. The tools come before the shortcut rows, so the first two
  // entries are the two tools passed in.
  for (const InfoBlock& b : doc)
    if (b.kind == kInfoRow) rows.push_back(u8(b.text) + "=" + u8(b.detail));
  EXPECT_EQ(rows[0], "Hand=H");
  EXPECT_EQ(rows[1], "Pen=\u2014");
  // Thirteen items: the first twelve and ", …".
  const std::string summary = text_of(doc, kInfoSubheading, u"Big");
  // Fourteen characters are exactly "Item 0, Item 1".
  EXPECT_EQ(summary.substr(0, 14), "Item 0, Item 1");
  // Numbering starts at 0, so the twelfth and last item named is "Item 11"; "Item 12" is the one
  // the ellipsis stands for.
  EXPECT_NE(summary.find("Item 11, \u2026"), std::string::npos);
  EXPECT_EQ(summary.find("Item 12"), std::string::npos);

  // With version and build both empty the version paragraph is left out, and the spacer moves up
  // from index 2 to index 1.
  const auto doc12 = help_page(snapshot_menu_bar(&twelve_bar, never_known), {}, u"Velomark", u"", u"");
  EXPECT_EQ(doc12[1].kind, kInfoSpacer);  // no version paragraph
  const std::string twelve = text_of(doc12, kInfoSubheading, u"Twelve");
  // A submenu is named with the triangle and not opened, so its command is not listed between it
  // and "Entry 1".
  EXPECT_EQ(twelve.rfind("Nested \u25B8, Entry 1", 0), 0u);
  // Twelve items fit exactly; the ellipsis starts at thirteen.
  EXPECT_EQ(twelve.find("\u2026"), std::string::npos);
  // A menu of separators and blank labels has no summary; its shortcut group is absent too.
  EXPECT_EQ(text_of(doc12, kInfoSubheading, u"Blank"), "");
  // Shows that the lookup does find summaries in this document, so the empty result for "Blank"
  // means something.
  EXPECT_NE(text_of(doc12, kInfoSubheading, u"Twelve"), "");
  // The canvas group is always there, as the last group of the Keyboard Shortcuts section.
  EXPECT_EQ(text_of(doc12, kInfoSubheading, u"Canvas"), "Object \u25B8 Arrange \u25B8 Bring Forward");
  // Only one of version and build.
  const auto half = help_page({}, {}, u"P", u"", u"9");
  // Either value alone is enough for the paragraph. The empty version leaves its place in the
  // pattern, hence the two spaces.
  EXPECT_EQ(u8(half[1].text), "Version  (build 9)");
  EXPECT_EQ(doc.back().kind, kInfoSpacer);
}

TEST(HelpPage, TheLiveDocumentListsTheMenusKeyTexts) {
  LiveMenu live;
  const auto doc = help_document();
  // The Keyboard Shortcuts section holds the reference's rows, in order.
  std::vector<std::string> section;
  // Tracks whether the loop is inside the wanted section. Each heading sets it anew, so the next
  // heading ends the section, while the subheadings naming the groups leave it alone. Without it
  // the rows of the tools would be collected too.
  bool in = false;
  for (const InfoBlock& b : doc) {
    if (b.kind == kInfoHeading) in = b.text == u"Keyboard Shortcuts";
    if (in && b.kind == kInfoRow) section.push_back(u8(b.text) + "=" + u8(b.detail));
  }
  std::vector<std::string> reference;
  for (const ShortcutGroup& g : shortcuts_document())
    for (const auto& [action, keys] : g.rows) reference.push_back(u8(action) + "=" + u8(keys));
  // Compares the rows in order, without the group titles, so the Help and the shortcut window
  // cannot drift apart.
  EXPECT_EQ(section, reference);
  const auto tools = canvas_tool_list();
  ASSERT_EQ(tools.size(), 19u);
}

TEST(CreditsPage, ShapeAndVersionLine) {
  const auto doc = credits_page(u"Velomark", u"26.14", u"17");
  EXPECT_EQ(u8(doc[0].text), "Credits");
  EXPECT_EQ(u8(doc[1].text), "Velomark 26.14 (build 17)");
  EXPECT_EQ(u8(doc[2].text), "Open source libraries behind Velomark.");
  EXPECT_EQ(doc.back().kind, kInfoSpacer);
  // Every credit is a row followed by its paragraph, and names a licence.
  int credits = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i].kind != kInfoRow) continue;
    ++credits;
    // Stops before the next line would read past the end, should a credit be the last block.
    ASSERT_LT(i + 1, doc.size());
    EXPECT_EQ(doc[i + 1].kind, kInfoParagraph);
    // The detail column of a credit row holds the licence.
    EXPECT_FALSE(doc[i].detail.empty());
  }
  // A lower bound, so further credits can be added without touching the test.
  EXPECT_GE(credits, 20);
  std::vector<std::string> headings;
  for (const InfoBlock& b : doc)
    if (b.kind == kInfoHeading) headings.push_back(u8(b.text));
  EXPECT_EQ(headings, (std::vector<std::string>{"Core Components", "Inspirations", "Native, Trace and Render",
                                                "Automation and Services", "Platform", "License Note"}));
  // With name, version and build all empty the version line is left out, so the sentence about the
  // libraries moves from index 2 to index 1, with the empty name before its full stop.
  const auto bare = credits_page(u"", u"", u"");
  EXPECT_EQ(u8(bare[1].text), "Open source libraries behind .");
  EXPECT_EQ(kinds_of(bare)[0], kInfoTitle);
}

// The walker: the window layer's menu tree of the shell's menu bar, with the command glyphs of
// the Segoe numbering mapped once to the icon font.
TEST(MenuWalker, GlyphTablesKindsAndPaths) {
  // Command name to Segoe code point, written out independently of the table under test. A command
  // added to the menu bar with a selector needs an entry here, because the tree check below looks
  // up each selector it meets.
  const std::map<std::string, std::uint32_t> expected = {
      {"openDocument:", 0xE8E5}, {"performClose:", 0xE8BB}, {"saveDocument:", 0xE74E}, {"saveDocumentAs:", 0xE792},
      {"x_place", 0xE91B}, {"x_export_pdf", 0xE8A5}, {"x_export_png", 0xE91B}, {"x_export_tiff", 0xE91B},
      {"x_export_jpeg", 0xE91B}, {"x_export_compressed", 0xE7B8}, {"x_export_docx", 0xE7C3},
      {"x_share_document", 0xE72D}, {"x_sign_document", 0xEB95}, {"runPageLayout:", 0xE7C3}, {"x_print", 0xE749},
      {"terminate:", 0xE711}, {"undo:", 0xE7A7}, {"redo:", 0xE7A6}, {"cut:", 0xE8C6}, {"copy:", 0xE8C8},
      {"paste:", 0xE77F}, {"x_paste_in_front", 0xE77F}, {"x_paste_in_back", 0xE77F}, {"delete:", 0xE74D},
      {"x_select_all", 0xE8B3}, {"x_deselect_all", 0xE736}, {"x_find_text", 0xE721}, {"x_find_next", 0xE76C},
      {"x_find_previous", 0xE76B}, {"x_add_note", 0xE70B}, {"x_show_notes", 0xE70B}, {"x_record_sound", 0xE720},
      {"x_sign_all_spots", 0xEE56}, {"x_assign_profile", 0xE930}, {"x_keyboard_shortcuts", 0xE765},
      {"showAppSettings:", 0xE713}, {"x_add_stamp_approved", 0xE930}, {"x_add_stamp_draft", 0xE70F},
      {"x_add_stamp_confidential", 0xE7BA}, {"x_add_stamp_custom", 0xE891}, {"x_edit_redact_mark_selection", 0xE891},
      {"x_edit_redact_mark_area", 0xE739}, {"x_edit_redact_apply", 0xE75C}, {"x_edit_redact_unmark_all", 0xE711},
      {"x_edit_redact_selection", 0xE75C}, {"x_edit_redact_area", 0xE75C}, {"x_layout_organize_pages", 0xE8A9},
      {"x_layout_crop_pages", 0xE739}, {"x_layout_bates_numbering", 0xE8FD}, {"x_layout_header_footer", 0xE7C3},
      {"x_layout_watermark", 0xE891}, {"x_layout_remove_watermarks", 0xE75C}, {"x_layout_recognize_text", 0xE8D2},
      {"x_layout_rotate_pages_cw", 0xE7A6}, {"x_layout_rotate_pages_ccw", 0xE7A7},
      {"x_layout_rotate_pages_180", 0xE895}, {"x_layout_extract_pages", 0xE898}, {"x_goto_page", 0xE7C3},
      {"x_first_page", 0xE892}, {"x_prev_page", 0xE76B}, {"x_next_page", 0xE76C}, {"x_last_page", 0xE893},
      {"x_group", 0xE8C8}, {"x_ungroup", 0xE738}, {"x_lock_selection", 0xE72E}, {"x_unlock_all", 0xE785},
      {"x_bring_to_front", 0xE70E}, {"x_bring_forward", 0xE70E}, {"x_send_backward", 0xE70D},
      {"x_send_to_back", 0xE70D}, {"x_zoom_in", 0xE8A3}, {"x_zoom_out", 0xE71F}, {"x_actual_size", 0xE739},
      {"x_zoom_fit", 0xE740}, {"x_fit_spread", 0xE8A9}, {"x_hide_template", 0xE890}, {"x_view_rulers", 0xE8FD},
      {"x_view_pages_sidebar", 0xE8A1}, {"x_set_page_display:single", 0xE7C3},
      {"x_set_page_display:continuous", 0xE8FD}, {"x_set_page_display:facing", 0xE8A9},
      {"x_toggle_facing_cover", 0xE73E}, {"x_rendering_test", 0xE7BA}, {"x_toggle_auto_rendering_test", 0xE7BA},
      {"performMiniaturize:", 0xE921}, {"performZoom:", 0xE740}, {"arrangeInFront:", 0xE8A9},
      {"x_toggle_swatches_palette", 0xE8D3}, {"x_toggle_text_palette", 0xE8D2}, {"x_toggle_info_palette", 0xE946},
      {"x_toggle_pages_palette", 0xE8A9}, {"x_toggle_separations_palette", 0xE8D3},
      {"x_toggle_bookmarks_palette", 0xE8FD}, {"x_toggle_annotations_palette", 0xE70B},
      {"x_toggle_signatures_palette", 0xEE56}, {"x_toggle_edit_palette", 0xE70F}, {"x_toggle_tags_palette", 0xE739},
      {"x_toggle_doc_info_palette", 0xE8A5}, {"x_toggle_performance_palette", 0xE7BA},
      {"x_toggle_ai_console", 0xE70B}, {"x_toggle_feedback_palette", 0xE70B}, {"x_reset_palettes", 0xE895},
      {"x_show_help", 0xE897}, {"x_send_feedback", 0xE70B}, {"x_open_mcp_settings", 0xE713},
      {"x_open_sample_document", 0xE8A5}, {"x_open_credits", 0xE946}, {"x_about", 0xE946},
      {"x_check_for_updates", 0xE896},
  };
  // A map silently drops a repeated key, so the count also shows that no name was entered twice.
  EXPECT_EQ(expected.size(), 109u);
  for (const auto& [name, segoe] : expected) {
    EXPECT_EQ(velowinui::command_segoe_glyph(name), segoe) << name;
    EXPECT_FALSE(velowinui::glyph_text(segoe).empty()) << name;  // the icon font draws it
  }

  // Turned on before the build so that the rendering test commands are in the tree as well; once
  // the tree exists the flag can go back off.
  set_render_compare_tools(true);
  MenuModel* bar = build_menu_bar();
  const std::vector<velowinui::MenuNode> tree = velowinui::build_menu_tree(*bar);
  set_render_compare_tools(false);
  ASSERT_EQ(tree.size(), 7u);
  // Points into the tree, which is const and outlives the map, so the addresses stay valid. Should
  // a selector occur twice, the node visited last is kept.
  std::map<std::string, const velowinui::MenuNode*> by_selector;
  // A std::function and not a plain auto lambda, because the body calls itself by name to go down
  // the children.
  std::function<void(const velowinui::MenuNode&)> visit = [&](const velowinui::MenuNode& n) {
    if (!n.selector.empty()) by_selector[n.selector] = &n;
    for (const auto& c : n.children) visit(c);
  };
  for (const auto& top : tree) visit(top);
  // at() throws for a selector missing from the expected table, so an unlisted command fails the
  // test. The other direction is not checked: a listed name need not be in the bar. This loop has
  // to run before the [] lookups below, which would insert a null node for an unknown name.
  for (const auto& [name, node] : by_selector)
    EXPECT_EQ(node->glyph, velowinui::glyph_text(expected.at(name))) << name;
  EXPECT_EQ(by_selector["x_set_page_display:facing"]->kind, velowinui::kMenuRadio);
  // Radio items carry a group name as well, which tells which of them exclude one another.
  EXPECT_EQ(by_selector["x_set_page_display:facing"]->group, "PageDisplay");
  EXPECT_EQ(by_selector["x_toggle_text_palette"]->kind, velowinui::kMenuToggle);
  EXPECT_EQ(by_selector["x_layout_organize_pages"]->kind, velowinui::kMenuToggle);
  EXPECT_EQ(by_selector["undo:"]->kind, velowinui::kMenuCommand);
  // Paths in this tree start at the top-level title and use " > ", unlike the triangle of the
  // shortcut reference.
  EXPECT_EQ(by_selector["x_export_pdf"]->path, "File > Export > Export PDF\u2026");
  EXPECT_EQ(by_selector["x_export_pdf"]->accel, "Ctrl+E");
  EXPECT_FALSE(by_selector["undo:"]->enabled);  // every item is made grayed
  // Submenu glyphs by English title; the fallbacks of the top-level menus.
  EXPECT_EQ(tree[0].children[1].title, "Open Recent");
  EXPECT_EQ(tree[0].children[1].glyph, velowinui::glyph_text(0xE8E5));
  // One fallback per top-level menu, in bar order from File to Help.
  const std::uint32_t tops[] = {0xE8A5, 0xE70F, 0xE7C3, 0xE8B3, 0xE890, 0xE8A9, 0xE897};
  for (std::size_t i = 0; i < tree.size(); ++i) EXPECT_EQ(tree[i].glyph, velowinui::glyph_text(tops[i])) << i;
  // The flag is off again by now, so the last bar built in this test is one without the
  // render-compare tools.
  build_menu_bar();
}

TEST(MenuWalker, RecentEntriesWindowListAndUnknownCommands) {
  MenuModel bar;
  bar.append(command(7, "&Bare"));
  auto file = bar.append_submenu("&File");
  auto edit = bar.append_submenu("&Edit");
  auto recent = file->append_submenu("Open Recent");
  MenuItem gone = command(30001, "/tmp/gone.pdf");
  gone.grayed = true;
  recent->append(gone);
  // This item ends up as a toggle although nothing in it says so; the walker goes by its command
  // id. The neighbour with id 39999 gets no such treatment.
  edit->append(command(31002, "2 Report.pdf"));
  edit->append(command(39999, "Unknown &name"));
  edit->append_separator();
  const auto tree = velowinui::build_menu_tree(bar);
  ASSERT_EQ(tree.size(), 2u);  // the bare top item does not count
  // The index counts only items that have a drop-down: "&Bare" is passed over, File is 0 and Edit
  // is 1, not 2.
  EXPECT_EQ(tree[1].top_index, 1);
  const auto& entry = tree[0].children[0].children[0];
  EXPECT_EQ(entry.kind, velowinui::kMenuCommand);
  // The grayed flag of the model arrives inverted, as enabled.
  EXPECT_FALSE(entry.enabled);
  EXPECT_EQ(entry.glyph, velowinui::glyph_text(0xE8A5));  // the File menu's fallback
  EXPECT_EQ(entry.path, "File > Open Recent > /tmp/gone.pdf");
  EXPECT_EQ(tree[1].children[0].kind, velowinui::kMenuToggle);  // the window list
  // A command the walker does not know still gets a title, taken from the menu text with the
  // access mark removed.
  EXPECT_EQ(tree[1].children[1].title, "Unknown name");
  EXPECT_EQ(tree[1].children[1].accel, "");
  // The fallback goes by position in the bar, not by title, and matches the second entry of the
  // list in the test above.
  EXPECT_EQ(tree[1].children[1].glyph, velowinui::glyph_text(0xE70F));  // second menu's fallback
  EXPECT_EQ(tree[1].children[2].kind, velowinui::kMenuSeparator);
  // A separator has no title to add, so its path is that of the menu holding it.
  EXPECT_EQ(tree[1].children[2].path, "Edit");
}

}  // namespace
