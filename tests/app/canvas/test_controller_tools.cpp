// The controller's dispatch and its object, text and markup tools on small documents built in
// memory: gates and order, refusal texts, handles and snapping, typing merged into "Typing"
// steps, new text, caret keys and markup toggles. Points are layout units (no view hooks).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <functional>
#include <future>
#include <thread>
#include <mutex>
#include <atomic>

#include "app/canvas/controller/controller.h"
#include "common/pdf_builder.h"
#include "edit/objects/wb_result.h"
#include "foundation/clipboard.h"
#include "foundation/translations.h"

namespace {

const char* kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

// Page 1: "Hello world" at (100, 700) and "Second line" at (100, 600), Helvetica 20; page 2 empty.
std::unique_ptr<velo::Document> text_document() {
  velo::Error err;
  auto doc = velo::Document::initWithBytes(
      testpdf::pages_pdf({kHelvetica, kHelvetica},
                         {"BT /F1 20 Tf 100 700 Td (Hello world) Tj ET BT /F1 20 Tf 100 600 Td (Second line) Tj ET",
                          "0 0 1 rg 100 100 50 50 re f"}),
      &err);
  EXPECT_TRUE(doc) << err.hint;
  return doc;
}

// A window for one controller: its tool, a clock standing still, the alerts and hook calls.
struct Window {
  std::unique_ptr<velo::Document> doc = text_document();
  std::string tool = "select";
  double clock = 100;
  bool insert_mode = false;
  std::vector<std::pair<std::string, std::string>> alerts;
  std::vector<std::string> calls;
  std::unique_ptr<PdfCanvasController> c;

  Window() {
    PdfCanvasController::Hooks h;
    h.document = [this] { return doc.get(); };
    h.current_tool = [this] { return tool; };
    h.set_tool = [this](const std::string& id) {
      calls.push_back("set_tool " + id);
      const std::string previous = tool;
      tool = id;
      c->tool_changed(previous, id);
    };
    h.text_insert_mode = [this] { return insert_mode; };
    h.clock = [this] { return clock; };
    h.show_alert = [this](const std::string& t, const std::string& m) { alerts.emplace_back(t, m); };
    h.zoom_at = [this](const CanvasPointerEvent&, double f) { calls.push_back("zoom_at " + std::to_string(f)); };
    h.zoom_to_rect = [this](double, double, double, double) { calls.push_back("zoom_to_rect"); };
    h.create_at = [this](const std::string& id, double, double, double w, double hh) {
      calls.push_back("create_at " + id + " " + std::to_string(int(w)) + "x" + std::to_string(int(hh)));
    };
    h.edit_focus_entered = [this](const std::string& id, std::int64_t) { calls.push_back("enter " + id); };
    h.edit_focus_left = [this](const std::string& id) { calls.push_back("leave " + id); };
    c = std::make_unique<PdfCanvasController>(std::move(h));
  }

  void use(const std::string& id) {
    const std::string previous = tool;
    tool = id;
    c->tool_changed(previous, id);
  }
  // The centre of glyph `g` of page 0.
  velo::Point glyph(std::int64_t g) {
    const std::vector<velo::Rect> r = doc->textRangeRects(0, velo::Range{g, 1});
    EXPECT_FALSE(r.empty());
    return r.empty() ? velo::Point{} : velo::Point{r[0].x + r[0].width / 2, r[0].y + r[0].height / 2};
  }
  static CanvasPointerEvent at(velo::Point p, int clicks = 1, int mods = 0) {
    CanvasPointerEvent e;
    e.view_x = e.doc_x = p.x;
    e.view_y = e.doc_y = p.y;
    e.click_count = clicks;
    e.modifiers = mods;
    return e;
  }
  bool click(velo::Point p, int clicks = 1, int mods = 0) {
    const bool taken = c->pointer_down(at(p, clicks, mods));
    c->pointer_up(at(p, clicks, mods));
    return taken;
  }
  void drag(velo::Point from, velo::Point to, int mods = 0) {
    c->pointer_down(at(from, 1, mods));
    for (int k = 1; k <= 4; ++k)
      c->pointer_drag(at(velo::Point{from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4}, 1, mods));
    c->pointer_up(at(to, 1, mods));
  }
  bool key(int code, int mods = 0) {
    CanvasKeyEvent k;
    k.key = code;
    k.modifiers = mods;
    return c->key_down(k);
  }
  void type(const std::string& text) {
    CanvasKeyEvent k;
    k.text = text;
    c->char_input(k);
  }
  std::string page_text(std::int64_t page = 0) {
    return doc->textOfRange(page, velo::Range{0, doc->glyphCount(page)}, nullptr).value_or("");
  }
};

}  // namespace

