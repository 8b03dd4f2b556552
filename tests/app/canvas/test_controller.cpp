// The interaction controller's frame: tools and gates, alerts and diagnostics, find highlights,
// the cursor without a document; and the overlay helpers.
#include <gtest/gtest.h>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "common/pdf_builder.h"
#include "platform/gfx/surface.h"

namespace {

// Gives null when no bytes could be made, and passes on whatever initWithBytes returns; the error
// text is dropped, so callers must assert the pointer before using it.
std::unique_ptr<velo::Document> blank_document() {
  velo::Error err;
  const auto bytes = velo::make_blank_pdf(200, 200, 1, &err);
  if (!bytes) return nullptr;
  return velo::Document::initWithBytes(*bytes, &err);
}

}  // namespace

// The tool is a plain string that the hook reads by reference: assigning it changes what the gates
// and the cursor answer on the next call, without a tool_changed call.
TEST(CanvasController, ToolNamesAndGates) {
  EXPECT_EQ(tool_id_for_shell_name("tool_hand"), "xhand");
  EXPECT_EQ(tool_id_for_shell_name("tool_pdf_annot_select"), "pdfannotselect");
  EXPECT_EQ(shell_name_for_tool_id("pdfnote"), "tool_note");
  EXPECT_EQ(tool_id_for_shell_name("tool_nothing"), "");
  // Round trip over the whole table: a shell name listed twice with different ids would fail here,
  // since the lookup gives one id per name.
  for (const CanvasToolName& t : kCanvasTools) EXPECT_EQ(tool_id_for_shell_name(t.shell_name), t.id);

  auto doc = blank_document();
  ASSERT_TRUE(doc);
  std::string tool = "select";
  PdfCanvasController::Hooks hooks;
  hooks.document = [&] { return doc.get(); };
  hooks.current_tool = [&] { return tool; };
  // Declared after the document and the string its hooks refer to, so it is destroyed before them.
  PdfCanvasController c(std::move(hooks));
  struct Case {
    const char* tool;
    bool select, annotation, form, link, stroke, text, markup;
  } cases[] = {
      {"select", true, true, true, true, false, false, false},
      {"pdfreadselect", true, false, false, true, false, false, false},
      {"zoom", false, false, false, true, false, false, false},
      {"text", false, false, true, false, false, true, false},
      {"pdfhighlight", false, false, false, false, false, true, true},
      {"pdfpen", false, false, false, false, true, false, false},
      {"xhand", false, false, false, false, false, false, false},
  };
  // Each gate returns the document when the current tool may use it and null otherwise. "select"
  // opens four of the seven, "xhand" none.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tool);
    tool = k.tool;
    EXPECT_EQ(c.select_document() != nullptr, k.select);
    EXPECT_EQ(c.annotation_document() != nullptr, k.annotation);
    EXPECT_EQ(c.form_document() != nullptr, k.form);
    EXPECT_EQ(c.link_document() != nullptr, k.link);
    EXPECT_EQ(c.stroke_document() != nullptr, k.stroke);
    EXPECT_EQ(c.text_document() != nullptr, k.text);
    EXPECT_EQ(c.markup_document() != nullptr, k.markup);
  }
  tool = "xhand";
  // The last row above found this gate shut for "xhand", so the flag alone opens it. The test does
  // not set it back: the press and the cursor cases below run with it on.
  c.area_mode = true;  // area mode opens the stroke gate for any tool
  EXPECT_NE(c.stroke_document(), nullptr);
  // The hand tool takes no press, so the canvas pans.
  CanvasPointerEvent e;
  EXPECT_FALSE(c.pointer_down(e));
  struct CursorCase {
    const char* tool;
    int modifiers, code;
  } cursors[] = {{"pdfnote", 0, 4}, {"pdferaser", 0, 4}, {"zoom", 0, 10}, {"zoom", kModAlt, 11},
                 {"text", 0, 3},    {"pdfobject", 0, 2}, {"xhand", 0, 0}};
  // The point stays the same, so only the tool and the modifiers decide the code: Alt takes "zoom"
  // from 10 to 11.
  for (const auto& k : cursors) {
    tool = k.tool;
    EXPECT_EQ(c.cursor_at(1, 1, k.modifiers), k.code) << k.tool;
  }
}

// With every hook unset there is no document, and the view mapping falls back to scale 1 and
// unchanged points.
TEST(CanvasController, WithoutADocumentNothingIsHandled) {
  PdfCanvasController c(PdfCanvasController::Hooks{});
  CanvasPointerEvent e;
  EXPECT_FALSE(c.pointer_down(e));
  EXPECT_FALSE(c.key_down(CanvasKeyEvent{}));
  EXPECT_EQ(c.cursor_at(0, 0, 0), 0);
  EXPECT_EQ(c.ui_scale(), 1);
  EXPECT_EQ(c.to_view(velo::Point{3, 4}), (velo::Point{3, 4}));
  // Set directly, past set_find_highlights. The pixel read at (5, 5) lies inside this rectangle,
  // so white there means the overlay drew nothing without a document.
  c.find_all = {velo::Rect{0, 0, 10, 10}};
  auto surface = gfx::RasterSurface::make_white(20, 20);
  c.draw_overlay(surface->canvas(), gfx::Matrix{});
  EXPECT_EQ(surface->rgba_at(5, 5), 0xFFFFFFFFu);
}

