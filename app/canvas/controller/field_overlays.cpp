// The fill-and-sign overlays: signature spots with their label pill and the chooser mark, the
// hover over a fillable widget, the inline field editor and the text box editor's frame.
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/utf.h"

namespace {

// Changes the state behind the form-filling overlays and paints them, together with the text box
// being edited. The close and clear methods return early when there is nothing to clear, and
// otherwise call notify_changed. The draw methods read the fill, field_editor and text_box records
// without changing them. They work in layout units and multiply line widths by units_per_pixel, so
// outlines keep their thickness on screen at any zoom.
const gfx::Color4f kFieldBlue{0.2f, 0.48f, 0.95f, 0.95f};

// Compares the rectangles after rounding their edges outwards, which absorbs small differences: x
// 10.2 with width 5 equals x 10.4 with width 5.3, as both span 10 to 16. Edges on either side of a
// whole number, such as 9.9 and 10.1, still differ.
bool same_whole_units(const velo::Rect& a, const velo::Rect& b) {
  return std::floor(a.x) == std::floor(b.x) && std::floor(a.y) == std::floor(b.y) &&
         std::ceil(a.x + a.width) == std::ceil(b.x + b.width) && std::ceil(a.y + a.height) == std::ceil(b.y + b.height);
}

}  // namespace

void PdfCanvasController::open_signature_chooser(double x, double y, double width, double height) {
  // Written as a negated test so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) return;
  fill.chooser_open = true;
  fill.chooser_rect = velo::Rect{x, y, width, height};
  notify_changed();
}

void PdfCanvasController::close_signature_chooser() {
  if (!fill.chooser_open) return;
  fill.chooser_open = false;
  fill.chooser_rect = velo::Rect{};
  notify_changed();
}

void PdfCanvasController::clear_spot_hover() {
  if (fill.hovered == -1) return;
  fill.hovered = -1;
  notify_changed();
}

void PdfCanvasController::clear_signature_spots() {
  if (fill.spots.empty() && fill.hovered == -1 && fill.area_key.empty() && !fill.chooser_open) return;
  // Remembered before the fields are cleared. The hook is called last, when the record is already
  // empty; close_signature_chooser does not call it.
  const bool had_chooser = fill.chooser_open;
  fill.spots.clear();
  fill.area_key.clear();
  fill.chooser_open = false;
  fill.chooser_rect = velo::Rect{};
  fill.hovered = -1;
  notify_changed();
  if (had_chooser && hooks.chooser_dismissed) hooks.chooser_dismissed();
}

void PdfCanvasController::clear_form_field_hover() {
  if (!fill.field_hover) return;
  fill.field_hover = false;
  fill.field_hover_rect = velo::Rect{};
  notify_changed();
}

void PdfCanvasController::begin_field_edit(const velo::FormFieldInfo& field) {
  // A fresh record discards the name and typed text of any earlier field, so these must be
  // committed before this call.
  field_editor = FieldEditorState{};
  field_editor.active = true;
  field_editor.text_shown = false;
  field_editor.name = field.name;
  field_editor.rect = field.rect;
  // The field counts pages from 1 and the editor from 0, so page 1 becomes 0 and -1 stays free to
  // mean no page.
  field_editor.page = field.page - 1;
  notify_changed();
}

void PdfCanvasController::draw_form_field_hover(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!fill.field_hover || !document()) return;
  const velo::Rect& r = fill.field_hover_rect;
  const gfx::Rect g = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
  canvas.draw_rect(g, gfx::Paint::fill(gfx::Color4f{0.3f, 0.55f, 1.0f, 0.22f}));
  canvas.draw_rect(g, gfx::Paint::stroked(kFieldBlue, 1.5 * veloui::units_per_pixel(layout_to_device)));
}

