// The document-info palette's rows, drawing and input, and the dialog.
#include "app/palettes/doc_info_palette.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/overlay.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/kit.h"
#include "app/palettes/pages_strip.h"
#include "foundation/json.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

// Colours are 0xAARRGGBB. face, border and face_hover paint the Edit button; border also paints
// the footer's rules, and secondary is for quieter text and outlines.
struct InfoColors {
  std::uint32_t face, border, face_hover, secondary, text;
};
InfoColors info_colors(bool dark) {
  return dark ? InfoColors{0xFF1E1E1E, 0xFF505050, 0xFF383838, 0xFF9A9A9A, 0xFFE8E8E8}
              : InfoColors{0xFFFFFFFF, 0xFFC4C4C4, 0xFFDCDCDC, 0xFF767676, 0xFF1A1A1A};
}
// The same in light and dark mode, which is why they stand outside InfoColors.
constexpr std::uint32_t kGranted = 0xFF34A853, kNotEmbedded = 0xFFF29900;

// Held in English and passed to tr() where it is used, so the translation is looked up at each
// call.
const char* kFooterText =
    "Colour spaces are the ones the resources name; colour set inline by a content stream (g / rg / k) names no "
    "resource and is not counted.";
// Paired by index with the allowed array in layout_rows(); reordering one without the other would
// put a permission's state beside the wrong name.
const char* kPermissionNames[5] = {"Printing", "Copying Text or Graphics", "Inserting, Deleting or Rotating Pages",
                                   "Adding Annotations or Signatures", "Filling Existing Form Fields"};
// An entry's label is drawn at x 8 and its value at x 122: a label wraps within the gap.
constexpr double kLabelWidth = 108;

std::u16string wide(const std::string& s) { return velo::utf8_decode_to_utf16(s); }

// Takes content coordinates, so callers add the scroll offset to y first. The far edges are
// outside: a button at x 268, 44 wide, is hit at 268 but not at 312. Before a layout has placed
// the button the answer is false.
bool in_button(const DocInfoModel& m, double x, double y) {
  return m.has_edit_button && x >= m.edit_button[0] && x < m.edit_button[0] + m.edit_button[2] &&
         y >= m.edit_button[1] && y < m.edit_button[1] + m.edit_button[3];
}

}  // namespace

// Wraps at size 9 into three lines at most. With five lines, the fourth and fifth are joined to
// the third, which is then cut to the width, so the ellipsis falls where the room ends and shows
// that text is left out.
std::vector<std::string> wrap_lines_max3(const std::string& text, double width, double scale) {
  std::vector<std::string> lines = wrap_text(text, std::max(width, 10.0), 9, scale);
  if (lines.size() > 3) {
    for (std::size_t i = 3; i < lines.size(); ++i) lines[2] += " " + lines[i];
    lines.resize(3);
    lines[2] = ellipsize_text(lines[2], std::max(width, 10.0), 9, scale);
  }
  return lines;
}

// The scan note goes first because the footer is cut at its end: when space runs short, the fixed
// text gives way before the note.
std::string DocInfoModel::footer_note() const {
  const std::string footer = tr(kFooterText);
  return scan_note.empty() ? footer : scan_note + " " + footer;
}

// Depends on the width and scale members, so both must be current before this is called. One line
// takes 20 DIPs and three take 44; an empty text still gets the height of one line.
double DocInfoModel::footer_block() const {
  const std::size_t n = wrap_lines_max3(footer_note(), width - 16, scale).size();
  return double(std::max<std::size_t>(n, 1)) * 12 + 8;
}

// What is left for the rows above a rule, the footer block, a second rule and the 21 DIP summary
// line. At height 420 with a three-line footer that is 420 - 1 - 44 - 1 - 21 = 353. A very low
// window gives 0, not a negative height.
double DocInfoModel::view_height(double h) const { return std::max(h - 1 - footer_block() - 1 - 21, 0.0); }