TEST(CanvasObjects, CommandIdsAndRefusalTexts) {
  EXPECT_EQ(object_command_id("x_bring_to_front"), "obj_front");
  EXPECT_EQ(object_command_id("x_send_to_back"), "obj_back");
  EXPECT_EQ(object_command_id("obj_duplicate"), "obj_duplicate");
  EXPECT_EQ(object_command_id("X_BRING_TO_FRONT"), "");
  EXPECT_EQ(object_command_id("obj_front "), "");
  const std::string shared_move =
      "This object shares its position, colour or clipping with other content on the page, so it can\u2019t be "
      "duplicated on its own without altering that content as well. Your document was left unchanged. Tip: select "
      "the neighbouring objects too and move them together.";
  struct Case {
    std::optional<std::string> refusal;
    const char* verb;
    std::string text;
  } cases[] = {
      {"clip-installer: q W n", "moved", "This object can\u2019t be moved: it sets a clip the rest of the page paints through."},
      {"mc-crossing", "resized", "This object can\u2019t be resized: it sits across a tagged-content span."},
      {"oid-not-found: p0/9", "deleted", "That object is no longer there \u2014 the page changed underneath. Pick it again."},
      {"page-invalid", "moved", "This page can\u2019t be edited, so nothing was moved."},
      {"gstate-mismatch: cm", "duplicated", shared_move},
      {"verify-failed", "resized",
       "This object shares its position, colour or clipping with other content on the page, so it can\u2019t be "
       "resized on its own without altering that content as well. Your document was left unchanged. Tip: select the "
       "neighbouring objects too and resize them together."},
      {"gstate-mismatch", "reordered",
       "This object can\u2019t change its stacking order here: somewhere else on the page it would be drawn with a "
       "different transform, colour or clip, so nothing was written."},
      {"already at the front", "reordered", "This object is already in front of everything else on the page."},
      {"already at the back", "reordered", "This object is already behind everything else on the page."},
      {std::nullopt, "deleted", "This object can\u2019t be deleted here."},
      {"something else", "moved", "This object can\u2019t be moved here."},
  };
  for (const Case& k : cases) EXPECT_EQ(object_refusal_text(k.refusal, k.verb), k.text) << k.refusal.value_or("none");
  // Every refusal reads in the user's language, none left in English.
  veloui::set_ui_language("de");
  for (const Case& k : cases) {
    const std::string german = object_refusal_text(k.refusal, k.verb);
    EXPECT_NE(german, k.text) << k.refusal.value_or("none");
    EXPECT_FALSE(german.empty());
  }
  veloui::set_ui_language("en");
}

TEST(CanvasObjects, HandlesSnappingAndResizeGeometry) {
  std::string h;
  // A 4-unit-wide object: the handles overlap and the top-left one wins.
  ASSERT_TRUE(handle_at_point(0, 0, 4, 4, 1, 1, 6.5, &h));
  EXPECT_EQ(h, "nw");
  ASSERT_TRUE(handle_at_point(0, 0, 100, 50, 100, 25, 6.5, &h));
  EXPECT_EQ(h, "e");
  ASSERT_TRUE(handle_at_point(0, 0, 100, 50, 52, 55, 6.5, &h));
  EXPECT_EQ(h, "s");
  EXPECT_FALSE(handle_at_point(0, 0, 100, 50, 50, 25, 6.5, &h));

  Window w;
  PdfCanvasController& c = *w.c;
  velo::ObjectPick pick;
  pick.oid = "p0/1";
  pick.bounds = velo::Rect{8, 18, 104, 54};  // margins 2 left, 2 top, 2 right, 2 bottom
  pick.frame = velo::Rect{10, 20, 100, 50};
  pick.resizable = true;
  c.selected_object = pick;
  c.resizing = true;
  struct Case {
    const char* handle;
    double dx, dy, sx, sy, ax, ay, w, h;
  } cases[] = {
      {"e", 30, 7, 1.3, 1, 10, 20, 130, 50},
      {"nw", -10, -10, 1.1, 1.2, 110, 70, 110, 60},
      {"w", 500, 0, 0.01, 1, 110, 20, 1, 50},  // past the right edge: one unit wide, no mirroring
      {"s", 0, 25, 1, 1.5, 10, 20, 100, 75},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.handle);
    c.resize_handle = k.handle;
    c.drag_origin = velo::Point{0, 0};
    c.drag_current = velo::Point{k.dx, k.dy};
    PdfCanvasController::ResizeGeometry g;
    ASSERT_TRUE(c.object_resize_geometry(&g));
    EXPECT_NEAR(g.sx, k.sx, 1e-9);
    EXPECT_NEAR(g.sy, k.sy, 1e-9);
    EXPECT_NEAR(g.ax, k.ax, 1e-9);
    EXPECT_NEAR(g.ay, k.ay, 1e-9);
    EXPECT_NEAR(g.box.width, k.w, 1e-9);
    EXPECT_NEAR(g.box.height, k.h, 1e-9);
    EXPECT_NEAR(g.bounds.width, k.w + 4, 1e-9);
    const CanvasRect preview = object_preview_rect(c);
    EXPECT_NEAR(preview.width, k.w + 4, 1e-9);
  }
  c.selected_object->frame.height = 0;
  EXPECT_FALSE(c.object_resize_geometry(nullptr));

  // Shift snaps a move to 45 degrees, keeping the length; a resize is never snapped.
  c.resizing = false;
  c.moving = true;
  c.selected_object->frame.height = 50;
  c.drag_origin = velo::Point{0, 0};
  struct Snap {
    double x, y, ex, ey;
  } snaps[] = {{10, 4, std::hypot(10, 4), 0}, {10, 9, std::hypot(10, 9) / std::sqrt(2), std::hypot(10, 9) / std::sqrt(2)}};
  for (const Snap& s : snaps) {
    c.object_pointer_drag(velo::Point{s.x, s.y}, true);
    EXPECT_NEAR(c.drag_current.x, s.ex, 1e-9);
    EXPECT_NEAR(c.drag_current.y, s.ey, 1e-9);
  }
  c.moving = false;
  c.resizing = true;
  c.object_pointer_drag(velo::Point{10, 4}, true);
  EXPECT_EQ(c.drag_current.y, 4);
}

