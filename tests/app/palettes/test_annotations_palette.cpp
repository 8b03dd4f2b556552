// The annotations palette over a fake host and the fake desktop: the list read from the host's
// JSON, the reload by model generation, item texts and the count line, row layout, clicks, keys,
// note editing, deletion, the note-colour menus and palettes.ini's notecolor, tooltips and the
// content dump.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/palettes/annotations_palette.h"
#include "app/palettes/kit.h"
#include "app/palettes/refusal.h"
#include "editing_host.h"
#include "fake_desktop.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace {

using veloui::AnnotationsPalette;

std::string ann_item(int page, int obj, const char* cls, const char* subtype, const char* contents = "",
                     const char* author = "", bool minted = false) {
  return "{\"pageIndex\":" + std::to_string(page) + ",\"objNum\":" + std::to_string(obj) + ",\"cls\":\"" + cls +
         "\",\"subtype\":\"" + subtype + "\",\"contents\":\"" + contents + "\",\"author\":\"" + author +
         "\",\"minted\":" + (minted ? "true" : "false") + ",\"rect\":{\"x\":10,\"y\":20,\"w\":30,\"h\":40}}";
}

class AnnotationsTest : public testpal::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    host.annotations = "[" + ann_item(0, 11, "note", "/Text", "Check the figures", "Ada") + "," +
                       ann_item(0, 12, "markup", "/Square") + "," + ann_item(1, 13, "stamp", "/Stamp", "", "Bob") + "," +
                       ann_item(1, 14, "note", "/Text", "new one", "", true) + "]";
    palette = std::make_unique<AnnotationsPalette>();
    palette->create_window(1);
    palette->set_visible(true);
    host.deliver();
  }
  void TearDown() override {
    veloui::ui_state() = veloui::PaletteShellSeams{};
    palette.reset();
    PaletteTest::TearDown();
  }
  // The content point at the middle of the item row of an object.
  std::pair<double, double> row_of(std::int64_t object) {
    palette->layout_rows();
    for (const AnnotationsPalette::Row& r : palette->rows)
      if (!r.header && palette->groups[r.group].items[r.item].object == object)
        return {100, 25 + r.y - palette->scroll + 8};
    ADD_FAILURE() << "no row for " << object;
    return {0, 0};
  }
  void click(double x, double y, int clicks = 1) { palette->on_mouse_down(x, y, clicks); }
  testpal::EditingHost host;
  testpal::HostScope scope{&host};
  std::unique_ptr<AnnotationsPalette> palette;
};

TEST(AnnotationsModel, ParsingGroupsAndDefaults) {
  std::vector<AnnotationsPalette::PageGroup> groups;
  ASSERT_TRUE(AnnotationsPalette::parse_annotations(
      "[" + ann_item(3, 1, "note", "/Text") + "," + ann_item(0, 2, "note", "/Text") + ",7," +
          ann_item(3, 3, "stamp", "/Stamp") + "," + ann_item(1, 4, "markup", "/Ink") +
          ",{\"objNum\":5.9,\"pageIndex\":1,\"minted\":1}]",
      groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].page, 0);
  EXPECT_EQ(groups[1].page, 1);
  EXPECT_EQ(groups[2].page, 3);
  ASSERT_EQ(groups[2].items.size(), 2u);
  EXPECT_EQ(groups[2].items[0].object, 1);
  EXPECT_EQ(groups[2].items[1].object, 3);
  // The last element: a number truncated, "minted" of another type, no rect.
  const AnnotationsPalette::Item& odd = groups[1].items[1];
  EXPECT_EQ(odd.object, 5);
  EXPECT_FALSE(odd.minted);
  EXPECT_EQ(odd.x + odd.y + odd.w + odd.h, 0);
  EXPECT_EQ(odd.cls, "");
  for (const char* bad : {"{}", "not json", "[1,"}) {
    EXPECT_FALSE(AnnotationsPalette::parse_annotations(bad, groups)) << bad;
    EXPECT_TRUE(groups.empty());
  }
  EXPECT_TRUE(AnnotationsPalette::parse_annotations("[]", groups));
  EXPECT_TRUE(groups.empty());
}