// Turns the model into a flat list of rows with fixed tops and heights, which drawing and tooltips
// then walk without measuring again. Positions are in unscrolled content coordinates.
void DocInfoModel::layout_rows(double w) {
  // Cheap enough to be called at each draw: the rows are kept while the width stands. At an
  // unchanged width, new data is laid out only once rows has been emptied.
  if (w == layout_width && !rows.empty()) return;
  layout_width = w;
  rows.clear();
  has_edit_button = false;
  double y = 4;
  // Text widths for 8 DIP margins. At w 320, c is 304; V, for values from x 122, is 190; N, for
  // notes from x 8, is 304; F, for font descriptions from x 24, is 288. The floor of 20 keeps
  // wrapping possible in a narrow window.
  const double c = w - 16, V = std::max(c - 114, 20.0), N = std::max(c, 20.0), F = std::max(c - 16, 20.0);
  // The one place where y advances. A row's height must be set before it is passed in, since the
  // next row's top follows from it.
  auto add = [&](DocInfoRow row) {
    row.y = y;
    y += row.height;
    rows.push_back(std::move(row));
  };
  auto header = [&](const std::string& title) {
    DocInfoRow r;
    r.kind = 0;
    r.label = title;
    r.height = 22;
    add(std::move(r));
  };
  auto entry = [&](const DocInfoEntry& e) {
    DocInfoRow r;
    r.kind = 2;
    r.label = e.label;
    // An empty value gets a placeholder. draw() compares against the same bytes to paint it in the
    // secondary colour, so the two must stay alike.
    r.value = e.value.empty() ? "\xE2\x80\x94" : e.value;
    r.note = e.note;
    r.lines = wrap_text(r.value, V, 10, scale);
    r.label_lines = wrap_text(r.label, kLabelWidth, 10, scale);
    // The taller column decides: three value lines beside a one-line label give 3 * 13 + 4 = 43.
    r.height = double(std::max<std::size_t>({r.lines.size(), r.label_lines.size(), 1})) * 13 + 4;
    add(std::move(r));
  };
  auto note = [&](const std::string& text) {
    DocInfoRow r;
    r.kind = 4;
    r.label = text;
    r.lines = wrap_text(text, N, 9, scale, false, true);
    r.height = double(std::max<std::size_t>(r.lines.size(), 1)) * 12 + 6;
    add(std::move(r));
  };
  header(tr("Document"));
  for (const DocInfoEntry& e : document) entry(e);
  {
    DocInfoRow r;
    // Kind 1 is a heading that also carries the Edit button, hence taller than the 22 of a plain
    // one: the button starts 8 down and is 16 high, so it ends at 24 of 27.
    r.kind = 1;
    r.label = tr("SECURITY");
    r.height = 27;
    // 44 wide unless the language's word needs more; its right edge stays 8 in.
    const double bw = std::max(44.0, std::ceil(measure_text(tr("Edit…"), 10, scale)) + 12);
    edit_button[0] = w - 8 - bw;
    // Uses y while it is still this row's top; after add() it would be the top of the next row.
    edit_button[1] = y + 8;
    edit_button[2] = bw;
    edit_button[3] = 16;
    has_edit_button = true;
    add(std::move(r));
  }
  // Decides the rows that follow as well: without encryption there is neither a password note nor
  // a list of permissions.
  const bool enc = security.known && security.encrypted;
  const std::string yes = security.method.empty() ? std::string(tr("Yes")) : fill_format(tr("Yes (%s)"), {security.method});
  entry({tr("Encrypted"), enc ? yes : tr("No"),
         security.authored ? tr("This change is not saved yet — Ctrl+S writes it, Ctrl+Z undoes it.") : ""});
  if (enc) {
    if (security.requires_open_password) note(tr("A password is required to open this document."));
    // Same order as kPermissionNames.
    const bool allowed[5] = {security.allow_print, security.allow_copy, security.allow_assemble, security.allow_annotate,
                             security.allow_forms};
    for (int i = 0; i < 5; ++i) {
      DocInfoRow r;
      r.kind = 3;
      r.label = tr(kPermissionNames[i]);
      r.allowed = allowed[i];
      // The 16 DIPs kept free are for the mark at the right edge. At w 320 the text ends by x 296
      // and the mark spans 302 to 312.
      r.lines = wrap_text(r.label, std::max(N - 16, 20.0), 10, scale);
      r.height = double(std::max<std::size_t>(r.lines.size(), 1)) * 13 + 4;
      add(std::move(r));
    }
  }
  // Metadata and images lose their heading when empty, while Fonts and Colour keep theirs and say
  // in a note that there is nothing.
  if (!metadata.empty()) {
    header(tr("Metadata"));
    for (const DocInfoEntry& e : metadata) entry(e);
  }
  header(tr("Fonts"));
  if (fonts.empty()) {
    note(tr("This document declares no fonts."));
  } else {
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      DocInfoRow r;
      r.kind = 5;
      // An index into fonts, which draw() and tooltip_at() follow without a range check. The rows
      // must be laid out anew whenever fonts changes.
      r.index = int(i);
      r.label = fonts[i].name;
      r.lines = wrap_text(font_description(fonts[i]), F, 9, scale);
      // Lines past the second are dropped without an ellipsis. The height then runs to 2 * 12 + 20
      // = 44 at most, the 20 being for the name above.
      if (r.lines.size() > 2) r.lines.resize(2);
      r.height = double(r.lines.size()) * 12 + 20;
      add(std::move(r));
    }
    note(tr("The fonts each page’s resources declare — which is never fewer than the fonts it draws."));
  }
  header(tr("Colour"));
  if (colour_spaces.empty() && spot_inks.empty()) {
    note(tr("No colour space is named by this document’s resources."));
  } else {
    for (std::size_t i = 0; i < colour_spaces.size(); ++i) {
      DocInfoRow r;
      r.kind = 6;
      r.index = int(i);
      r.label = colour_spaces[i].name;
      r.lines = wrap_text(colour_space_description(colour_spaces[i]), V, 9, scale);
      if (r.lines.size() > 2) r.lines.resize(2);
      // The label beside it needs 13, so a one-line description gives 17 rather than 16; two lines
      // give 28.
      r.height = std::max(double(r.lines.size()) * 12, 13.0) + 4;
      add(std::move(r));
    }
    if (!spot_inks.empty()) {
      // Added as an ordinary entry, so a long list of inks wraps in full, and the last text
      // becomes the row's tooltip.
      entry({tr("Spot Inks"), list_text(spot_inks),
             tr("The document’s /Separation and /DeviceN colorants — the same census the Swatches and Separations "
                "palettes read.")});
    }
  }
  if (!images.empty()) {
    header(tr("Images & Transparency"));
    for (const DocInfoEntry& e : images) entry(e);
  }
  // Leaves the same 4 DIP margin below the last row as above the first.
  content_height = y + 4;
}

