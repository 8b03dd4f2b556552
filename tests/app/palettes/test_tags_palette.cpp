// The structure-tree reader, captions and summaries, and the tags view over a fake host
// (seeded expansion, selection by id across reads, the alternative-text box, the language box,
// refusals in the status line).
#include <gtest/gtest.h>

#include "app/frame/shell_message.h"
#include "host/null_document_host.h"
#include "app/palettes/tags_palette.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

using namespace veloui;

namespace {

// Tests the structure tree as parsed data and then in a view that refreshes from a fake host. A
// refresh reads the host's JSON when the host or its generation has changed, builds the nodes in
// document order and lists the expanded ones as rows; a row points back to its node by index.
// Edits go to the host, which writes down each attempt and accepts or refuses it. The host is
// found through a global pointer, so a test can change documents by moving that pointer. The
// interface language is shared too, and tests that change it set English again.
class TagsHost : public NullDocumentHost {
 public:
  std::string json;
  std::int64_t generation = 1;
  std::vector<std::string> calls;
  bool refuse = false;
  bool has_document() override { return true; }
  std::int64_t model_generation() override { return generation; }
  std::int64_t tags_generation() override { return generation; }
  std::string tags_json() override { return json; }
  // The view shows this text without its "pdf: " prefix.
  std::string structure_edit_refusal() override { return refuse ? "pdf: no such element" : ""; }
  bool set_alt_text(const std::string& id, const std::string& text) override {
    calls.push_back("alt " + id + "=" + text);
    return !refuse;
  }
  bool set_document_language(const std::string& lang) override {
    calls.push_back("lang " + lang);
    return !refuse;
  }
  bool set_display_title(bool on) override {
    calls.push_back(on ? "title on" : "title off");
    return !refuse;
  }
};

TagsHost* g_tags_host = nullptr;

// Read depth first, the nodes are 0 Document, 1 Sect, 2 Fig, 3 its content, 4 P and 5 the object.
// The tests use these numbers. P has no id on purpose, and page 4 counts from zero, so users see
// page 5.
const char* kTree =
    R"({"present":true,"hasMarked":true,"marked":true,"lang":"en-US","count":4,"leaves":2,"roots":[)"
    R"({"id":"e1","kind":"element","type":"Document","kids":[)"
    R"({"id":"e2","kind":"element","type":"Sect","kids":[{"id":"e3","kind":"element","type":"Fig","mappedType":"Figure","title":"Chart","page":4,"kids":[{"kind":"content","mcid":0,"page":4}]}]},)"
    R"({"kind":"element","type":"P","kids":[{"kind":"object"}]}]}]})";

class TagsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tags_host = &host;
    host.json = kTree;
    set_document_host_provider([] { return static_cast<DocumentHost*>(g_tags_host); });
    ui_state() = PaletteShellSeams();
    view.width = 250;
    view.height = 380;
  }
  void TearDown() override {
    set_document_host_provider(nullptr);
    // A test's go_to_page hook holds a reference to a local vector, so the hooks are dropped
    // before another test can call one.
    ui_state() = PaletteShellSeams();
  }
  std::vector<int> indices() const {
    std::vector<int> out;
    for (const TagRow& r : view.rows) out.push_back(r.index);
    return out;
  }
  TagsHost host;
  TagsView view;
};

}  // namespace

