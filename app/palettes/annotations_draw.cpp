// The annotations palette's layout and drawing: toolbar, page headers and rows, the note field,
// the empty message, help band and count line, and the kind icons.
#include <algorithm>
#include <cmath>

#include "app/palettes/annotations_palette.h"
#include "app/palettes/edit_format.h"
#include "app/palettes/edit_shapes.h"
#include "app/palettes/kit.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Turns the grouped annotation list into positioned rows and paints the palette from them, band by
// band. draw() first brings the rows up to date through ensure_layout(), then paints toolbar,
// list, help band and status line. Rows hold indexes into groups and a y measured from the top of
// the list content, so after a change to groups the rows must be laid out again before they are
// read. Painting shifts that y by the scroll offset and by the 25 units above the list. Hit
// testing reads the same rows and heights, so a changed measure here moves the click targets too.
struct AnnColors {
  std::uint32_t primary, secondary, separator, accent;
};

AnnColors ann_colors(bool dark) {
  return dark ? AnnColors{0xFFE8E8E8, 0xFF9A9A9A, 0xFF505050, palette_accent_color(true)}
              : AnnColors{0xFF1A1A1A, 0xFF767676, 0xFFC4C4C4, palette_accent_color(false)};
}

const char* ann_help_text() {
  return tr("Click an annotation to go to it; double-click a note to open it. + adds one; Edit changes a note\xE2\x80\x99s "
            "text; the palette menu recolors a note and picks the color new notes use; Delete removes it. A row badged "
            "\xE2\x80\x9Cunsaved\xE2\x80\x9D lives only in this session until you save \xE2\x80\x94 Edit and Delete work on "
            "it all the same.");
}

const std::string kAnnEllipsis = "\xE2\x80\xA6";

}  // namespace

// The wrap width leaves a margin of 8 on both sides, and text size 9 must stay the size
// draw_help_band() paints with, or lines would overrun or break early.
std::vector<std::string> AnnotationsPalette::help_lines() const {
  return wrap_text(ann_help_text(), width - 16, 9, dpi_scale());
}

// At most five lines count, at 11 units each plus 8 of padding: three lines give 41, five or more
// give 63. draw_help_band() stops at the same five.
double AnnotationsPalette::help_band_height() const {
  return double(std::min<std::size_t>(help_lines().size(), 5)) * 11 + 8;
}

// The 50 is 25 for the toolbar with its separator and 25 for the status line. With height 400 and
// a help band of 41 the list gets 309; a palette too short for its bands gets 0, not a negative
// height.
double AnnotationsPalette::list_view_height() const { return std::max(0.0, height - 50 - help_band_height()); }

// The last row's bottom is the lowest one because rows are stacked downwards, so this is right
// only after layout_rows(). The extra 4 leaves a gap under the last row.
double AnnotationsPalette::content_height() const { return rows.empty() ? 0 : rows.back().y + rows.back().height + 4; }

// Counts how many preview lines a row must make room for, 0 to 2. Width less 36 and size 10 have
// to equal the wrapping in draw_list(), otherwise the reserved height and the painted lines
// disagree.
std::int32_t AnnotationsPalette::preview_lines(const Item& item, double width, double scale) {
  const std::string preview = item.preview_text();
  if (preview.empty()) return 0;
  return std::int32_t(std::min<std::size_t>(wrap_text(preview, width - 36, 10, scale).size(), 2));
}

// The layout is reused as long as list version, edited object, width and scale all equal those it
// was made for. Anything new that affects row heights has to join this key.
void AnnotationsPalette::ensure_layout() {
  const double s = dpi_scale();
  if (laid_out_ && *laid_out_ == LaidOut{list_version_, editing_object, width, s}) return;
  layout_rows();
}