TEST(AnnotationsModel, KindLabelsAndPreviews) {
  const struct {
    const char *cls, *subtype, *label;
  } labels[] = {{"note", "/Whatever", "Note"},        {"sound", "", "Sound"},           {"stamp", "/Stamp", "Stamp"},
                {"markup", "/Square", "Rectangle"},   {"markup", "/Circle", "Ellipse"}, {"markup", "/Line", "Line"},
                {"markup", "/Ink", "Freehand"},       {"markup", "/Polygon", "Drawing"}, {"markup", "/square", "Drawing"},
                {"textMarkup", "/Highlight", "Highlight"}, {"textMarkup", "/StrikeOut", "Strikeout"},
                {"textMarkup", "/Underline", "Underline"}, {"textMarkup", "/Squiggly", "Text Markup"},
                {"textBox", "/FreeText", "Text Box"},  {"annotation", "/Link", "Annotation"}, {"Note", "", "Annotation"}};
  for (const auto& c : labels) {
    AnnotationsPalette::Item it;
    it.cls = c.cls;
    it.subtype = c.subtype;
    EXPECT_EQ(it.kind_label(), c.label) << c.cls << " " << c.subtype;
  }
  const struct {
    const char *contents, *author, *preview;
  } previews[] = {{"  \n", "Ada", "Ada"}, {"  word  ", "Ada", "word"}, {"", "", ""}, {"\t\f\vx\r\n", "", "x"}};
  for (const auto& c : previews) {
    AnnotationsPalette::Item it;
    it.contents = c.contents;
    it.author = c.author;
    EXPECT_EQ(it.preview_text(), c.preview);
  }
}

TEST_F(AnnotationsTest, CountLineAndStates) {
  EXPECT_EQ(palette->count_line(), "4 annotations on 2 pages.");
  // Each count in its language's plural form.
  veloui::set_ui_language("de");
  EXPECT_EQ(palette->count_line(), "4 Anmerkungen auf 2 Seiten.");
  veloui::set_ui_language("ru");
  EXPECT_EQ(palette->count_line(), "4 примечания (2 страницы).");
  veloui::set_ui_language("en");
  host.annotations = "[" + ann_item(2, 5, "note", "/Text") + "]";
  ++host.generation;
  palette->reload(false);
  // A re-read keeps the old rows until its answer comes.
  EXPECT_EQ(palette->item_count(), 4u);
  host.deliver();
  EXPECT_EQ(palette->count_line(), "1 annotation on 1 page.");
  host.annotations = "[]";
  palette->reload(true);
  host.deliver();
  EXPECT_EQ(palette->count_line(), "No annotations.");
  EXPECT_NE(palette->dump_content().find("\"state\":\"empty\""), std::string::npos);
  host.document = false;
  palette->reload(false);
  EXPECT_FALSE(palette->document_open);
  EXPECT_NE(palette->dump_content().find("\"state\":\"none\""), std::string::npos);
}