TEST(TagsTree, ReaderTable) {
  TagTree t;
  // Anything but a JSON object is refused. An empty object is accepted and simply means no tree.
  for (const char* bad : {"[]", "null", "{", ""}) EXPECT_FALSE(tags_parse(bad, &t));
  EXPECT_FALSE(tags_parse("{}", nullptr));
  ASSERT_TRUE(tags_parse("{}", &t));
  EXPECT_EQ(tags_summary(t), "No structure tree.");
  // Wrong types fall back instead of failing the read: the string "true" is not true, and the page
  // "3" is not a number and becomes -1. The page 3.9 is cut to 3. The bare 3 and 7 are skipped,
  // which leaves two nodes. An empty alt counts as present, a null one does not.
  ASSERT_TRUE(tags_parse(
      R"({"present":"true","roots":[{"kind":"element","page":3.9,"alt":"","kids":[3,{"kind":"content","page":"3","alt":null}]},7]})", &t));
  EXPECT_FALSE(t.present);
  ASSERT_EQ(t.nodes.size(), 2u);
  EXPECT_EQ(t.nodes[0].page, 3);
  EXPECT_TRUE(t.nodes[0].has_alt && t.nodes[0].alt.empty());
  EXPECT_EQ(t.nodes[1].page, -1);
  EXPECT_EQ(t.nodes[1].mcid, -1);
  EXPECT_FALSE(t.nodes[1].has_alt);
  EXPECT_EQ(t.nodes[0].label(), "untyped");
  EXPECT_EQ(t.nodes[1].label(), "content");
  ASSERT_TRUE(tags_parse(kTree, &t));
  EXPECT_EQ(t.nodes.size(), 6u);
  EXPECT_EQ(t.nodes[0].kids, (std::vector<int>{1, 4}));
  EXPECT_EQ(t.nodes[2].label(), "Fig \xE2\x86\x92 Figure \xC2\xB7 Chart");
  EXPECT_EQ(t.nodes[3].label(), "content 0");
  // Labels are made when asked for, so the tree already read follows the new language.
  veloui::set_ui_language("it");
  EXPECT_EQ(t.nodes[3].label(), "contenuto 0");
  veloui::set_ui_language("en");
  EXPECT_EQ(tags_summary(t), "4 tags, 2 content items.");
  t.count = 1;
  EXPECT_EQ(tags_summary(t), "1 tag, 2 content item(s).");
  // A truncated tree gets another sentence, which leaves out the content items and has one form
  // for every English count.
  t.truncated = true;
  EXPECT_EQ(tags_summary(t), "1 tags — the tree was read only this far.");
}

// The summary's two counts each take the language's plural form.
TEST(TagsTree, TheSummaryCountsInTheUsersLanguage) {
  struct Case {
    const char* language;
    int tags, items;
    bool truncated;
    const char* summary;
  };
  // Russian picks the form by the last digits: 21 goes with 1, 2 has the form for few, and 5 and
  // 14 have the one for many. The 14 and 21 row shows that each count chooses for itself, as tags
  // and items need different forms there.
  const Case cases[] = {
      {"en", 1, 1, false, "1 tag, 1 content item(s)."},
      {"en", 14, 21, false, "14 tags, 21 content items."},
      {"en", 1, 0, true, "1 tags \u2014 the tree was read only this far."},
      {"ru", 21, 2, false,
       "21 \u0442\u0435\u0433, 2 \u044d\u043b\u0435\u043c\u0435\u043d\u0442\u0430 "
       "\u0441\u043e\u0434\u0435\u0440\u0436\u0438\u043c\u043e\u0433\u043e."},
      {"ru", 2, 5, false,
       "2 \u0442\u0435\u0433\u0430, 5 \u044d\u043b\u0435\u043c\u0435\u043d\u0442\u043e\u0432 "
       "\u0441\u043e\u0434\u0435\u0440\u0436\u0438\u043c\u043e\u0433\u043e."},
      {"ru", 14, 21, false,
       "14 \u0442\u0435\u0433\u043e\u0432, 21 \u044d\u043b\u0435\u043c\u0435\u043d\u0442 "
       "\u0441\u043e\u0434\u0435\u0440\u0436\u0438\u043c\u043e\u0433\u043e."},
      {"ru", 5, 0, true,
       "5 \u0442\u0435\u0433\u043e\u0432 \u2014 \u0434\u0435\u0440\u0435\u0432\u043e "
       "\u043f\u0440\u043e\u0447\u0438\u0442\u0430\u043d\u043e \u0442\u043e\u043b\u044c\u043a\u043e \u0434\u043e "
       "\u044d\u0442\u043e\u0433\u043e \u043c\u0435\u0441\u0442\u0430."},
      {"de", 1, 2, false, "1 Tag, 2 Inhaltselemente."},
      {"fr", 2, 1, false, "2 balises, 1 \u00e9l\u00e9ment de contenu."},
      {"ja", 2, 5, false, "2 \u4ef6\u306e\u30bf\u30b0\u3001" "5 \u500b\u306e\u30b3\u30f3\u30c6\u30f3\u30c4\u9805\u76ee\u3002"},
  };
  const auto summary = [](int tags, int items, bool truncated) {
    TagTree t;
    // Without present the summary would be "No structure tree." whatever the counts.
    t.present = true;
    t.truncated = truncated;
    t.count = tags;
    t.leaves = items;
    return tags_summary(t);
  };
  for (const Case& c : cases) {
    veloui::set_ui_language(c.language);
    EXPECT_EQ(summary(c.tags, c.items, c.truncated), c.summary) << c.language << " " << c.tags << " " << c.items;
  }
  for (int n : {1, 2, 5, 14, 21}) {
    // Set again for each number, since the inner loop leaves the last language in place.
    veloui::set_ui_language("en");
    const std::string english = summary(n, n, false);
    for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
      veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
      // A summary equal to the English one would mean that the language has no translation for
      // this count.
      EXPECT_NE(summary(n, n, false), english) << veloui::kUiLanguageCodes[language];
    }
  }
  veloui::set_ui_language("en");
}