void AnnotationsPalette::layout_rows() {
  rows.clear();
  double y = 0;
  const double s = dpi_scale();
  // Line counts are kept on the items between layouts because wrapping measures text. They hold
  // for one width and scale only, so a change of either marks all of them as unmeasured with -1.
  if (measured_width_ != width || measured_scale_ != s) {
    for (PageGroup& g : groups)
      for (Item& it : g.items) it.lines = -1;
    measured_width_ = width;
    measured_scale_ = s;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Row header;
    header.header = true;
    header.page = groups[g].page;
    header.count = std::int32_t(groups[g].items.size());
    header.group = g;
    header.y = y;
    header.height = 18;
    rows.push_back(header);
    y += 18;
    for (std::size_t i = 0; i < groups[g].items.size(); ++i) {
      Item& it = groups[g].items[i];
      double h = 22;
      // The edited row shows the text field in place of the preview: 22 + 19 = 41 units, which
      // covers a field starting at 19 and 18 high. Its preview is not measured here, so a count of
      // -1 waits for the layout after the edit.
      if (editing_object != 0 && it.object == editing_object) {
        h += 19;
      } else {
        if (it.lines < 0) {
          it.lines = preview_lines(it, width, s);
          // Counts actual measurements, not layouts; dump_content() reports the number.
          ++measured_here_;
        }
        // One preview line makes the row 35 high, two make it 47. The baselines at 28 and 40 in
        // draw_list() fit these heights.
        if (it.lines > 0) h += double(it.lines) * 12 + 1;
      }
      Row row;
      row.group = g;
      row.item = i;
      row.y = y;
      row.height = h;
      rows.push_back(row);
      y += h;
    }
  }
  // Recording the key here also covers direct calls of layout_rows(), so the next ensure_layout()
  // does not repeat the work.
  laid_out_ = LaidOut{list_version_, editing_object, width, s};
}

void AnnotationsPalette::layout() {
  // Content of 500 in a view of 309 can scroll from 0 to 191; content shorter than the view cannot
  // scroll.
  const double range = std::max(0.0, content_height() - list_view_height());
  // std::clamp passes a NaN through, since its comparisons are all false, so a non-finite offset
  // is reset to 0 first.
  scroll = std::isfinite(scroll) ? std::clamp(scroll, 0.0, range) : 0.0;
}

void AnnotationsPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  ensure_layout();
  draw_toolbar(canvas, scale, dark);
  draw_list(canvas, scale, dark);
  draw_help_band(canvas, scale, dark);
  draw_status_line(canvas, scale, dark);
}

void AnnotationsPalette::draw_toolbar(gfx::Canvas& canvas, double scale, bool dark) {
  const AnnColors c = ann_colors(dark);
  // Same order as zones 1 to 4 of zone_at(), and the same conditions dump_content() reports.
  const bool enabled[4] = {document_open, selected_note() != nullptr, document_open, can_delete_selected()};
  for (int i = 0; i < 4; ++i) {
    // Being disabled wins over hovering, so a disabled button never takes the accent colour.
    const std::uint32_t color = !enabled[i]            ? scale_alpha(c.primary, 0.35)
                                : hover_zone == i + 1 ? c.accent
                                                      : c.primary;
    // The centres 17, 41, 65 and 89 are the middles of the 18-wide click areas that zone_at()
    // starts at 8, 32, 56 and 80.
    const double cx = 17 + 24 * i, cy = 12, r = 6;
    switch (i) {
      case 0: {
        const gfx::Paint p = icon_stroke_paint(color, scale, 1.3);
        stroke_dip_line(canvas, scale, cx - 5.5, 12, cx + 5.5, 12, p);
        stroke_dip_line(canvas, scale, cx, 6.5, cx, 17.5, p);
        break;
      }
      case 1: {
        const gfx::Paint p = icon_stroke_paint(color, scale, 1.1);
        canvas.draw_path(dip_polyline(scale, {{cx + 0.25 * r, cy - r}, {cx - r, cy - r}, {cx - r, cy + r},
                                              {cx + r, cy + r}, {cx + r, cy - 0.25 * r}}),
                         p);
        stroke_dip_line(canvas, scale, cx - 0.15 * r, cy + 0.15 * r, cx + 1.05 * r, cy - 1.05 * r, p);
        break;
      }
      case 2: {
        stroke_dip_circle(canvas, scale, cx, cy, r, icon_stroke_paint(color, scale, 1.1));
        const double m = 0.42 * r, d = std::max(0.8, 0.16 * r);
        for (const DipPoint& at : {DipPoint{cx - m, cy - 0.7 * m}, DipPoint{cx, cy - m}, DipPoint{cx + m, cy - 0.5 * m},
                                   DipPoint{cx - 0.2 * m, cy + 0.55 * m}})
          fill_dip_circle(canvas, scale, at.first, at.second, d, color);
        break;
      }
      default:
        draw_bin_glyph(canvas, scale, cx, cy, 12, color, false);
        break;
    }
  }
  separator_line(canvas, scale, 24, 0, width, c.separator);
}