TEST_F(AnnotationsTest, ReloadByGenerationAndStaleAnswers) {
  // Unforced reloads at one generation read once; a forced one always reads.
  palette->reload(false);
  palette->reload(false);
  EXPECT_TRUE(host.pending_reads.empty());
  palette->reload(true);
  EXPECT_EQ(host.pending_reads.size(), 1u);
  // An answer for another generation than the one awaited changes nothing.
  ++host.generation;
  palette->reload(false);
  ASSERT_EQ(host.pending_reads.size(), 2u);
  const std::string other = "[" + ann_item(0, 99, "note", "/Text") + "]";
  host.deliver(&other);
  EXPECT_TRUE(palette->reading);
  EXPECT_FALSE(palette->find_item(99));
  host.deliver(&other);
  EXPECT_FALSE(palette->reading);
  EXPECT_TRUE(palette->find_item(99));
  // A declined asynchronous read never makes the whole list on the window's thread: the list
  // stands as it was, and the next reload asks the worker again.
  host.accept_async = false;
  ++host.generation;
  const int before = host.sync_reads;
  palette->reload(false);
  EXPECT_EQ(host.sync_reads, before) << "the whole list was made on the window's thread";
  EXPECT_FALSE(palette->reading);
  EXPECT_TRUE(palette->find_item(99));
  host.accept_async = true;
  palette->reload(false);
  ASSERT_EQ(host.pending_reads.size(), 1u);
  host.deliver();
  EXPECT_TRUE(palette->find_item(11));
  EXPECT_FALSE(palette->find_item(99));
  EXPECT_EQ(host.sync_reads, before);
  // An answer that comes after the palette went is dropped.
  host.accept_async = true;
  auto gone = std::make_unique<AnnotationsPalette>();
  gone->reload(true);
  gone.reset();
  host.deliver();
}

TEST_F(AnnotationsTest, RowLayoutAndBands) {
  const double W = palette->width;
  const std::size_t help = veloui::wrap_text(
                               veloui::tr("Click an annotation to go to it; double-click a note to open it. + adds one; "
                                          "Edit changes a note\xE2\x80\x99s text; the palette menu recolors a note and "
                                          "picks the color new notes use; Delete removes it. A row badged "
                                          "\xE2\x80\x9Cunsaved\xE2\x80\x9D lives only in this session until you save "
                                          "\xE2\x80\x94 Edit and Delete work on it all the same."),
                               W - 16, 9, 1)
                               .size();
  const double F = double(std::min<std::size_t>(help, 5)) * 11 + 8;
  EXPECT_EQ(palette->help_band_height(), F);
  EXPECT_EQ(palette->list_view_height(), std::max(0.0, palette->height - 50 - F));
  // One note whose preview wraps to five lines, one with nothing to preview, headers of 18.
  const std::string long_text(400, 'w');
  host.annotations = "[" + ann_item(0, 1, "note", "/Text", "a b c d e f g h i j k l m n o p q r s t u v w x y z aa bb "
                                    "cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt uu vv ww xx yy zz") +
                     "," + ann_item(0, 2, "markup", "/Line") + "," + ann_item(0, 3, "note", "/Text", "one line") + "]";
  palette->reload(true);
  host.deliver();
  palette->layout_rows();
  ASSERT_EQ(palette->rows.size(), 4u);
  EXPECT_TRUE(palette->rows[0].header);
  EXPECT_EQ(palette->rows[0].height, 18);
  EXPECT_EQ(palette->rows[0].count, 3);
  const std::size_t lines = veloui::wrap_text(palette->groups[0].items[0].preview_text(), W - 36, 10, 1).size();
  ASSERT_GE(lines, 3u);
  EXPECT_EQ(palette->rows[1].height, 22 + 25);
  EXPECT_EQ(palette->rows[2].height, 22);
  EXPECT_EQ(palette->rows[3].height, 22 + 13);
  EXPECT_EQ(palette->rows[3].y, 18 + 47 + 22);
  // The note being edited takes 41 whatever its preview.
  palette->selected_object = 1;
  palette->begin_note_edit();
  palette->layout_rows();
  EXPECT_EQ(palette->rows[1].height, 41);
  // Too small a palette leaves no list at all.
  palette->height = 60;
  EXPECT_EQ(palette->list_view_height(), 0);
}