void PdfCanvasController::draw_signature_spots(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (fill.spots.empty() || !fill_spot_mode()) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  const gfx::TypefacePtr face = veloui::overlay_typeface();
  for (size_t i = 0; i < fill.spots.size(); ++i) {
    const velo::SigSpot& spot = fill.spots[i];
    const velo::Rect& r = spot.canvasRect;
    if (!(r.width > 0) || !(r.height > 0)) continue;
    // The chooser keeps a rectangle, not an index, so its spot is found by position. A chosen spot
    // also counts as hovered and keeps its fill and label when the pointer is elsewhere.
    const bool chosen = fill.chooser_open && same_whole_units(r, fill.chooser_rect);
    const bool hovered = chosen || std::int64_t(i) == fill.hovered;
    const gfx::Rect g = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
    if (hovered) canvas.draw_rect(g, gfx::Paint::fill(gfx::Color4f{0.3f, 0.55f, 1.0f, chosen ? 0.24f : 0.16f}));
    gfx::Paint outline = gfx::Paint::stroked(gfx::Color4f{0.2f, 0.48f, 0.95f, hovered ? 0.95f : 0.7f},
                                             (chosen ? 2.5 : hovered ? 2 : 1.5) * px);
    if (!chosen) outline.stroke.dashes = {5 * px, 3.5 * px};
    gfx::Path frame;
    frame.add_rect(g);
    canvas.draw_path(frame, outline);
    // Without a typeface the outline is still drawn and just the label is left out.
    if (!hovered || !face) continue;
    const std::string label = chosen ? "Choose a signature" : spot.isField ? "Sign (field)" : "Sign";
    const double size = 11 * px, height = 19 * px;
    const double width = veloui::measure_text(face, size, label) + 12 * px;
    double top = r.y - 5 * px - height;
    // The label goes below the spot when there is no room above: with px 1 and r.y 20, top would
    // be 20 - 5 - 19 = -4.
    if (top < 0) top = r.y + r.height + 5 * px;
    gfx::Path pill;
    pill.add_rect(gfx::Rect::xywh(r.x, top, width, height));
    canvas.draw_path(pill, gfx::Paint::fill(gfx::Color4f{0.2f, 0.48f, 0.95f, 0.92f}));
    veloui::draw_text(canvas, face, size, label, r.x + 6 * px, top + 4 * px + 0.8 * size,
                      gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
  }
}

void PdfCanvasController::draw_form_field_editor(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  const velo::Rect& r = field_editor.rect;
  if (!field_editor.active || !document() || !(r.width > 0) || !(r.height > 0)) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  const gfx::Rect g = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
  const gfx::Paint border = gfx::Paint::stroked(gfx::Color4f{0.13f, 0.42f, 0.92f, 1}, 2 * px);
  const gfx::TypefacePtr face = veloui::overlay_typeface();
  // Until the text is shown, or when there is no typeface, only the border is drawn, so the
  // field's own content is not painted over.
  if (!field_editor.text_shown || !face) {
    canvas.draw_rect(g, border);
    return;
  }
  canvas.draw_rect(g, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 0.92f}));
  canvas.draw_rect(g, border);
  std::string text = veloui::utf16_to_utf8_replacing(field_editor.buffer);
  // The inline editor paints a single line, so line breaks appear as spaces. This changes the
  // local copy, not the buffer.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  // A field 20 high gives size 12.4; one 50 high would give 31 and is held at 24.
  const double size = std::clamp(0.62 * r.height, 4.0, 24.0);
  const double baseline = r.y + 0.5 * r.height + 0.34 * size;
  const double width = veloui::measure_text(face, size, text);
  // Text too wide for the field is aligned to its right end, keeping the caret in view. For a
  // field at x 10, width 100, and text 130 wide, x is -22 and the text ends at 108, 2 units before
  // the edge. The clip below hides the overflow on the left.
  const double x = width > r.width - 4 ? r.x + r.width - 2 - width : r.x + 2;
  gfx::AutoRestore keep(canvas);
  gfx::Path clip;
  clip.add_rect(g);
  canvas.clip_path(clip);
  veloui::draw_text(canvas, face, size, text, x, baseline, gfx::Paint::fill(gfx::Color4f{0.05f, 0.05f, 0.08f, 1}));
  gfx::Paint caret = gfx::Paint::fill(gfx::Color4f{0.13f, 0.42f, 0.92f, 1});
  caret.antialias = false;
  canvas.draw_rect(gfx::Rect::xywh(x + width, baseline - 0.82 * size, 1.2 * px, size), caret);
}

void PdfCanvasController::draw_text_box_editor(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  const velo::Rect& b = text_box.box;
  if (!text_box.editing || !document() || !(b.width > 0) || !(b.height > 0)) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  const gfx::Rect g = gfx::Rect::xywh(b.x, b.y, b.width, b.height);
  canvas.draw_rect(g, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 0.85f}));
  gfx::Paint frame = gfx::Paint::stroked(kFieldBlue, 1.5 * px);
  frame.stroke.dashes = {5 * px, 3.5 * px};
  gfx::Path path;
  path.add_rect(g);
  canvas.draw_path(path, frame);
  gfx::TypefacePtr face;
  double size = 12;
  // The background and dashed frame are already painted, so a box without a usable font still
  // shows where it is.
  if (!text_box_editor_font(&face, &size)) return;
  std::vector<TextBoxLine> lines;
  layout_text_box(lines, face, size);
  const double lh = text_box_line_height();
  const auto [sel_start, sel_count] = text_box_selection();
  const std::uint32_t argb = veloui::parse_hex_color(text_box.color, 0xFF1A1A1A);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextBoxLine& line = lines[i];
    const double top = b.y + 4 + double(i) * lh;
    if (sel_count > 0) {
      double x0 = -1, x1 = -1;
      for (size_t k = 0; k < line.stops.size(); ++k) {
        // x0 takes the first stop at or after the selection start, x1 the last stop not past its
        // end. With stops 5, 6, 7, 8 at offsets 0, 7, 14, 21, a selection of 2 from 6 covers 7 to
        // 21. This relies on the stops being in ascending order.
        if (line.stops[k] >= sel_start && x0 < 0) x0 = line.offsets[k];
        if (line.stops[k] <= sel_start + sel_count) x1 = line.offsets[k];
      }
      // A line before the selection leaves x0 at -1 and a line after it leaves x1 at -1, so
      // neither gets a highlight.
      if (x0 >= 0 && x1 > x0)
        canvas.draw_rect(gfx::Rect::xywh(b.x + 4 + x0, top, x1 - x0, lh),
                         gfx::Paint::fill(gfx::Color4f{0.3f, 0.55f, 1.0f, 0.3f}));
    }
    veloui::draw_text(canvas, face, size, line.text, b.x + 4, top + size, gfx::Paint::fill(veloui::color_from_argb(argb)));
  }
  CanvasRect caret;
  // The caret is shown only when no text is selected.
  if (sel_count == 0 && text_box_caret_rect(&caret)) {
    gfx::Paint bar = gfx::Paint::fill(gfx::Color4f{0.05f, 0.05f, 0.08f, 1});
    bar.antialias = false;
    canvas.draw_rect(gfx::Rect::xywh(caret.x, caret.y, std::max(px, 1.0 * px), caret.height), bar);
  }
}