void AnnotationsPalette::draw_list(gfx::Canvas& canvas, double scale, bool dark) {
  const AnnColors c = ann_colors(dark);
  const double W = width, V = list_view_height();
  // The order of the tests matters: a list that already has groups stays on view while reading is
  // still going on, and the empty message appears only once reading has ended.
  const char* state = !document_open  ? "Annotations are read from PDF documents."
                      : !groups.empty() ? nullptr
                      : reading        ? "Reading this document\xE2\x80\x99s annotations\xE2\x80\xA6"
                                       : "This document has no annotations.";
  if (state) {
    draw_empty_message(canvas, scale, dark, tr(state));
    return;
  }
  {
    // Clip and shift apply to the rows alone. They are undone at the end of this block, so the
    // scroll bar below is placed in palette coordinates.
    gfx::AutoRestore restore(canvas);
    canvas.clip_rect(gfx::Rect{0, 25 * scale, W * scale, (25 + V) * scale});
    canvas.translate(0, (25 - scroll) * scale);
    // From the first row reaching into the view: rows are in ascending y.
    const auto from = std::partition_point(rows.begin(), rows.end(),
                                           [&](const Row& r) { return r.y + r.height - scroll < 0; });
    for (auto at = from; at != rows.end(); ++at) {
      const Row& row = *at;
      // Rows are in ascending y, so no later one can reach into the view either.
      if (row.y - scroll > V) break;
      const double y = row.y;
      if (row.header) {
        fill_rect(canvas, scale, 0, y, W, row.height, scale_alpha(c.primary, dark ? 0.07 : 0.05));
        // Pages count from 0 and are shown from 1; widening before the addition keeps the largest
        // int from overflowing.
        draw_text(canvas, fill_format(tr("Page %d"), {std::to_string(std::int64_t(row.page) + 1)}), 8, y + 12, 10, scale,
                  c.secondary, 0, false, true);
        draw_text(canvas, std::to_string(row.count), W - 8, y + 12, 10, scale, c.secondary, 2);
        continue;
      }
      const Item& it = groups[row.group].items[row.item];
      // 0 stands for no selection, so an item whose object is 0 must not match it.
      if (it.object == selected_object && selected_object != 0)
        fill_rect(canvas, scale, 0, y, W, row.height, scale_alpha(c.accent, 0.25));
      draw_annotation_kind_icon(canvas, scale, 15, y + 11, 11, it.cls, it.subtype, c.accent);
      const std::string label = it.kind_label();
      draw_text(canvas, label, 28, y + 15, 11, scale, c.primary);
      if (it.unsaved) {
        // The badge starts 4 units after the measured label and is 8 wider than its text, which
        // leaves 4 on either side.
        const double bx = 28 + measure_text(label, 11, scale) + 4;
        draw_round_rect(canvas, scale, bx, y + 6, measure_text(tr("unsaved"), 8, scale) + 8, 11, 5.5,
                        scale_alpha(c.secondary, 0.15), 0);
        draw_text(canvas, tr("unsaved"), bx + 4, y + 14, 8, scale, c.secondary, 0, false, true);
      }
      if (editing_object != 0 && it.object == editing_object) {
        draw_text_field(canvas, scale, dark, 28, y + 19, W - 36, 18, note_field.text, note_field.select_all, 11, true);
      } else if (const std::string preview = it.preview_text(); !preview.empty()) {
        const std::vector<std::string> lines = wrap_text(preview, W - 36, 10, scale);
        if (!lines.empty()) draw_text(canvas, lines[0], 28, y + 28, 10, scale, c.secondary);
        if (lines.size() >= 2) {
          // With three or more lines the second gets an ellipsis and is then shortened to fit,
          // which shows that text was cut off.
          const std::string second = lines.size() >= 3 ? ellipsize_text(lines[1] + kAnnEllipsis, W - 36, 10, scale) : lines[1];
          draw_text(canvas, second, 28, y + 40, 10, scale, c.secondary);
        }
      }
    }
  }
  PaletteScroll bar;
  bar.offset = scroll;
  bar.content = content_height();
  bar.view = V;
  bar.draw(canvas, scale, dark, W - 3, 25);
}