// x and y are the mark's centre in DIPs. The two states differ in shape as well as colour: a
// filled disc with a tick, or a hollow ring with a dash.
void draw_permission_mark(gfx::Canvas& c, double s, double x, double y, bool granted, bool dark) {
  if (granted) {
    c.draw_oval(gfx::Rect{(x - 5) * s, (y - 5) * s, (x + 5) * s, (y + 5) * s}, gfx::Paint::fill(color_from_argb(kGranted)));
    gfx::Path p;
    p.move_to((x - 2.4) * s, y * s);
    p.line_to((x - 0.6) * s, (y + 1.9) * s);
    p.line_to((x + 2.6) * s, (y - 2.1) * s);
    c.draw_path(p, icon_stroke_paint(0xFFFFFFFF, s, 1.4));
  } else {
    const std::uint32_t col = info_colors(dark).secondary;
    c.draw_oval(gfx::Rect{(x - 5) * s, (y - 5) * s, (x + 5) * s, (y + 5) * s}, icon_stroke_paint(col, s, 1));
    gfx::Path p;
    p.move_to((x - 2.6) * s, y * s);
    p.line_to((x + 2.6) * s, y * s);
    c.draw_path(p, icon_stroke_paint(col, s, 1));
  }
}

// Same centre convention as the permission mark. A font that is not embedded gets a triangle
// instead of a disc, so the states can be told apart without colour.
void draw_embedding_mark(gfx::Canvas& c, double s, double x, double y, bool embedded) {
  if (embedded) {
    c.draw_oval(gfx::Rect{(x - 4.5) * s, (y - 4.5) * s, (x + 4.5) * s, (y + 4.5) * s}, gfx::Paint::fill(color_from_argb(kGranted)));
    gfx::Path p;
    p.move_to((x - 2) * s, y * s);
    p.line_to((x - 0.5) * s, (y + 1.6) * s);
    p.line_to((x + 2.2) * s, (y - 1.8) * s);
    c.draw_path(p, icon_stroke_paint(0xFFFFFFFF, s, 1.2));
  } else {
    gfx::Path p;
    p.move_to(x * s, (y - 4.6) * s);
    p.line_to((x + 4.6) * s, (y + 3.6) * s);
    p.line_to((x - 4.6) * s, (y + 3.6) * s);
    p.close();
    c.draw_path(p, gfx::Paint::fill(color_from_argb(kNotEmbedded)));
  }
}