TEST_F(AnnotationsTest, ClicksSelectRevealAndOpen) {
  std::vector<std::string> seen;
  veloui::PaletteShellSeams& seams = veloui::ui_state();
  seams.reveal_page_rect = [&](int page, double x, double y, double w, double h) {
    seen.push_back("reveal " + std::to_string(page) + " " + std::to_string(int(x + y + w + h)));
  };
  seams.open_note_window = [&](int page, std::int64_t obj) {
    seen.push_back("open " + std::to_string(page) + " " + std::to_string(obj));
  };
  auto [x, y] = row_of(12);
  click(x, y);
  EXPECT_EQ(palette->selected_object, 12);
  auto [nx, ny] = row_of(11);
  click(nx, ny, 2);
  auto [sx, sy] = row_of(13);
  click(sx, sy, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"reveal 0 100", "reveal 0 100", "open 0 11", "reveal 1 100"}));
  EXPECT_EQ(palette->selected_object, 13);
  // A page header changes nothing.
  click(100, 25 + 2);
  EXPECT_EQ(palette->selected_object, 13);
  // Object number 0 can never be selected.
  host.annotations = "[" + ann_item(0, 0, "note", "/Text") + "]";
  palette->reload(true);
  host.deliver();
  auto [zx, zy] = row_of(0);
  seen.clear();
  click(zx, zy, 2);
  EXPECT_EQ(palette->selected_object, 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(AnnotationsTest, NoteEditingKeysAndDeletion) {
  auto [x, y] = row_of(11);
  click(x, y);
  // The edit button; Enter with the text unchanged sends nothing.
  click(41, 12);
  EXPECT_EQ(palette->editing_object, 11);
  EXPECT_TRUE(palette->note_field.editing);
  EXPECT_TRUE(palette->on_key_down(13, false, false));
  EXPECT_TRUE(host.calls.empty());
  // Typed text replaces the selection; Enter sends it and reads the list again.
  click(41, 12);
  for (char16_t c : std::u16string(u"Fixed \u00E9")) EXPECT_TRUE(palette->on_char(c));
  EXPECT_TRUE(palette->on_key_down(13, false, false));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "edit_note 0 11 Fixed \xC3\xA9");
  EXPECT_EQ(host.pending_reads.size(), 1u);
  EXPECT_FALSE(veloui::palette_text_editing_active());
  // Escape cancels the edit and keeps the palette; a second Escape hides it.
  click(41, 12);
  EXPECT_TRUE(palette->on_key_down(27, false, false));
  EXPECT_EQ(palette->editing_object, 0);
  EXPECT_TRUE(palette->window()->shown());
  EXPECT_TRUE(palette->on_key_down(27, false, false));
  EXPECT_FALSE(palette->window()->shown());
  palette->set_visible(true);
  // Closing the document while a note is edited leaves no field editing.
  click(41, 12);
  EXPECT_TRUE(veloui::palette_text_editing_active());
  host.document = false;
  palette->reload(false);
  EXPECT_FALSE(veloui::palette_text_editing_active());
  host.document = true;
  palette->reload(true);
  host.deliver();
  // Delete: refused keeps the selection, accepted clears it.
  auto [sx, sy] = row_of(12);
  click(sx, sy);
  host.accept = false;
  click(89, 12);
  EXPECT_EQ(palette->selected_object, 12);
  host.accept = true;
  EXPECT_TRUE(palette->delete_selected());
  EXPECT_EQ(palette->selected_object, 0);
  EXPECT_EQ(host.calls.back(), "delete 0 12");
  // Without a selection the edit and delete buttons are inert.
  const std::size_t calls = host.calls.size();
  click(41, 12);
  click(89, 12);
  EXPECT_EQ(host.calls.size(), calls);
}