TEST(CanvasObjects, PickMoveNudgeCommandsAndStaleness) {
  Window w;
  w.use("pdfobject");
  PdfCanvasController& c = *w.c;
  velo::Document& d = *w.doc;
  int announced = 0;
  object_selection_hook() = [&](const std::optional<velo::ObjectPick>&, const CanvasRect&) { ++announced; };

  // Nothing selected: a command shows "Object not found", the Delete key goes on.
  EXPECT_TRUE(c.run_object_command("x_bring_to_front"));
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].first, "Object not found");
  EXPECT_FALSE(c.delete_selected_object());
  EXPECT_FALSE(c.object_command_enabled("obj_delete"));
  EXPECT_FALSE(w.key(38, kModCtrl));  // nothing to restack: the key goes on
  w.alerts.clear();

  // A press and release without moving selects and edits nothing.
  const velo::Point hello = w.glyph(1);
  EXPECT_TRUE(w.click(hello));
  ASSERT_TRUE(c.selected_object);
  EXPECT_EQ(announced, 1);
  EXPECT_FALSE(d.canUndo());
  EXPECT_EQ(d.selectedElementId, c.selected_object->oid);
  w.click(hello);  // the same object again: no second announcement
  EXPECT_EQ(announced, 1);

  // (0.4, 0.4) is a click; (0.5, 0) moves.
  w.drag(hello, velo::Point{hello.x + 0.4, hello.y + 0.4});
  EXPECT_FALSE(d.canUndo());
  const double x0 = c.selected_object->bounds.x;
  w.drag(hello, velo::Point{hello.x + 0.5, hello.y});
  ASSERT_TRUE(d.canUndo());
  ASSERT_TRUE(c.selected_object);
  EXPECT_NEAR(c.selected_object->bounds.x, x0 + 0.5, 0.01);

  // Arrows nudge by 1, with Shift by 10; with Ctrl they are no nudge.
  const double x1 = c.selected_object->bounds.x;
  EXPECT_TRUE(w.key(39));
  EXPECT_NEAR(c.selected_object->bounds.x, x1 + 1, 0.01);
  EXPECT_TRUE(w.key(39, kModShift));
  EXPECT_NEAR(c.selected_object->bounds.x, x1 + 11, 0.01);
  EXPECT_FALSE(w.key(39, kModCtrl));
  EXPECT_NEAR(c.selected_object->bounds.x, x1 + 11, 0.01);

  // Duplicate: the copy, 20 right and 20 down, becomes the selection.
  const velo::Rect before = c.selected_object->bounds;
  EXPECT_TRUE(c.object_command_enabled("x_duplicate"));
  EXPECT_TRUE(c.run_object_command("x_duplicate"));
  EXPECT_TRUE(w.alerts.empty());
  ASSERT_TRUE(c.selected_object);
  EXPECT_NEAR(c.selected_object->bounds.x, before.x + 20, 0.01);
  EXPECT_NEAR(c.selected_object->bounds.y, before.y + 20, 0.01);
  EXPECT_EQ(d.undoLabel().empty(), false);

  // Ctrl+Up and Ctrl+Down restack the selection as the Arrange commands do, with Shift all the way.
  EXPECT_TRUE(w.key(38, kModCtrl | kModShift));
  EXPECT_TRUE(w.alerts.empty());
  ASSERT_TRUE(c.selected_object);
  EXPECT_FALSE(c.selected_object->canMoveForward);
  EXPECT_EQ(d.undoLabel(), "Bring to Front");
  EXPECT_TRUE(w.key(38, kModCtrl));  // at the front: it says why nothing moved
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].first, "Object cannot be changed");
  w.alerts.clear();
  EXPECT_TRUE(w.key(40, kModCtrl | kModShift));
  ASSERT_TRUE(c.selected_object);
  EXPECT_FALSE(c.selected_object->canMoveBackward);
  EXPECT_EQ(d.undoLabel(), "Send to Back");
  EXPECT_TRUE(w.key(38, kModCtrl));
  ASSERT_TRUE(c.selected_object);
  EXPECT_TRUE(c.selected_object->canMoveBackward);
  EXPECT_EQ(d.undoLabel(), "Bring Forward");
  EXPECT_TRUE(w.key(40, kModCtrl));
  ASSERT_TRUE(c.selected_object);
  EXPECT_FALSE(c.selected_object->canMoveBackward);
  EXPECT_EQ(d.undoLabel(), "Send Backward");
  EXPECT_TRUE(w.alerts.empty());

  // An undo rebuilds the objects: the next command finds the selection stale and drops it.
  announced = 0;
  d.undo();
  EXPECT_TRUE(c.run_object_command("obj_delete"));
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].first, "Object not found");
  EXPECT_FALSE(c.selected_object);
  EXPECT_EQ(announced, 1);

  // The context menu picks first; on empty page area it drops the selection and offers nothing.
  std::vector<CanvasMenuItem> menu = object_context_menu(c, w.glyph(2));
  ASSERT_EQ(menu.size(), 7u);
  EXPECT_EQ(menu[0].label, "Delete");
  EXPECT_TRUE(menu[2].separator);
  EXPECT_EQ(menu[6].id, "obj_back");
  ASSERT_TRUE(c.selected_object);
  // In every other language each item is the catalogue's, none left in English.
  for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
    veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
    const std::vector<CanvasMenuItem> shown = object_context_menu(c, w.glyph(2));
    ASSERT_EQ(shown.size(), menu.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
      if (menu[i].separator) continue;
      const char* entry = veloui::tr_lookup(menu[i].label.c_str());
      ASSERT_NE(entry, nullptr) << veloui::kUiLanguageCodes[language] << " " << menu[i].label;
      EXPECT_EQ(shown[i].label, entry) << veloui::kUiLanguageCodes[language];
      EXPECT_EQ(shown[i].id, menu[i].id);
    }
  }
  veloui::set_ui_language("en");
  EXPECT_TRUE(object_context_menu(c, velo::Point{w.glyph(2).x, w.glyph(2).y + 300}).empty());
  EXPECT_FALSE(c.selected_object);

  // The text tool does not run object commands; a switch away drops the selection.
  w.click(hello);
  ASSERT_TRUE(c.selected_object);
  w.use("text");
  EXPECT_FALSE(c.selected_object);
  EXPECT_FALSE(c.run_object_command("x_send_to_back"));
  object_selection_hook() = nullptr;
}