void AnnotationsPalette::draw_empty_message(gfx::Canvas& canvas, double scale, bool dark, const std::string& text) {
  const AnnColors c = ann_colors(dark);
  const double W = width, V = list_view_height();
  const std::vector<std::string> lines = wrap_text(text, W - 40, 11, scale);
  const double n = double(lines.size());
  // Icon and text together take 14n + 28 units and are centred in the list, at least 20 below its
  // top. For a view of 300 and two lines: (300 - 56) / 2 = 122, plus 25 for the toolbar, gives
  // 147.
  const double top = std::max((V - (14 * n + 28)) / 2, 20.0) + 25;
  const gfx::Paint p = icon_stroke_paint(c.secondary, scale, 1.2);
  canvas.draw_path(round_rect_pixels((W / 2 - 11) * scale, top * scale, 22 * scale, 15 * scale, 4 * scale), p);
  canvas.draw_path(dip_polyline(scale, {{W / 2 - 4, top + 15}, {W / 2 - 6, top + 20}, {W / 2 + 2, top + 15}}), p);
  for (std::size_t k = 0; k < lines.size(); ++k)
    draw_text(canvas, lines[k], W / 2, top + 38 + 14 * double(k), 11, scale, c.secondary, 1);
}

void AnnotationsPalette::draw_help_band(gfx::Canvas& canvas, double scale, bool dark) {
  const AnnColors c = ann_colors(dark);
  const double F = help_band_height(), H = height;
  separator_line(canvas, scale, H - 25 - F, 0, width, c.separator);
  const std::vector<std::string> lines = help_lines();
  for (std::size_t k = 0; k < lines.size() && k < 5; ++k) {
    std::string line = lines[k];
    // Only the fifth line of a longer text is marked as cut; a text of exactly five lines is
    // painted whole.
    if (k == 4 && lines.size() > 5) line = ellipsize_text(line + kAnnEllipsis, width - 16, 9, scale);
    draw_text(canvas, line, 8, H - 12 - F + 11 * double(k), 9, scale, c.secondary);
  }
}

void AnnotationsPalette::draw_status_line(gfx::Canvas& canvas, double scale, bool dark) {
  const AnnColors c = ann_colors(dark);
  separator_line(canvas, scale, height - 24, 0, width, c.separator);
  draw_text(canvas, ellipsize_text(count_line(), width - 16, 10, scale), 8, height - 9, 10, scale, c.secondary);
}