TEST_F(AnnotationsTest, NoteColoursAndTheirMenus) {
  auto [x, y] = row_of(11);
  click(x, y);
  // A note read from the file: recolour entries disabled, Edit Note Text enabled.
  std::vector<veloui::PaletteMenuItem> items = palette->menu_items();
  ASSERT_EQ(items.size(), 7u);
  EXPECT_TRUE(items[2].enabled);
  const std::vector<veloui::PaletteMenuItem>& colours = items[3].children;
  ASSERT_EQ(colours.size(), 20u);
  EXPECT_EQ(std::string(colours[0].label), "Selected Note");
  EXPECT_FALSE(colours[1].enabled);
  EXPECT_EQ(colours[11].id, 80);
  EXPECT_TRUE(colours[11].checked);
  // A minted note takes the recolour.
  auto [mx, my] = row_of(14);
  click(mx, my);
  EXPECT_TRUE(palette->menu_items()[3].children[1].enabled);
  palette->on_menu_command(65);
  EXPECT_EQ(host.calls.back(), "note_color 1 14 1.000000,0.600000,0.200000");
  // New notes: Orange is stored as #FF9933 and shown checked, with " ✓" in the pop-up.
  desk.menu_answer = 43000 + 86;
  palette->show_note_color_menu(56, 24);
  EXPECT_EQ(veloui::ini_read_string(ini(), "annotations", "notecolor", ""), "#FF9933");
  desk.menu_answer = 0;
  palette->show_note_color_menu(56, 24);
  EXPECT_EQ(desk.last_menu[0], "0:Selected Note (grayed)");
  EXPECT_EQ(desk.last_menu[11], "43080:Classic Yellow");
  EXPECT_EQ(desk.last_menu[17], "43086:Orange \xE2\x9C\x93");
  // The pop-up's top-left: the window's top-left plus (x + 8, y + 31) DIPs.
  EXPECT_EQ(desk.last_menu_at[0], palette->window()->rect().left + 64);
  EXPECT_EQ(desk.last_menu_at[1], palette->window()->rect().top + 55);
  EXPECT_TRUE(palette->menu_items()[3].children[17].checked);
  palette->on_menu_command(87);
  EXPECT_EQ(veloui::read_new_note_color(), "#F24D40");
  palette->on_menu_command(80);
  EXPECT_EQ(veloui::ini_read(ini(), "annotations", "notecolor"), std::nullopt);
  EXPECT_EQ(veloui::color_hex(0.95, 0.3, 0.25), "#F24D40");
  EXPECT_EQ(veloui::color_hex(-1, 2, 0.5), "#00FF80");
}

TEST_F(AnnotationsTest, AddMenuCommandsAndTools) {
  std::vector<std::string> ran;
  veloui::PaletteShellSeams& seams = veloui::ui_state();
  // Without seams every add entry is disabled.
  desk.menu_answer = 0;
  palette->show_add_menu(8, 24);
  EXPECT_EQ(desk.last_menu[0], "43001:Note (grayed)");
  seams.run_command = [&](const std::string& c) {
    ran.push_back(c);
    return true;
  };
  seams.set_tool = [&](const std::string& t) {
    ran.push_back("tool " + t);
    return true;
  };
  seams.tool_exists = [](const std::string& t) { return t != "pdfline"; };
  desk.menu_answer = 43001;
  palette->show_add_menu(8, 24);
  EXPECT_EQ(desk.last_menu[0], "43001:Note");
  EXPECT_EQ(desk.last_menu[1], ">Stamp");
  EXPECT_EQ(desk.last_menu[10], "43012:Line Tool (grayed)");
  EXPECT_EQ(ran, std::vector<std::string>{"x_add_note"});
  EXPECT_EQ(host.pending_reads.size(), 1u);
  palette->run_palette_command(13);
  palette->run_palette_command(5);
  EXPECT_EQ(ran, (std::vector<std::string>{"x_add_note", "tool pdfpencil", "x_add_stamp_custom"}));
  // Without a document the buttons do nothing and the entries are disabled.
  host.document = false;
  palette->reload(false);
  desk.last_menu.clear();
  click(17 - 9 + 1, 12);
  EXPECT_TRUE(desk.last_menu.empty());
  for (const veloui::PaletteMenuItem& m : palette->menu_items()) {
    if (m.id || m.label) {
      EXPECT_FALSE(m.enabled);
    }
  }
}