// The window's listeners (the edit palette among them) ask whether the selection they hear of is
// still valid: a new pick must already count as current, also after the page changed.
TEST(CanvasObjects, ANewSelectionIsValidForThoseWhoHearOfIt) {
  Window w;
  w.use("pdfobject");
  PdfCanvasController& c = *w.c;
  velo::Document& d = *w.doc;
  std::vector<bool> heard;
  c.hooks.object_selection_changed = [&] { heard.push_back(c.object_selection_valid(&d)); };
  const velo::Point hello = w.glyph(1), second = w.glyph(13);
  EXPECT_TRUE(w.click(hello));
  ASSERT_TRUE(c.selected_object);
  w.drag(hello, velo::Point{hello.x + 5, hello.y});  // an edit: the page's objects are new
  ASSERT_TRUE(c.selected_object);
  EXPECT_TRUE(c.select_object_at(second.x, second.y));
  ASSERT_TRUE(c.selected_object);
  ASSERT_EQ(object_context_menu(c, hello).size(), 7u);
  ASSERT_TRUE(c.selected_object);
  EXPECT_EQ(heard, (std::vector<bool>{true, true, true})) << "each pick heard once, and valid";
  c.clear_object_selection();
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_FALSE(heard.back());
}

TEST(CanvasText, TypingMergesWithinTwoSecondsOnlyWhileNothingElseChanged) {
  Window w;
  w.use("text");
  PdfCanvasController& c = *w.c;
  velo::Document& d = *w.doc;
  // A double click selects the word; typing replaces it, keystrokes 1.5 s apart make one step.
  w.click(w.glyph(7), 1);
  EXPECT_TRUE(w.click(w.glyph(7), 2));
  ASSERT_TRUE(d.hasTextSelection());
  EXPECT_EQ(d.selectionRangeOnStartPage().start, 6);
  EXPECT_EQ(d.selectionRangeOnStartPage().count, 5);
  w.type("d");
  w.clock += 1.5;
  w.type("l");
  w.clock += 1.5;
  w.type("r");
  EXPECT_EQ(d.undoLabel(), "Typing");
  EXPECT_TRUE(w.key(13));
  EXPECT_EQ(w.page_text().substr(0, 9), "Hello dlr");
  d.undo();
  EXPECT_FALSE(d.canUndo()) << d.undoLabel();
  EXPECT_EQ(w.page_text().substr(0, 11), "Hello world");

  // 2.5 s apart: two steps.
  w.click(w.glyph(10), 2);
  w.type("x");
  w.clock += 2.5;
  w.type("y");
  w.key(13);
  d.undo();
  EXPECT_TRUE(d.canUndo());
  d.undo();
  EXPECT_FALSE(d.canUndo());

  // An undo between two quick keystrokes: the second starts a step of its own.
  w.click(w.glyph(10), 2);
  w.type("x");
  c.prepare_typing_undo();
  EXPECT_TRUE(d.mergeTyping);
  d.undo();
  c.prepare_typing_undo();
  EXPECT_FALSE(d.mergeTyping);
  c.cancel_typing();
  w.click(w.glyph(6), 2);
  w.type("q");
  w.type("r");
  EXPECT_EQ(w.page_text().substr(0, 8), "Hello qr");
  d.undo();
  EXPECT_EQ(w.page_text().substr(0, 11), "Hello world");
}