void DocInfoModel::draw(gfx::Canvas& c, double s, bool dark, double W, double H) {
  // The latest point at which a report is read. doc_info_palette_refresh() relies on this when it
  // merely clears loaded for a hidden palette.
  if (!loaded) reload(false);
  // Stored before anything is measured, because view_height() and the footer wrap with these
  // members.
  width = W;
  height = H;
  scale = s;
  const InfoColors k = info_colors(dark);
  const double D = view_height(H);
  const std::string status = status_text();
  // A status takes the place of the rows: a sketched page with a lens over the text, centred in
  // the list area. No layout is made here, so rows from an earlier one may remain in the model.
  if (!status.empty()) {
    const double cx = W / 2, M = D / 2 - 16;
    const gfx::Paint outline = gfx::Paint::stroked(color_from_argb(k.secondary), std::max(s, 1.0));
    c.draw_rect(gfx::Rect{(cx - 9) * s, (M - 11) * s, (cx + 7) * s, (M + 9) * s}, outline);
    gfx::Path p;
    for (double ly : {M - 6, M - 2, M + 2}) {
      p.move_to((cx - 5.5) * s, ly * s);
      p.line_to((cx + 3.5) * s, ly * s);
    }
    p.add_oval(gfx::Rect{(cx + 1) * s, (M + 2) * s, (cx + 11) * s, (M + 12) * s});
    p.move_to((cx + 9.5) * s, (M + 10.5) * s);
    p.line_to((cx + 13) * s, (M + 14) * s);
    c.draw_path(p, outline);
    draw_wrapped_text(c, status, 8, M + 26, std::max(W - 16, 20.0), 14, 11, s, k.secondary, 1);
  } else {
    layout_rows(W);
    // The scroll range must be known before clamping. A new layout can be shorter than the last,
    // and the old offset would then point past its end.
    scroll.content = content_height;
    scroll.view = D;
    scroll.clamp();
    const double off = scroll.offset;
    const int saved = c.save();
    // Clip first, then shift. In the other order the clip would move with the content and no
    // longer match the list area.
    c.clip_rect(gfx::Rect{0, 0, W * s, D * s});
    c.translate(0, -off * s);
    // The same conditions on_mouse_down() tests, so the button looks enabled just when a click on
    // it would act.
    const bool edit_enabled = document_open && edit_hook;
    for (const DocInfoRow& r : rows) {
      // Skips rows wholly outside the view. With offset 100 and a view of 353, a row ending at 90
      // or starting at 460 is not drawn.
      if (r.y + r.height < off || r.y > off + D) continue;
      const double top = r.y;
      switch (r.kind) {
        case 0:
        case 1:
          draw_text(c, upper_text(r.label), 8, top + 15.65, 9, s, k.secondary, 0, false, true);
          if (r.kind == 1) {
            const double* b = edit_button;
            draw_round_rect(c, s, b[0], b[1], b[2], b[3], 3, edit_enabled && edit_hovered ? k.face_hover : k.face, k.border);
            draw_text(c, tr("Edit…"), b[0] + b[2] / 2, b[1] + b[3] / 2 + 3, 10, s, edit_enabled ? k.text : k.secondary, 1);
          }
          break;
        case 2:
          for (std::size_t i = 0; i < r.label_lines.size(); ++i)
            draw_text(c, r.label_lines[i], 8, top + 10.5 + 13.0 * double(i), 10, s, k.secondary);
          for (std::size_t i = 0; i < r.lines.size(); ++i)
            draw_text(c, r.lines[i], 122, top + 10.5 + 13.0 * double(i), 10, s, r.value == "\xE2\x80\x94" ? k.secondary : k.text);
          break;
        case 3:
          for (std::size_t i = 0; i < r.lines.size(); ++i) draw_text(c, r.lines[i], 8, top + 10.5 + 13.0 * double(i), 10, s, k.text);
          draw_permission_mark(c, s, W - 13, top + 8.5, r.allowed, dark);
          break;
        case 4:
          for (std::size_t i = 0; i < r.lines.size(); ++i)
            draw_text(c, r.lines[i], 8, top + 10.65 + 12.0 * double(i), 9, s, k.secondary, 0, false, false, true);
          break;
        case 5: {
          const DocInfoFont& f = fonts[std::size_t(r.index)];
          draw_embedding_mark(c, s, 13.5, top + 9.5, f.embedded);
          if (f.subset) {
            // Text width plus 4 DIPs on either side. The badge is placed from the right, so its
            // edge stays 8 in whatever the word's length in the language.
            const double b = measure_text(tr("subset"), 8, s, false, true) + 8;
            draw_round_rect(c, s, W - 8 - b, top + 4, b, 12, 3, 0, k.secondary);
            draw_text(c, tr("subset"), W - 8 - b / 2, top + 12.5, 8, s, k.secondary, 1, false, true);
          }
          draw_text(c, f.name, 24, top + 11.5, 10, s, k.text, 0, false, true);
          for (std::size_t i = 0; i < r.lines.size(); ++i) draw_text(c, r.lines[i], 24, top + 24.65 + 12.0 * double(i), 9, s, k.secondary);
          break;
        }
        case 6:
          // Cut to one line where entry labels wrap, which is why this kind's height follows from
          // the description alone.
          draw_text(c, ellipsize_text(r.label, 108, 10, s), 8, top + 10.5, 10, s, k.text);
          for (std::size_t i = 0; i < r.lines.size(); ++i) draw_text(c, r.lines[i], 122, top + 10.1 + 12.0 * double(i), 9, s, k.secondary);
          break;
        default: break;
      }
    }
    // Undoes both the clip and the shift. The scroll bar and footer below are placed in window
    // coordinates and must not move with the rows.
    c.restore_to_count(saved);
    scroll.draw(c, s, dark, W - 4, 0);
  }
  const double B = footer_block();
  // The thickness is in DIPs but comes to at least one pixel: at scale 0.5 it is 2 DIPs, one
  // pixel; at scale 2 it is 1 DIP, two pixels.
  fill_rect(c, s, 0, D, W, std::max(s, 1.0) / s, k.border);
  // Must wrap just as footer_block() does, or the lines would not fit the height reserved for
  // them.
  const std::vector<std::string> lines = wrap_lines_max3(footer_note(), W - 16, s);
  for (std::size_t i = 0; i < lines.size(); ++i) draw_text(c, lines[i], 8, D + 12.65 + 12.0 * double(i), 9, s, k.secondary);
  fill_rect(c, s, 0, D + 1 + B, W, std::max(s, 1.0) / s, k.border);
  // The summary has one line and may be cut; tooltip_at() gives it whole.
  draw_text(c, ellipsize_text(summary, std::max(W - 16, 10.0), 10, s), 8, D + B + 16, 10, s, k.secondary);
}