TEST_F(AnnotationsTest, TooltipsAndTheDump) {
  host.annotations = "[" + ann_item(0, 31, "note", "/Text", "hi", "Ada", true) + "]";
  palette->reload(true);
  host.deliver();
  auto [x, y] = row_of(31);
  EXPECT_EQ(palette->tooltip_at(x, y),
            "Note \xE2\x80\x94 page 1 \xC2\xB7 by Ada \xC2\xB7 unsaved \xE2\x80\x94 it enters the file on the next save");
  EXPECT_EQ(palette->tooltip_at(90, 12), "Delete the selected annotation");
  EXPECT_EQ(palette->tooltip_at(200, 12), "");
  velowin::JsonValue dump;
  ASSERT_TRUE(velowin::json_parse(palette->dump_content(), &dump, nullptr));
  EXPECT_EQ(velowin::json_find_member(dump, "count_line")->text, "1 annotation on 1 page.");
  const velowin::JsonValue* groups = velowin::json_find_member(dump, "groups");
  ASSERT_EQ(groups->items.size(), 1u);
  EXPECT_EQ(velowin::json_find_member(groups->items[0], "page")->number, 1);
  const velowin::JsonValue& item = velowin::json_find_member(groups->items[0], "items")->items.at(0);
  EXPECT_EQ(velowin::json_find_member(item, "preview")->text, "hi");
  EXPECT_TRUE(velowin::json_find_member(item, "minted")->boolean);
  EXPECT_TRUE(velowin::json_find_member(item, "rect")->is_array());
  EXPECT_EQ(velowin::json_find_member(dump, "toolbar")->items.size(), 4u);
  EXPECT_TRUE(velowin::json_find_member(item, "unsaved")->boolean);
  // Once a save wrote it, the session's note is no longer called unsaved, yet stays recolourable.
  std::string saved = ann_item(0, 31, "note", "/Text", "hi", "Ada", true);
  saved.insert(saved.size() - 1, ",\"unsaved\":false");
  host.annotations = "[" + saved + "]";
  palette->reload(true);
  host.deliver();
  palette->selected_object = 31;
  EXPECT_EQ(palette->tooltip_at(x, y), "Note \xE2\x80\x94 page 1 \xC2\xB7 by Ada");
  EXPECT_TRUE(palette->selected_is_session_note());
  ASSERT_TRUE(velowin::json_parse(palette->dump_content(), &dump, nullptr));
  const velowin::JsonValue& kept = velowin::json_find_member(velowin::json_find_member(dump, "groups")->items.at(0), "items")->items.at(0);
  EXPECT_TRUE(velowin::json_find_member(kept, "minted")->boolean);
  EXPECT_FALSE(velowin::json_find_member(kept, "unsaved")->boolean);
  EXPECT_EQ(veloui::scale_alpha(0xFF007AFF, 0.25), 0x40007AFFu);
  EXPECT_EQ(veloui::scale_alpha(0x80007AFF, 2), 0x80007AFFu);
}

}  // namespace