TEST_F(TagsViewTest, SeededExpansionAndSelectionById) {
  view.refresh(true);
  // Node 3 is missing because its parent, the figure, is at depth 2 and starts closed. P is at
  // depth 1, so its object shows.
  EXPECT_EQ(indices(), (std::vector<int>{0, 1, 2, 4, 5}));  // depth 0 and 1 with children
  EXPECT_EQ(view.tagged_line(), "Tagged: Yes");
  view.on_menu_command(2);  // Collapse All
  // A new generation makes the unforced refresh read the tree again; the collapsed state has to
  // survive that.
  host.generation = 2;
  view.refresh(false);
  EXPECT_EQ(indices(), (std::vector<int>{0}));  // not seeded again
  view.on_menu_command(1);
  view.select(2);
  // The tree changes: e3 moves to another index and is found again by its id.
  host.json = R"({"present":true,"roots":[{"id":"e0","kind":"element","type":"Part"},{"id":"e3","kind":"element","type":"Figure"}]})";
  host.generation = 3;
  view.refresh(false);
  EXPECT_EQ(view.selected, 1);
}

// A row's tooltip names its page in the user's language, the number where the language puts it
// ("第 5 页" in Chinese, the number before the noun in Japanese).
TEST_F(TagsViewTest, TheRowTooltipNamesThePageInTheUsersLanguage) {
  view.refresh(true);
  double y = -1;
  // Steps down the list from its top at 46 until a row of page 4 is hit, so the test does not
  // depend on row heights. The figure's content is on page 4 as well, but its row is still folded
  // away.
  for (double at = 46; at < 46 + view.list_height(view.height) && y < 0; at += 1) {
    int row = -1;
    if (view.hit_test(120, at, &row) == TagsView::kRow && row >= 0 && view.rows[std::size_t(row)].page == 4) y = at;
  }
  // y stays at -1 if nothing was found, and the tooltips below would then be asked for outside the
  // list.
  ASSERT_GE(y, 0) << "no row of page 4 in view";
  EXPECT_EQ(view.tooltip_at(120, y), "Fig \xE2\x86\x92 Figure \xC2\xB7 Chart \xE2\x80\x94 page 5");
  veloui::set_ui_language("it");
  EXPECT_EQ(view.tooltip_at(120, y), "Fig \xE2\x86\x92 Figure \xC2\xB7 Chart \xE2\x80\x94 pagina 5");
  veloui::set_ui_language("zh-Hans");
  EXPECT_EQ(view.tooltip_at(120, y), "Fig \xE2\x86\x92 Figure \xC2\xB7 Chart \xE2\x80\x94 第 5 页");
  veloui::set_ui_language("ja");
  EXPECT_EQ(view.tooltip_at(120, y), "Fig \xE2\x86\x92 Figure \xC2\xB7 Chart \xE2\x80\x94 5 ページ");
  veloui::set_ui_language("en");
}