// -- The palette

DocInfoPalette::DocInfoPalette() : Palette("doc_info", "Document Info", 320, 420) {
  resize_height = true;
  min_height = 220;
  no_activate = true;
  // Lets the model ask for a repaint without knowing the palette. Capturing this holds because the
  // model is a member and goes with the palette.
  model.repaint = [this] { invalidate(); };
}

DocInfoPalette::~DocInfoPalette() = default;

// A lone status needs less room than a report, so both the size and the smallest height follow the
// model. Call it after reload(), or the size fits the previous state.
void DocInfoPalette::fit_size() {
  if (!model.status_text().empty()) {
    min_height = 180;
    set_content_size(320, 240);
  } else {
    min_height = 220;
    set_content_size(320, 420);
  }
}

void DocInfoPalette::draw(gfx::Canvas& canvas, double scale, bool dark) { model.draw(canvas, scale, dark, width, height); }

void DocInfoPalette::on_mouse_down(double x, double y, int) {
  const double D = model.view_height(height);
  // Points in the footer are turned away first: with the offset added, one could fall on the part
  // of the button scrolled out of view.
  if (y < 0 || y >= D || !model.has_edit_button || !model.document_open || !model.edit_hook) return;
  if (!in_button(model, x, y + model.scroll.offset)) return;
  // The hook returns whether something changed. Only then is the report read again, and forced, so
  // that an unforced read's shortcut cannot keep the old one.
  if (model.edit_hook()) model.reload(true);
  invalidate();
}

void DocInfoPalette::on_mouse_move(double x, double y) {
  const bool over = model.has_edit_button && in_button(model, x, y + model.scroll.offset);
  // Repaints on entering or leaving the button, not on each movement of the pointer.
  if (over != model.edit_hovered) {
    model.edit_hovered = over;
    invalidate();
  }
}

void DocInfoPalette::on_mouse_leave() {
  if (model.edit_hovered) {
    model.edit_hovered = false;
    invalidate();
  }
}