TEST(CanvasController, AlertsAndDiagnostics) {
  std::vector<std::string> logged;
  std::vector<std::pair<std::string, std::string>> shown;
  PdfCanvasController::Hooks hooks;
  hooks.log_diag = [&](const std::string& t) { logged.push_back(t); };
  // The alert hook needs the controller, which is built from the hooks; the pointer is filled in
  // right after that, before the first alert.
  PdfCanvasController* self = nullptr;
  hooks.show_alert = [&](const std::string& title, const std::string& message) {
    shown.emplace_back(title, message);
    self->pdf_alert("Nested", "An alert while one is shown is only logged.");
  };
  PdfCanvasController c(std::move(hooks));
  self = &c;
  // A title without a message is dropped altogether, neither shown nor logged.
  c.pdf_alert("Annotation cannot be moved", "");
  EXPECT_TRUE(logged.empty());
  c.pdf_alert("", "That annotation could not be moved.");
  ASSERT_EQ(shown.size(), 1u);
  // An empty title is shown as "PDF", but the log line keeps it empty, hence the two spaces after
  // the colon.
  EXPECT_EQ(shown[0].first, "PDF");
  ASSERT_EQ(logged.size(), 2u);
  // The outer alert comes first, so it is logged before the hook runs; logged afterwards, the
  // nested one would precede it.
  EXPECT_EQ(logged[0], "PDF alert (CO-1209):  \xE2\x80\x94 That annotation could not be moved.");
  EXPECT_EQ(logged[1], "PDF alert (CO-1209): Nested \xE2\x80\x94 An alert while one is shown is only logged.");
  logged.clear();
  c.pdf_diag("projection busy");
  c.pdf_diag("projection busy");
  c.pdf_diag("");
  c.pdf_diag("other");
  c.pdf_diag("projection busy");
  // Five calls, three lines: the direct repeat and the empty text are dropped, while the last
  // "projection busy" is logged again because "other" came between.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0], "PDF diag (CO-1209, not shown): projection busy");
}

TEST(CanvasController, FindHighlightsRepaintOnlyOnChangeAndTint) {
  auto doc = blank_document();
  ASSERT_TRUE(doc);
  int redraws = 0;
  PdfCanvasController::Hooks hooks;
  hooks.document = [&] { return doc.get(); };
  hooks.request_redraw = [&] { ++redraws; };
  PdfCanvasController c(std::move(hooks));
  c.set_find_highlights({}, {});
  EXPECT_EQ(redraws, 0);
  // The second rectangle is in both lists: it is a hit and also the current one.
  c.set_find_highlights({velo::Rect{2, 2, 6, 6}, velo::Rect{12, 2, 6, 6}}, {velo::Rect{12, 2, 6, 6}});
  EXPECT_EQ(redraws, 1);
  auto surface = gfx::RasterSurface::make_white(20, 20);
  c.draw_overlay(surface->canvas(), gfx::Matrix{});
  // Pixels are read as red, green, blue, alpha from the top byte down. (4, 4) is in the first hit,
  // (15, 5) in the current one, (4, 15) below both.
  const std::uint32_t hit = surface->rgba_at(4, 4), current = surface->rgba_at(15, 5), none = surface->rgba_at(4, 15);
  EXPECT_EQ(none, 0xFFFFFFFFu);
  EXPECT_EQ(hit >> 24, 0xFFu);                  // red stays full
  EXPECT_LT((hit >> 8) & 0xFF, 0xD0u);          // blue drops: yellow tint
  EXPECT_LT((current >> 16) & 0xFF, (hit >> 16) & 0xFF);  // the current hit is more orange
  c.key_down(CanvasKeyEvent{"", 0x1B, 0, false, true});  // Escape clears the highlights
  EXPECT_EQ(redraws, 2);
  EXPECT_TRUE(c.find_all.empty());
  // Nothing is left to clear after Escape, so no further redraw is asked for.
  c.clear_find();
  EXPECT_EQ(redraws, 2);
}