TEST(CanvasText, CaretKeysDeletionAndRefusals) {
  Window w;
  w.use("text");
  velo::Document& d = *w.doc;
  // A click on the left half of "w" puts the caret before it.
  velo::Point p = w.glyph(6);
  const std::vector<velo::Rect> r = d.textRangeRects(0, velo::Range{6, 1});
  p.x = r[0].x + 1;
  w.click(p);
  ASSERT_EQ(d.textCaretIndex(), 6);
  // Shift+Right selects, Left collapses to the left end.
  EXPECT_TRUE(w.key(39, kModShift));
  EXPECT_TRUE(w.key(39, kModShift));
  ASSERT_TRUE(d.hasTextSelection());
  EXPECT_EQ(d.selectionRangeOnStartPage().count, 2);
  EXPECT_TRUE(w.key(37));
  EXPECT_FALSE(d.hasTextSelection());
  EXPECT_EQ(d.textCaretIndex(), 6);
  // Backspace deletes the space before "world".
  EXPECT_TRUE(w.key(8));
  EXPECT_EQ(w.page_text().substr(0, 10), "Helloworld");
  EXPECT_TRUE(w.key(13));
  // Backspace at the start of the page's text changes nothing and adds no step.
  p = w.glyph(0);
  p.x = d.textRangeRects(0, velo::Range{0, 1})[0].x + 0.5;
  w.click(p);
  ASSERT_EQ(d.textCaretIndex(), 0);
  const std::string label = d.undoLabel();
  EXPECT_TRUE(w.key(8));
  EXPECT_EQ(d.undoLabel(), label);
  w.key(27);

  // Control characters are never typed.
  CanvasKeyEvent tab;
  tab.text = "\t";
  EXPECT_FALSE(w.c->char_input(tab));

  struct Refusal {
    const char *name, *character, *edit, *insert;
  } refusals[] = {
      {"glyph-missing", "\xE2\x82\xAC", "The character \u201C\u20AC\u201D is not available in this page\u2019s embedded fonts.",
       "The character \u201C\u20AC\u201D is not available in this page\u2019s embedded fonts."},
      {"font-mint-unavailable", "\xE4\xB8\xAD", "The character \u201C\u4E2D\u201D is not available in this page\u2019s embedded fonts.",
       "\u201C\u4E2D\u201D isn\u2019t in the standard font this editor can add to a PDF. Latin text works; this character "
       "needs font embedding, which isn\u2019t supported yet."},
      {"font-mint-unavailable", "", "That character is not available in this page\u2019s embedded fonts.",
       "This text is outside the standard font this editor can add to a PDF. Latin text works; other scripts need font "
       "embedding, which isn\u2019t supported yet."},
      {"selection-not-editable", "x", "This selection can\u2019t be edited here \u2014 it spans text the editor can\u2019t rewrite.",
       "Text can\u2019t be added here."},
      {"page-invalid", "", "This page can\u2019t be changed now. Save the file, then open it again.",
       "Text can\u2019t be added to this page \u2014 save the file first, then reopen it."},
  };
  for (const Refusal& k : refusals) {
    EXPECT_EQ(PdfCanvasController::edit_refusal_message(k.name, k.character), k.edit) << k.name;
    EXPECT_EQ(PdfCanvasController::insert_refusal_message(k.name, k.character), k.insert) << k.name;
  }
  // In Japanese each is a sentence of that language, with the character in it.
  veloui::set_ui_language("ja");
  for (const Refusal& k : refusals) {
    const std::string edit = PdfCanvasController::edit_refusal_message(k.name, k.character);
    const std::string insert = PdfCanvasController::insert_refusal_message(k.name, k.character);
    EXPECT_NE(edit, k.edit) << k.name;
    EXPECT_NE(insert, k.insert) << k.name;
    if (*k.character && std::string(k.edit).find("\xE2\x80\x9C" + std::string(k.character)) != std::string::npos) {
      EXPECT_NE(edit.find(k.character), std::string::npos) << k.name;
    }
  }
  veloui::set_ui_language("en");
}

// Every refusal the editor and the document can give has its own sentence, in every language of
// the catalogue; where one name covers several causes the editor's detail picks the sentence.
TEST(CanvasText, EveryRefusalSaysItsReason) {
  const std::string generic = PdfCanvasController::edit_refusal_message("", "");
  std::vector<std::string> names;
  for (int code = 1; code <= 23; ++code) names.push_back(pdfw::refusal_name(static_cast<pdfw::Refusal>(code)));
  for (const char* name : {"selection-not-editable", "no-text-marked", "page-has-no-text", "stale-selection"})
    names.push_back(name);
  EXPECT_EQ(pdfw::refusal_name(static_cast<pdfw::Refusal>(24)), std::string("?")) << "a code this table lacks";
  struct Cause {
    const char *name, *detail, *sentence;
  } causes[] = {
      {"text-unsupported",
       "the selection crosses an operator that repositions the line (Td/Tm/T*), which cannot be re-authored",
       "The selection crosses a point where the file places its text anew, so it can\u2019t be rewritten in one piece. "
       "Edit the words on each side of it separately."},
      {"text-unsupported", "the selection crosses a change of font, size or spacing, so one compensation cannot be truthful",
       "The selection mixes fonts, sizes or spacing, so it can\u2019t be rewritten in one piece. Edit each part "
       "separately."},
      {"text-unsupported", "Type 3 fonts cannot be edited in place",
       "This text uses a drawn (Type 3) font, which the editor can\u2019t rewrite."},
      {"text-unsupported", "a reason still to come",
       "The font or layout of this text can\u2019t be rewritten by the editor."},
      {"text-would-overlap",
       "the new text is longer than the room before the next word, and the text after it is placed on its own, so it "
       "cannot move aside",
       "The new text is too long for its place: the words after it are placed on their own and can\u2019t move aside. "
       "Try a shorter text."},
      {"text-would-overlap", "a bigger size here would print over the text after it on the same line",
       "The change would make this text print over the text after it on the same line."},
      {"page-invalid", "content parse failed: unbalanced string",
       "The content of this page could not be read, so it can\u2019t be changed."},
  };
  for (const Cause& k : causes)
    EXPECT_EQ(PdfCanvasController::edit_refusal_message(k.name, "", k.detail), k.sentence) << k.detail;

  std::map<std::string, std::string> english;
  for (const std::string& name : names) {
    const std::string sentence = PdfCanvasController::edit_refusal_message(name, "");
    EXPECT_NE(sentence, generic) << name;
    english[name] = sentence;
  }
  for (const char* lang : {"de", "fr", "ja", "ru", "es", "it", "pt-BR", "nl", "zh-Hans", "zh-Hant", "ko"}) {
    veloui::set_ui_language(lang);
    for (const std::string& name : names)
      EXPECT_NE(PdfCanvasController::edit_refusal_message(name, ""), english[name]) << lang << " " << name;
    for (const Cause& k : causes)
      EXPECT_NE(PdfCanvasController::edit_refusal_message(k.name, "", k.detail), k.sentence) << lang << " " << k.detail;
  }
  veloui::set_ui_language("en");
}