// Centre and size are in unscaled units. The class picks the figure, the subtype refines it for
// markup and textMarkup, and unknown classes or markup subtypes end as a plain rectangle.
void draw_annotation_kind_icon(gfx::Canvas& canvas, double scale, double cx, double cy, double size,
                               const std::string& cls, const std::string& subtype, std::uint32_t color) {
  const double r = size / 2;
  const gfx::Paint P = icon_stroke_paint(color, scale, 1.1);
  auto rectangle = [&] {
    canvas.draw_path(dip_polyline(scale, {{cx - r, cy - 0.8 * r}, {cx + r, cy - 0.8 * r}, {cx + r, cy + 0.8 * r},
                                          {cx - r, cy + 0.8 * r}},
                                  true),
                     P);
  };
  if (cls == "note" || cls == "textBox") {
    rectangle();
    stroke_dip_line(canvas, scale, cx - 0.5 * r, cy - 0.32 * r, cx + 0.5 * r, cy - 0.32 * r, P);
    stroke_dip_line(canvas, scale, cx - 0.5 * r, cy + 0.32 * r, cx + 0.5 * r, cy + 0.32 * r, P);
  } else if (cls == "sound") {
    canvas.draw_path(dip_polyline(scale, {{cx - r, cy - 0.35 * r}, {cx - 0.4 * r, cy - 0.35 * r}, {cx + 0.1 * r, cy - r},
                                          {cx + 0.1 * r, cy + r}, {cx - 0.4 * r, cy + 0.35 * r}, {cx - r, cy + 0.35 * r}},
                                  true),
                     P);
    gfx::Path arc;
    // The oval (cx - 0.2r, cy - 0.8r)-(cx + 0.9r, cy + 0.8r).
    add_dip_arc(arc, scale, cx + 0.35 * r, cy, 0.55 * r, 0.8 * r, -60, 120);
    canvas.draw_path(arc, P);
  } else if (cls == "stamp") {
    stroke_dip_circle(canvas, scale, cx, cy, r, P);
    canvas.draw_path(dip_polyline(scale, {{cx - 0.45 * r, cy}, {cx - 0.1 * r, cy + 0.4 * r}, {cx + 0.5 * r, cy - 0.4 * r}}), P);
  } else if (cls == "markup") {
    if (subtype == "/Circle") {
      stroke_dip_circle(canvas, scale, cx, cy, r, P);
    } else if (subtype == "/Line") {
      stroke_dip_line(canvas, scale, cx - r, cy + r, cx + r, cy - r, P);
    } else if (subtype == "/Ink") {
      gfx::Path ink;
      // A path built directly takes canvas pixels, so each coordinate is scaled by hand, unlike
      // those given to the dip helpers.
      ink.move_to((cx - r) * scale, (cy + 0.4 * r) * scale);
      ink.cubic_to((cx - 0.3 * r) * scale, (cy - r) * scale, (cx + 0.3 * r) * scale, (cy + r) * scale, (cx + r) * scale,
                   (cy - 0.4 * r) * scale);
      canvas.draw_path(ink, P);
    } else {
      rectangle();
    }
  } else if (cls == "textMarkup") {
    // The line runs through the centre for a strikeout and 0.7 r below it for an underline. Every
    // other subtype, highlight included, has it at 0.55 r; at size 11 that is about 3 units down.
    const double b = subtype == "/StrikeOut" ? cy : subtype == "/Underline" ? cy + 0.7 * r : cy + 0.55 * r;
    if (subtype == "/Highlight") {
      gfx::Paint fill = gfx::Paint::fill(argb_color(scale_alpha(color, 0.35)));
      canvas.draw_rect(gfx::Rect{(cx - r) * scale, (cy - 0.6 * r) * scale, (cx + r) * scale, (cy + 0.2 * r) * scale}, fill);
    }
    stroke_dip_line(canvas, scale, cx - r, b, cx + r, b, icon_stroke_paint(color, scale, 1.4));
    stroke_dip_line(canvas, scale, cx - 0.7 * r, cy - r, cx + 0.2 * r, cy - r, P);
  } else {
    rectangle();
  }
}

}  // namespace veloui