TEST(OverlayHelpers, UnitsColoursAndText) {
  EXPECT_DOUBLE_EQ(veloui::units_per_pixel(gfx::Matrix{2, 0, 0, 2, 5, 5}), 0.5);
  // A matrix without scale gives 1 instead of a division by zero.
  EXPECT_DOUBLE_EQ(veloui::units_per_pixel(gfx::Matrix{0, 0, 0, 0, 0, 0}), 1);
  // A quarter turn at scale 4 has zeros on the diagonal, so the scale must come from the length of
  // a transformed axis: 1 / 4 = 0.25.
  EXPECT_DOUBLE_EQ(veloui::units_per_pixel(gfx::Matrix{0, 4, -4, 0, 0, 0}), 0.25);
  struct Colour {
    const char* text;
    std::uint32_t want;
  } colours[] = {{"#1A1A1A", 0xFF1A1A1A}, {"#abcdef", 0xFFABCDEF}, {"#abc", 0x12345678},
                 {"1A1A1A1", 0x12345678}, {"#GGGGGG", 0x12345678}, {"", 0x12345678}};
  // Only "#" with six hex digits is taken, in either case, and made opaque; anything else gives
  // the fallback. "1A1A1A1" has the right length but no "#".
  for (const auto& c : colours) EXPECT_EQ(veloui::parse_hex_color(c.text, 0x12345678), c.want) << c.text;
  EXPECT_EQ(veloui::utf16_to_utf8_replacing(u"a\xD83D\xDCAC"), "a\xF0\x9F\x92\xAC");
  // A surrogate without its partner becomes U+FFFD and the character after it is kept.
  EXPECT_EQ(veloui::utf16_to_utf8_replacing(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(veloui::utf16_to_utf8_replacing(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  // The overlay face, when there is one, is a family fontconfig really has.
  if (gfx::TypefacePtr face = veloui::overlay_typeface()) {
    EXPECT_FALSE(face->family_name().empty());
  }
  // Repeated calls hand out the same face; this holds too when there is none and both are null.
  EXPECT_EQ(veloui::overlay_typeface(), veloui::overlay_typeface());
}

TEST(CanvasController, TextSelectionPreviewFollowsTheTool) {
  const std::string pdf = testpdf::pages_pdf(
      {"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"},
      {"BT /F1 24 Tf 72 700 Td (Hello world) Tj ET"});
  velo::Error err;
  auto doc = velo::Document::initWithBytes(pdf, &err);
  ASSERT_TRUE(doc);
  doc->selectTextRange(0, velo::Range{0, 5});
  const std::vector<velo::Rect> rects = doc->textRangeRects(0, velo::Range{0, 5});
  ASSERT_FALSE(rects.empty());
  // Starts inverted, so the first rectangle replaces all four values and the loop ends with the
  // box around the whole selection.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const velo::Rect& r : rects) {
    x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
  }
  std::string tool = "select";
  PdfCanvasController::Hooks hooks;
  hooks.document = [&] { return doc.get(); };
  hooks.current_tool = [&] { return tool; };
  PdfCanvasController c(std::move(hooks));
  const gfx::Matrix m{1, 0, 0, 1, 10 - x0, 10 - y0};  // the selection's box at (10, 10)
  // Leaves a margin of 10 on each side: a box 50 wide gives a surface 70 wide with its centre at
  // 35.
  const int w = int(x1 - x0) + 20, h = int(y1 - y0) + 20;
  const int cx = 10 + int((x1 - x0) / 2), cy = 10 + int((y1 - y0) / 2);
  // Sets the string only. Telling the controller through tool_changed would let a markup tool mark
  // the selected text at once and clear the selection, leaving no preview to draw.
  auto draw = [&](const char* t) {
    tool = t;
    auto surface = gfx::RasterSurface::make_white(w, h);
    surface->canvas().concat(m);
    c.draw_overlay(surface->canvas(), m);
    return surface;
  };
  auto plain = draw("select");
  const std::uint32_t sel = plain->rgba_at(cx, cy);
  // At 0.33 over white, red falls to 255 * 0.67, about 171, below 0xD0 (208); blue is 171 + 215 *
  // 0.33, about 242, within the tolerance of the next check.
  EXPECT_LT(sel >> 24, 0xD0u);              // red drops: the blue selection tint
  EXPECT_NEAR(double((sel >> 8) & 0xFF), 241, 2);  // white under (0, 120, 215) at 0.33
  // Three pixels from the corner is inside the margin, so the tint must not reach it.
  EXPECT_EQ(plain->rgba_at(w - 3, h - 3), 0xFFFFFFFFu);
  auto marked = draw("pdfhighlight");
  const std::uint32_t yellow = marked->rgba_at(cx, cy);
  EXPECT_EQ(yellow >> 24, 0xFFu);
  // A yellow without blue leaves 255 * 0.55, about 140, below 0xA0 (160).
  EXPECT_LT((yellow >> 8) & 0xFF, 0xA0u);   // blue drops under yellow at 0.45
  auto under = draw("pdfunderline");
  EXPECT_EQ(under->rgba_at(cx, cy), 0xFFFFFFFFu);  // a line near the bottom, not a fill
}