// A word whose letters the file places in two pieces (a Td between them) cannot be retyped: the
// typed word gives one alert, which says why, and Enter after it closes the edit without a
// second one and without deleting the word. A new attempt is a new action with its own alert.
TEST(CanvasText, ARefusedWordAlertsOnceWithItsReason) {
  Window w;
  velo::Error err;
  w.doc = velo::Document::initWithBytes(
      testpdf::pages_pdf({kHelvetica}, {"BT /F1 20 Tf 100 700 Td (Hel) Tj 30 0 Td (lo world) Tj ET"}), &err);
  ASSERT_TRUE(w.doc) << err.hint;
  w.use("text");
  velo::Document& d = *w.doc;
  const std::string before = w.page_text();
  ASSERT_EQ(before.substr(0, 11), "Hello world");
  EXPECT_TRUE(w.click(w.glyph(1), 2));
  ASSERT_TRUE(d.hasTextSelection());
  ASSERT_EQ(d.selectionRangeOnStartPage().start, 0);
  ASSERT_EQ(d.selectionRangeOnStartPage().count, 5);
  const std::string reason =
      "The selection crosses a point where the file places its text anew, so it can\u2019t be rewritten in one piece. "
      "Edit the words on each side of it separately.";
  for (const char* letter : {"H", "o", "w", "d", "y"}) w.type(letter);
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].first, "Text cannot be edited");
  EXPECT_EQ(w.alerts[0].second, reason);
  EXPECT_TRUE(w.key(13));
  EXPECT_EQ(w.alerts.size(), 1u) << "Enter after a refused word shows nothing more";
  EXPECT_FALSE(w.c->typing_active);
  EXPECT_EQ(w.page_text(), before) << "and deletes nothing";
  EXPECT_FALSE(d.canUndo());

  EXPECT_TRUE(w.click(w.glyph(1), 2));
  w.type("X");
  ASSERT_EQ(w.alerts.size(), 2u) << "a new attempt is a new action";
  EXPECT_EQ(w.alerts[1].second, reason);
  w.key(27);
  EXPECT_EQ(w.page_text(), before);
}

TEST(CanvasText, NewTextIsCommittedUnderTheToolItWasTypedWith) {
  Window w;
  w.use("text");
  w.insert_mode = true;
  velo::Document& d = *w.doc;
  const std::int64_t glyphs = d.glyphCount(0);
  const velo::Point empty{w.glyph(0).x, w.glyph(0).y + 40};
  EXPECT_TRUE(w.click(empty));
  ASSERT_TRUE(w.c->typing_active);
  EXPECT_TRUE(w.c->typing_new_text);
  // The input method's caret: 12 units tall, ending at the point.
  CanvasRect caret;
  ASSERT_TRUE(w.c->ime_caret_rect(&caret));
  EXPECT_DOUBLE_EQ(caret.x, empty.x);
  EXPECT_DOUBLE_EQ(caret.y, empty.y - 12);
  EXPECT_DOUBLE_EQ(caret.height, 12);
  // Backspace and Delete take a whole cluster off the pending text.
  w.type("Hi");
  w.type("\xF0\x9F\x98\x80\xCC\x81");
  EXPECT_EQ(w.c->typing_pending.size(), 5u);
  EXPECT_TRUE(w.key(46));
  EXPECT_EQ(w.c->typing_pending, u"Hi");
  // A tool switch commits the text under the tool it was typed with.
  w.use("select");
  EXPECT_FALSE(w.c->typing_active);
  EXPECT_GT(d.glyphCount(0), glyphs);
  EXPECT_TRUE(d.canUndo());
  EXPECT_NE(std::find(w.calls.begin(), w.calls.end(), "leave pdf-page-0"), w.calls.end());
  EXPECT_TRUE(w.alerts.empty());

  // A new document (reset) drops typed text without committing it.
  const std::int64_t committed = d.glyphCount(0);
  w.use("text");
  w.click(velo::Point{empty.x, empty.y + 30});
  w.type("Zz");
  w.c->reset();
  EXPECT_FALSE(w.c->typing_active);
  EXPECT_EQ(d.glyphCount(0), committed);
}

// Each markup tool dragged over a blank spot of a page with text marks nothing, leaves the
// document unmodified and says that the drag crossed no text; a drag that starts beside the text
// and crosses it still marks it.
TEST(CanvasMarkup, ADragOverABlankSpotMarksNothingAndSaysSo) {
  for (const char* tool : {"pdfhighlight", "pdfstrikeout", "pdfunderline"}) {
    SCOPED_TRACE(tool);
    Window w;
    w.use(tool);
    velo::Document& d = *w.doc;
    const velo::Point a{w.glyph(0).x, w.glyph(0).y + 200}, b{w.glyph(0).x + 150, w.glyph(0).y + 260};
    w.drag(a, b);
    EXPECT_FALSE(d.canUndo()) << d.undoLabel();
    EXPECT_FALSE(d.isModified());
    EXPECT_FALSE(d.hasTextSelection());
    ASSERT_EQ(w.alerts.size(), 1u);
    EXPECT_EQ(w.alerts[0].first, PdfCanvasController::markup_tool_title(tool) + " found no text here");
    const velo::Point before{w.glyph(0).x - 6, w.glyph(0).y};
    w.drag(before, w.glyph(3));
    EXPECT_TRUE(d.canUndo());
    EXPECT_EQ(w.alerts.size(), 1u);
  }
}