TEST_F(TagsViewTest, AlternativeTextAndRefusals) {
  std::vector<int> went;
  ui_state().go_to_page = [&went](int p) { went.push_back(p); };
  view.refresh(true);
  view.rebuild_rows();
  view.select(3);  // a content row
  EXPECT_FALSE(view.alt_editable());
  EXPECT_EQ(alt_text_hint(&view.tree.nodes[3]).substr(0, 21), "This row is page cont");
  view.select(4);  // an element without an id
  // The host is told which element to change by its id, so one without an id cannot be edited.
  EXPECT_FALSE(view.alt_editable());
  EXPECT_EQ(alt_text_hint(&view.tree.nodes[4]).substr(0, 12), "This element");
  // Clicking the Figure row selects it and goes to its page.
  const double y = 46 + view.row_tops[2] + 10;
  view.on_mouse_down(120, y);
  EXPECT_EQ(view.selected, 2);
  // One entry, though the content row selected earlier is also on page 4: select alone does not
  // move the document, a click does.
  EXPECT_EQ(went, (std::vector<int>{4}));
  EXPECT_TRUE(view.alt_editable());
  EXPECT_FALSE(view.alt_dirty());
  view.on_mouse_down(100, view.panel_top() + 30);  // the text box
  ASSERT_TRUE(view.alt_field.editing);
  for (char c : std::string("Sales")) view.alt_field.on_char(std::uint32_t(c), 20000);
  EXPECT_TRUE(view.alt_dirty());
  EXPECT_TRUE(view.on_key_down(velowinui::VK_RETURN, true));  // Shift+Enter: a line break
  EXPECT_EQ(view.alt_field.text, "Sales\n");
  // Replaces the line break typed above, so the host receives a single line.
  view.alt_field.text = "Sales chart";
  EXPECT_TRUE(view.on_key_down(velowinui::VK_RETURN, false));
  EXPECT_EQ(host.calls.back(), "alt e3=Sales chart");
  // Enter sends the text but leaves the box open for more typing.
  EXPECT_TRUE(view.alt_field.editing);
  // Escape leaves the box but keeps the text.
  view.alt_field.text = "typed";
  EXPECT_TRUE(view.on_key_down(velowinui::VK_ESCAPE, false));
  EXPECT_FALSE(view.alt_field.editing);
  EXPECT_EQ(view.alt_field.text, "typed");
  // With no box open the key is not taken, so it is left to the caller.
  EXPECT_FALSE(view.on_key_down(velowinui::VK_ESCAPE, false));
  host.refuse = true;
  view.apply_alt_text("x");
  EXPECT_EQ(view.status_text(), "no such element");
  view.select(1);
  // The refusal belonged to the element selected before, so a new selection clears it.
  EXPECT_TRUE(view.error.empty());
}

TEST_F(TagsViewTest, LanguageBoxAndTitleSwitch) {
  view.refresh(true);
  view.on_mouse_down(view.language_x() + 5, 30);
  ASSERT_TRUE(view.language_field.editing);
  view.language_field.text = "  de-CH ";
  EXPECT_TRUE(view.on_key_down(velowinui::VK_RETURN, false));
  // The spaces around the language are trimmed before it is sent.
  EXPECT_EQ(host.calls.back(), "lang de-CH");
  const std::size_t n = host.calls.size();
  // The fake host's JSON still says en-US after the de-CH edit, so this is the language the view
  // knows.
  view.apply_language("en-US");  // the current language: nothing is sent
  EXPECT_EQ(host.calls.size(), n);
  view.on_mouse_down(view.switch_x() + 2, 30);
  EXPECT_EQ(host.calls.back(), "title on");
  EXPECT_EQ(view.hit_test(10, 10, nullptr), TagsView::kNothing);
}

// Two documents at the same generation, as two freshly opened windows' are: the view reads the
// tree of the host in front, with nothing chosen in the other carried over.
TEST_F(TagsViewTest, AnotherHostAtTheSameGenerationIsReadAfresh) {
  view.refresh(false);
  ASSERT_FALSE(view.tree.nodes.empty());
  const std::size_t first = view.tree.nodes.size();
  // Index 0 exists in the other tree too, so a selection carried over would look valid and mark
  // the wrong element.
  view.selected = 0;
  TagsHost other;
  // With equal generations nothing but the host itself tells the two documents apart.
  other.generation = host.generation;
  other.json = R"({"present":true,"hasMarked":true,"marked":true,"lang":"de","count":1,"leaves":0,"roots":[)"
               R"({"id":"x1","kind":"element","type":"Table"}]})";
  g_tags_host = &other;
  view.refresh(false);
  ASSERT_EQ(view.tree.nodes.size(), 1u);
  EXPECT_EQ(view.tree.nodes[0].type, "Table");
  EXPECT_EQ(view.selected, -1);
  // Pointed back while other is still alive; it ends with this test body, before TearDown.
  g_tags_host = &host;
  view.refresh(false);
  EXPECT_EQ(view.tree.nodes.size(), first);
}