void DocInfoPalette::on_wheel(double, double, double delta) {
  // draw() sets these too, but the height may have changed since the last paint, and scroll_by()
  // needs the current limits.
  model.scroll.content = model.content_height;
  model.scroll.view = model.view_height(height);
  if (model.scroll.scroll_by(delta)) invalidate();
}

void DocInfoPalette::on_show() {
  // Read first: fit_size() picks the size from the status this leaves.
  model.reload(false);
  fit_size();
}

void DocInfoPalette::layout() {
  model.scroll.content = model.content_height;
  model.scroll.view = model.view_height(height);
  // A palette made taller can leave the offset beyond the new end; this pulls it back.
  model.scroll.clamp();
}

std::string DocInfoPalette::tooltip_at(double x, double y) {
  const double D = model.view_height(height), B = model.footer_block();
  // The summary band sits below the list, a rule, the footer block and a second rule. At height
  // 420 with a 44 DIP footer, it runs from 353 + 1 + 44 + 1 = 399 to 420.
  if (!model.summary.empty() && height > 0 && y >= D + 1 + B + 1 && y < D + 1 + B + 1 + 21) return model.summary;
  // Rows of an earlier layout may still be in the model while a status is shown. They are not on
  // the screen, so they give no tooltip.
  if (!model.status_text().empty()) return std::string();
  const double cy = y + model.scroll.offset;
  if (in_button(model, x, cy)) return tr("Set a password and the permissions this document grants.");
  if (y < 0 || y >= D) return std::string();
  for (const DocInfoRow& r : model.rows)
    if (cy >= r.y && cy < r.y + r.height) {
      switch (r.kind) {
        case 2: return r.note;
        case 3: return r.allowed ? tr("Allowed") : tr("Not allowed");
        case 5: return font_tooltip(model.fonts[std::size_t(r.index)]);
        case 6: return colour_space_tooltip(model.colour_spaces[std::size_t(r.index)]);
        default: return std::string();
      }
    }
  return std::string();
}

std::vector<PaletteMenuItem> DocInfoPalette::menu_items() {
  // The ids 1 and 2 are the ones on_menu_command() tests. Copying needs a report with entries,
  // reloading just an open document.
  return {palette_item(1, tr("Copy Document Info"), false, !model.document.empty()), palette_item(0, ""),
          palette_item(2, tr("Reload from Document"), false, model.document_open)};
}

void DocInfoPalette::on_menu_command(int id) {
  if (id == 1) {
    model.copy_to_clipboard();
  } else if (id == 2) {
    model.reload(true);
    invalidate();
  }
}

std::string DocInfoPalette::dump_content() {
  std::string sections;
  // Sections and fonts come from the model itself, so the dump holds them whether or not they are
  // scrolled into view.
  for (const DocInfoSection& s : doc_info_sections(model)) {
    std::string entries;
    for (const DocInfoEntry& e : s.entries)
      entries += std::string(entries.empty() ? "" : ",") + "{\"label\":\"" + velowin::json_escape(e.label) +
                 "\",\"value\":\"" + velowin::json_escape(e.value) + "\"}";
    sections += std::string(sections.empty() ? "" : ",") + "{\"title\":\"" + velowin::json_escape(s.title) +
                "\",\"entries\":[" + entries + "]}";
  }
  std::string fonts;
  for (const DocInfoFont& f : model.fonts)
    fonts += std::string(fonts.empty() ? "" : ",") + "{\"name\":\"" + velowin::json_escape(f.name) +
             "\",\"embedded\":" + (f.embedded ? "true" : "false") + ",\"subset\":" + (f.subset ? "true" : "false") +
             ",\"type3\":" + (f.type3 ? "true" : "false") + ",\"pages\":" + std::to_string(f.pages) +
             ",\"shown_as\":\"" + velowin::json_escape(f.shown_as) + "\"}";
  std::string edit = "null";
  if (model.has_edit_button && model.status_text().empty()) {
    // From content to window coordinates. A partly visible button counts: with its top at 120 and
    // an offset of 130, y is -10 and -10 + 16 is above 0. At offset 136 the sum is 0 and null is
    // written.
    const double y = model.edit_button[1] - model.scroll.offset;
    if (y + model.edit_button[3] > 0 && y < model.view_height(height))
      edit = content_rect_json(model.edit_button[0], y, model.edit_button[2], model.edit_button[3]);
  }
  return "{\"status\":\"" + velowin::json_escape(model.status_text()) + "\",\"summary\":\"" +
         velowin::json_escape(model.summary) + "\",\"scan_note\":\"" + velowin::json_escape(model.scan_note) +
         "\",\"sections\":[" + sections + "],\"fonts\":[" + fonts + "],\"edit_button\":" + edit + "}";
}