// Two windows' documents at the same generation: the list is read again for the host in front,
// nothing chosen in the other carries over, a late answer of the other host is dropped, and a
// click on a list still showing the other document acts on neither.
TEST_F(AnnotationsTest, AnotherHostAtTheSameGenerationIsReadAfresh) {
  auto [x, y] = row_of(12);
  click(x, y);
  ASSERT_EQ(palette->selected_object, 12);
  // A read of the first host is under way when the other window comes in front.
  ++host.generation;
  palette->reload(false);
  ASSERT_EQ(host.pending_reads.size(), 1u);
  testpal::EditingHost other;
  other.generation = host.generation;
  other.annotations = "[" + ann_item(0, 40, "markup", "/Circle") + "]";
  veloui::set_document_host_provider([&other] { return static_cast<veloui::DocumentHost*>(&other); });
  palette->reload(false);
  ASSERT_EQ(other.pending_reads.size(), 1u) << "the same generation of another host is read";
  EXPECT_EQ(palette->selected_object, 0);
  EXPECT_FALSE(palette->find_item(11)) << "the other document's list is not shown meanwhile";
  // The first host's answer, at the generation awaited, is not taken for the other's.
  host.deliver();
  EXPECT_TRUE(palette->reading);
  EXPECT_FALSE(palette->find_item(11));
  other.deliver();
  EXPECT_TRUE(palette->find_item(40));
  EXPECT_FALSE(palette->find_item(11));
  // Back to the first window: its list again.
  veloui::set_document_host_provider([this] { return static_cast<veloui::DocumentHost*>(&host); });
  palette->reload(false);
  host.deliver();
  EXPECT_TRUE(palette->find_item(11));
  EXPECT_FALSE(palette->find_item(40));
}

// The document's refusal of a deletion is told on the screen.
TEST_F(AnnotationsTest, ARefusedDeletionShowsItsAlert) {
  std::vector<std::string> alerts;
  veloui::set_palette_refusal_sink(
      [&](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); });
  auto [x, y] = row_of(12);
  click(x, y);
  host.accept = false;
  EXPECT_FALSE(palette->delete_selected());
  veloui::set_palette_refusal_sink({});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Annotation cannot be deleted: That annotation could not be deleted.");
  EXPECT_EQ(palette->selected_object, 12);
}