TEST(CanvasMarkup, DragsToggleAndToolSwitchMarksAtOnce) {
  Window w;
  w.use("pdfhighlight");
  velo::Document& d = *w.doc;
  // A plain click on text marks nothing and says nothing.
  w.click(w.glyph(1));
  EXPECT_FALSE(d.canUndo());
  EXPECT_TRUE(w.alerts.empty());
  // A drag across "Hello" adds a highlight; the same drag again removes it.
  w.drag(w.glyph(0), w.glyph(4));
  ASSERT_TRUE(d.canUndo());
  EXPECT_FALSE(d.hasTextSelection());
  w.drag(w.glyph(0), w.glyph(4));
  EXPECT_EQ(d.undoLabel(), "Remove Highlight");
  // A press on a page without text explains itself.
  const velo::Rect page2 = d.pageSlotRect(1);
  w.click(velo::Point{page2.x + page2.width / 2, page2.y + page2.height / 2});
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].first, "Highlight Text found no text on this page");
  // Text selected with the text tool is underlined as soon as the underline tool is chosen.
  w.use("text");
  w.click(w.glyph(7), 2);
  ASSERT_TRUE(d.hasTextSelection());
  const std::string label = d.undoLabel();
  w.use("pdfunderline");
  EXPECT_NE(d.undoLabel(), label);
  EXPECT_FALSE(d.hasTextSelection());
  EXPECT_EQ(PdfCanvasController::markup_tool_title("pdfstrikeout"), "Strike Out Text");
  EXPECT_EQ(PdfCanvasController::markup_tool_title("other"), "Highlight Text");
}

TEST(CanvasDispatch, ZoomPlacementEscapeSelectAllAndCopy) {
  Window w;
  PdfCanvasController& c = *w.c;
  velo::Document& d = *w.doc;
  // Zoom: a click doubles, Alt halves, a marquee of 4 or less is a click, a larger one zooms to
  // the rectangle and leaves for "select".
  w.use("zoom");
  const velo::Point o{10, 10};
  w.click(o);
  w.click(o, 1, kModAlt);
  w.drag(o, velo::Point{14, 30});
  w.drag(o, velo::Point{40, 40});
  const std::vector<std::string> zooms = {"zoom_at 2.000000", "zoom_at 0.500000", "zoom_at 2.000000", "zoom_to_rect",
                                          "set_tool select"};
  EXPECT_EQ(w.calls, zooms);
  EXPECT_EQ(w.tool, "select");
  w.calls.clear();
  // Notes and links: a click gives a zero-size rectangle, a drag its rectangle.
  w.use("pdfnote");
  w.click(o);
  w.drag(o, velo::Point{50, 40});
  w.use("pdflink");
  w.drag(o, velo::Point{12, 11});
  const std::vector<std::string> created = {"create_at pdfnote 0x0", "create_at pdfnote 40x30", "create_at pdflink 0x0"};
  EXPECT_EQ(w.calls, created);
  EXPECT_FALSE(c.is_animating());
  // The hand tool takes no press.
  w.use("xhand");
  EXPECT_FALSE(c.pointer_down(Window::at(w.glyph(1))));

  // Escape clears the find highlights first, then the text selection, one per key.
  w.use("text");
  EXPECT_TRUE(c.select_all_text());
  ASSERT_TRUE(d.hasTextSelection());
  EXPECT_TRUE(velo::clipboard_write_text("before"));
  const std::optional<std::string> copied = c.copy_selection_text(nullptr);
  ASSERT_TRUE(copied);
  EXPECT_NE(copied->find("Hello world"), std::string::npos);
  c.set_find_highlights({velo::Rect{0, 0, 5, 5}}, {});
  EXPECT_TRUE(w.key(27));
  EXPECT_TRUE(c.find_all.empty());
  EXPECT_FALSE(d.hasTextSelection());  // clearing the find clears the document's selection too
  w.click(w.glyph(7), 2);
  ASSERT_TRUE(d.hasTextSelection());
  EXPECT_TRUE(w.key(27));
  EXPECT_FALSE(d.hasTextSelection());
  EXPECT_FALSE(w.key(27));
  EXPECT_EQ(velo::clipboard_read_text().value_or(""), "before");

  // The cursor: text tools show the I-beam, the object tool its arrow off the handles.
  struct Cursor {
    const char* tool;
    int code;
  } cursors[] = {{"pdftextbox", 4}, {"text", 3}, {"pdfobject", 2}, {"pdfannotselect", 1}};
  for (const Cursor& k : cursors) {
    w.tool = k.tool;
    EXPECT_EQ(c.cursor_at(w.glyph(1).x, w.glyph(1).y, 0), k.code) << k.tool;
  }
  w.tool = "select";
  EXPECT_EQ(c.cursor_at(w.glyph(1).x, w.glyph(1).y, 0), 3);
  EXPECT_EQ(c.cursor_at(w.glyph(1).x, w.glyph(1).y, kModShift), 1);
}

// "Hello world" under many boxes of annotations: a page whose hit table is made on a worker;
// with `link`, a link over the text to the page instead of the boxes.
std::unique_ptr<velo::Document> covered_text_document(int boxes, bool link = false) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "", testpdf::stream_obj("", "BT /F1 20 Tf 100 700 Td (Hello world) Tj ET")};
  std::string refs;
  for (int i = 0; i < boxes; ++i) {
    refs += std::to_string(5 + i) + " 0 R ";
    const std::string box = link ? "[20 20 " + std::to_string(40 + i % 7) + " 40]" : "[90 680 " + std::to_string(300 + i % 7) + " 730]";
    objs.push_back("<< /Type /Annot /Subtype /Square /Rect " + box + " /C [1 0 0] /BS << /W 1 >> >>");
  }
  if (link) {
    refs += std::to_string(5 + boxes) + " 0 R ";
    objs.push_back("<< /Type /Annot /Subtype /Link /Rect [90 680 300 730] /Dest [3 0 R /Fit] >>");
  }
  objs[2] = std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources ") + kHelvetica +
            " /Annots [" + refs + "] /Contents 4 0 R >>";
  velo::Error err;
  auto doc = velo::Document::initWithBytes(testpdf::make_pdf(objs), &err);
  EXPECT_TRUE(doc) << err.hint;
  return doc;
}