DocInfoPalette& doc_info_palette_instance() {
  // Allocated and not deleted, so other code that runs at program exit can still reach the
  // palette.
  static DocInfoPalette* palette = new DocInfoPalette();
  return *palette;
}

void doc_info_palette_refresh() {
  DocInfoPalette& p = doc_info_palette_instance();
  if (!p.visible) {
    // Read again when next drawn: a closed palette asks nothing of the document after each edit
    // (the report, its inks and its form read take a worker and their memory at every edit).
    p.model.loaded = false;
    return;
  }
  // A shown palette reads whether or not it read a report before: one first shown without a
  // document (restored at the start, before the named file opens) has none yet, and would keep
  // saying there is no document. Unforced, this costs nothing while the state stands.
  p.model.reload(false);
  // After the read, since a document opened or closed meanwhile changes which size fits.
  p.fit_size();
  p.invalidate();
}

// -- The dialog

velowin::DlgSpec document_info_spec(const DocInfoModel& model, bool edit_enabled) {
  velowin::DlgSpec spec;
  spec.title = wide(tr("Document Info"));
  spec.ok_label = wide(tr("Close"));
  spec.cancel_label.clear();
  // Builds the parts common to the fields. The id stays empty for plain text; the two action
  // fields pass one, by which on_change recognises them.
  auto field = [](int kind, const std::string& label, const std::string& id = std::string()) {
    velowin::DlgField f;
    f.kind = kind;
    f.id = id;
    f.label = wide(label);
    return f;
  };
  // With a status there is nothing to edit or copy, so the dialog holds that one note.
  if (const std::string status = model.status_text(); !status.empty()) {
    spec.fields.push_back(field(velowin::kDlgNote, status));
    return spec;
  }
  bool first = true;
  for (const DocInfoSection& s : doc_info_sections(model)) {
    // Separators go between sections, so the first section has none above it.
    if (!first) spec.fields.push_back(field(velowin::kDlgSeparator, ""));
    first = false;
    spec.fields.push_back(field(velowin::kDlgHeading, s.title));
    for (const DocInfoEntry& e : s.entries)
      spec.fields.push_back(field(velowin::kDlgNote, doc_info_line(e)));
    // A section's note stands in for missing entries and is left out when there are some.
    if (s.entries.empty() && !s.note.empty()) spec.fields.push_back(field(velowin::kDlgNote, s.note));
    if (s.editable) {
      velowin::DlgField f = field(velowin::kDlgAction, tr("Edit…"), "docinfo_edit");
      // Without an edit function the action is still listed, but disabled.
      f.enabled = edit_enabled;
      spec.fields.push_back(std::move(f));
    }
  }
  spec.fields.push_back(field(velowin::kDlgSeparator, ""));
  velowin::DlgField copy = field(velowin::kDlgAction, tr("Copy Document Info"), "docinfo_copy");
  copy.enabled = !model.document.empty();
  spec.fields.push_back(std::move(copy));
  return spec;
}

// Returns while the dialog is still open. Both functions are therefore captured by value, since
// the caller's own may be gone when they are needed.
void run_document_info_async(std::function<void()> edit, std::function<void()> done) {
  DocInfoPalette& palette = doc_info_palette_instance();
  // The dialog shares the palette's model. The read is forced so that it does not open with an
  // older report.
  palette.model.reload(true);
  velowin::DlgSpec spec = document_info_spec(palette.model, bool(edit));
  spec.on_change = [edit](const std::string& id, std::vector<velowin::DlgField>&) {
    if (id == "docinfo_copy")
      doc_info_palette_instance().model.copy_to_clipboard();
    else if (id == "docinfo_edit" && edit)
      edit();
  };
  // False means that no dialog could be shown. The palette then opens in its place, and done is
  // called at once so that the caller is not left waiting.
  if (!velowin::dialog_show_spec_async(spec, [done](velowin::DlgButton, const velowin::DlgValues&) {
        if (done) done();
      })) {
    palette.set_visible(true);
    if (done) done();
  }
}

}  // namespace veloui