namespace {

// Runs the main-thread queue until the palette has taken in what it was reading (at most a
// minute: a worker that never answers fails the test, not the run).
bool settle_reading(const AnnotationsPalette& palette) {
  for (int i = 0; i < 60000 && palette.reading; ++i)
    if (veloui::main_thread_queue().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !palette.reading;
}

}  // namespace

// A list long enough to be parsed and measured off the window's thread shows what a list read
// and laid out on it shows: the same groups in page order, each page's items in the order of the
// JSON, and the same rows at the same heights (previews of none, one and two lines among them).
TEST_F(AnnotationsTest, ALongListReadAsideShowsWhatAWholeReadShows) {
  std::string json = "[";
  const char* contents[] = {"", "A short note",
                            "A note long enough that its preview wraps onto a second line of the row and then some "
                            "more words for a third line that is cut",
                            "   "};
  for (int i = 0; i < 1500; ++i) {
    const int page = (i * 7919) % 401;  // pages out of order, several items on most
    json += std::string(i ? "," : "") +
            ann_item(page, 100 + i, i % 3 ? "note" : "markup", "/Square", contents[i % 4], i % 5 ? "Ada" : "");
  }
  json += "]";
  ASSERT_GT(json.size(), std::size_t(64 * 1024)) << "the list is read aside only past this size";
  host.annotations = json;
  host.generation = 7;
  palette->reload(true);
  host.deliver();
  ASSERT_TRUE(settle_reading(*palette));

  AnnotationsPalette whole;
  ASSERT_TRUE(AnnotationsPalette::parse_annotations(json, whole.groups));
  whole.layout_rows();
  palette->ensure_layout();
  ASSERT_EQ(palette->groups.size(), whole.groups.size());
  for (std::size_t g = 0; g < whole.groups.size(); ++g) {
    EXPECT_EQ(palette->groups[g].page, whole.groups[g].page);
    ASSERT_EQ(palette->groups[g].items.size(), whole.groups[g].items.size());
    for (std::size_t i = 0; i < whole.groups[g].items.size(); ++i)
      EXPECT_EQ(palette->groups[g].items[i].object, whole.groups[g].items[i].object);
  }
  ASSERT_EQ(palette->rows.size(), whole.rows.size());
  for (std::size_t r = 0; r < whole.rows.size(); ++r) {
    EXPECT_EQ(palette->rows[r].y, whole.rows[r].y) << r;
    EXPECT_EQ(palette->rows[r].height, whole.rows[r].height) << r;
  }
  EXPECT_EQ(palette->count_line(), "1500 annotations on 401 pages.");
  // Pages come ascending, and within one page the array's order.
  for (std::size_t g = 1; g < palette->groups.size(); ++g) EXPECT_LT(palette->groups[g - 1].page, palette->groups[g].page);
}

// A read that lands after a later one was asked for is not shown over it.
TEST_F(AnnotationsTest, ALongListOvertakenByANewerReadIsDropped) {
  std::string older = "[", newer = "[";
  for (int i = 0; i < 1200; ++i) {
    older += std::string(i ? "," : "") + ann_item(i % 50, 1000 + i, "note", "/Text", "Older note text here");
    newer += std::string(i ? "," : "") + ann_item(i % 60, 5000 + i, "note", "/Text", "Newer note text here");
  }
  older += "]";
  newer += "]";
  host.generation = 8;
  palette->reload(true);
  host.deliver(&older);
  host.generation = 9;
  palette->reload(false);
  host.deliver(&newer);
  ASSERT_TRUE(settle_reading(*palette));
  ASSERT_FALSE(palette->groups.empty());
  EXPECT_EQ(palette->groups.size(), 60u);
  EXPECT_EQ(palette->groups.front().items.front().object, 5000);
}

namespace {

// Counts what workers post to the main-thread queue, so that a test waits for a post it
// expects, not for a time.
struct PostWatch {
  PostWatch() {
    veloui::main_thread_queue().set_wake([this] {
      std::lock_guard<std::mutex> lock(mutex);
      ++posts;
      changed.notify_all();
    });
  }
  ~PostWatch() { veloui::main_thread_queue().set_wake(nullptr); }
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return posts >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int posts = 0;
};

std::string notes_json(int count, int pages, int first_object) {
  std::string json = "[";
  for (int i = 0; i < count; ++i)
    json += std::string(i ? "," : "") + ann_item(i % pages, first_object + i, "note", "/Text", "A note of some words");
  return json + "]";
}

}  // namespace

// A long list prepared aside and already handed back, but not yet taken in when a newer read
// is asked (an edit, or another window's document in front), is dropped, and the newer read's
// answer is shown.
TEST_F(AnnotationsTest, APreparedListLandingAfterANewerReadIsDropped) {
  for (const bool other_host : {false, true}) {
    SCOPED_TRACE(other_host ? "another host" : "a later generation");
    testpal::EditingHost other;
    const std::string older = notes_json(1200, 50, 1000), newer = notes_json(1200, 60, 5000);
    PostWatch watch;
    host.generation = 20;
    palette->reload(true);
    host.deliver(&older);
    ASSERT_TRUE(watch.wait_for(1)) << "the older list was not handed back";
    testpal::EditingHost* next = &host;
    if (other_host) {
      other.generation = host.generation;
      next = &other;
      veloui::set_document_host_provider([&other] { return static_cast<veloui::DocumentHost*>(&other); });
    } else {
      ++host.generation;
    }
    palette->reload(false);
    ASSERT_EQ(next->pending_reads.size(), 1u);
    veloui::main_thread_queue().drain();
    EXPECT_TRUE(palette->reading) << "the older list was taken for the newer read";
    EXPECT_FALSE(palette->find_item(1000));
    next->deliver(&newer);
    ASSERT_TRUE(watch.wait_for(2)) << "the newer list was not handed back";
    ASSERT_TRUE(settle_reading(*palette));
    EXPECT_EQ(palette->groups.size(), 60u);
    EXPECT_TRUE(palette->find_item(5000));
    EXPECT_FALSE(palette->find_item(1000));
    veloui::set_document_host_provider([this] { return static_cast<veloui::DocumentHost*>(&host); });
  }
}