// Holds a document's workers at each page-draw safe point until a locker waits for the document
// (so a worker goes on one unit for each locker let in), until released.
class WorkersHeldAtSafePoints {
 public:
  explicit WorkersHeldAtSafePoints(velo::Document& doc) : doc_(doc) {
    velo::Document::setPageDrawHook([this] {
      if (!released_.load()) doc_.mutex().wait_for_waiter();
    });
  }
  // Lets them run free and waits for them to end.
  void release() {
    if (released_.exchange(true)) return;
    { std::lock_guard<velo::DocumentMutex> let_in(doc_.mutex()); }
    doc_.joinWorkers();
    velo::Document::setPageDrawHook(nullptr);
  }
  ~WorkersHeldAtSafePoints() { release(); }
  WorkersHeldAtSafePoints(const WorkersHeldAtSafePoints&) = delete;
  WorkersHeldAtSafePoints& operator=(const WorkersHeldAtSafePoints&) = delete;

 private:
  velo::Document& doc_;
  std::atomic<bool> released_{false};
};

// While a worker makes the hit table of a page of many annotations, the pointer over text on it
// gets the I-beam (nothing found under it) rather than waiting for the table; once the table is
// made, the annotation over the text gives the arrow.
TEST(CanvasAnnotations, TheCursorNeverWaitsForAPagesHitTable) {
  Window w;
  w.doc = covered_text_document(velo::Document::kHitTableReadAtOnce + 50);
  ASSERT_TRUE(w.doc);
  PdfCanvasController& c = *w.c;
  const velo::Point over = w.glyph(1);
  // The worker goes on one annotation for each locker let in (the cursor's own reads of the
  // document), so it cannot finish the table while the cursor is asked.
  WorkersHeldAtSafePoints held(*w.doc);
  EXPECT_EQ(c.cursor_at(over.x, over.y, 0), 3);
  EXPECT_EQ(c.cursor_at(over.x + 1, over.y, 0), 3);
  EXPECT_FALSE(c.annotation_under_point(over));
  held.release();
  EXPECT_EQ(c.cursor_at(over.x, over.y, 0), 1);
  EXPECT_TRUE(c.annotation_under_point(over));
}

// A window over a page of more links than are read at once; `more` completes its controller's
// hooks (they are copied into the controller).
void open_page_of_many_links(Window& w, const std::function<void(PdfCanvasController::Hooks&)>& more) {
  w.doc = covered_text_document(velo::Document::kHitTableReadAtOnce + 50, true);
  PdfCanvasController::Hooks h;
  h.document = [&w] { return w.doc.get(); };
  h.current_tool = [&w] { return w.tool; };
  more(h);
  w.c = std::make_unique<PdfCanvasController>(std::move(h));
}

// A press on a link of such a page while its table is made is not lost: it reads the link itself.
TEST(CanvasAnnotations, APressOnALinkWhileThePagesHitTableIsMadeFollowsIt) {
  Window w;
  std::vector<std::string> followed;
  open_page_of_many_links(w, [&followed](PdfCanvasController::Hooks& h) {
    h.follow_link = [&followed](const velo::LinkHit& hit) { followed.push_back(hit.kind); };
  });
  ASSERT_TRUE(w.doc);
  PdfCanvasController& c = *w.c;
  const velo::Point over = w.glyph(1);
  // The worker making the table keeps the document until the press waits for it.
  WorkersHeldAtSafePoints held(*w.doc);
  c.pointer_hover(Window::at(over));
  EXPECT_EQ(c.cursor_at(over.x, over.y, 0), 3) << "the hover answers from the table, not yet made";
  EXPECT_TRUE(c.pointer_down(Window::at(over)));
  c.pointer_up(Window::at(over));
  held.release();
  EXPECT_EQ(followed, (std::vector<std::string>{"goto"})) << "the press read the link itself";
}

// A hover over a link on such a page while its table is made shows no link and does not wait;
// when the table lands the document says so, and the hover asked again at the same place on the
// view shows the link's tooltip and the hand.
TEST(CanvasAnnotations, TheHoverIsAskedAgainWhenThePagesHitTableLands) {
  Window w;
  std::vector<std::string> tips;
  open_page_of_many_links(w, [&tips](PdfCanvasController::Hooks& h) {
    h.follow_link = [](const velo::LinkHit&) {};
    h.show_tooltip = [&tips](const std::string& t) { tips.push_back(t); };
  });
  ASSERT_TRUE(w.doc);
  PdfCanvasController& hover = *w.c;
  std::promise<void> landed;
  std::once_flag told;
  w.doc->setPointerTableLanded([&] { std::call_once(told, [&] { landed.set_value(); }); });
  const velo::Point over = w.glyph(1);
  WorkersHeldAtSafePoints held(*w.doc);
  EXPECT_FALSE(hover.hover_again()) << "no hover yet";
  hover.pointer_hover(Window::at(over));
  EXPECT_EQ(hover.cursor_at(over.x, over.y, 0), 3) << "the I-beam: no link known yet";
  EXPECT_TRUE(tips.empty());
  held.release();
  landed.get_future().wait();
  ASSERT_TRUE(hover.hover_again());
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0], "Go to page 1");
  EXPECT_EQ(hover.cursor_at(over.x, over.y, 0), 5);
  hover.pointer_leave();
  EXPECT_FALSE(hover.hover_again()) << "the pointer left";
}
