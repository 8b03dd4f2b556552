// Text fields, text areas and the scroll bar.
#include "app/palettes/fields.h"

#include <algorithm>
#include <cmath>

#include "app/palettes/kit.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

// The count lives in a function-local static, made on first use. Only begin_edit raises it, and
// end_edit and the destructor lower it.
int& active_field_count() {
  static int count = 0;
  return count;
}

// Holds a pointer the field does not own, so a field has to clear it before it goes away; end_edit
// and the destructor both do.
PaletteTextField*& focused_field() {
  static PaletteTextField* field = nullptr;
  return field;
}

struct FieldTheme {
  std::uint32_t fill, border, text, placeholder;
};
FieldTheme field_theme(bool dark) {
  return dark ? FieldTheme{0xFF1E1E1E, 0xFF505050, 0xFFE8E8E8, 0xA69A9A9A}
              : FieldTheme{0xFFFFFFFF, 0xFFC4C4C4, 0xFF1A1A1A, 0xA6767676};
}

// A caret or highlight bar of a given pixel width.
void bar(gfx::Canvas& canvas, double scale, double x, double y, double pixels, double h, std::uint32_t color) {
  // The width comes in device pixels while the other measures are in DIPs, so it is divided by the
  // scale: 2 pixels at scale 2 become 1 DIP.
  fill_rect(canvas, scale, x, y, pixels / scale, h, color);
}

}  // namespace

// -- Text fields

void PaletteTextField::begin_edit(const std::string& initial) {
  // Tested before the flag is set, so restarting an edit in progress replaces the text without
  // counting the field twice.
  if (!editing) ++active_field_count();
  editing = true;
  focused_field() = this;
  text = initial;
  initial_text = initial;
  select_all = true;
  pending_high_ = 0;
}

void PaletteTextField::end_edit() {
  // The editing flag makes a second call harmless to the count. The text is emptied below, so a
  // caller that wants the result must copy it first.
  if (editing && active_field_count() > 0) --active_field_count();
  // Another field may have begun editing since; its pointer is then left alone.
  if (focused_field() == this) focused_field() = nullptr;
  editing = false;
  text.clear();
  initial_text.clear();
  select_all = false;
  pending_high_ = 0;
}

PaletteTextField::~PaletteTextField() {
  // A field that goes while editing must not leave the shell's shortcuts off for good.
  if (editing && active_field_count() > 0) --active_field_count();
  if (focused_field() == this) focused_field() = nullptr;
}

bool PaletteTextField::on_char(std::uint32_t unit, std::size_t max_bytes) {
  if (!editing) {
    pending_high_ = 0;
    return false;
  }
  char32_t cp = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_high_ = unit;  // waits for its low half
    return true;
  }
  const std::uint32_t high = pending_high_;
  // Cleared before the unit is looked at, so a high half followed by anything but a low half is
  // forgotten and cannot pair with a later unit.
  pending_high_ = 0;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (high == 0) return true;  // a lone low half is dropped
    // Each half carries ten bits above 0x10000: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    cp = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
  }
  if (cp == 9 || cp == 10 || cp == 13 || cp == 27) return true;
  // Backspace removes UTF-8 continuation bytes (10xxxxxx) and then the lead byte: from 61 C3 A9 it
  // drops A9 and C3 and leaves 61.
  if (cp == 8) {
    if (select_all) {
      text.clear();
      select_all = false;
    } else if (!text.empty()) {
      while (text.size() > 1 && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      text.pop_back();
    }
    return true;
  }
  if (cp < 32) return true;
  // The selected text goes before the limit is tested, so its bytes do not count against the new
  // character.
  if (select_all) {
    text.clear();
    select_all = false;
  }
  std::string bytes;
  velo::utf8_append(bytes, cp);
  // A character goes in whole or not at all: with 9 bytes held and a limit of 10, a two-byte
  // character is dropped rather than cut, and the key still counts as consumed.
  if (!bytes.empty() && text.size() + bytes.size() <= max_bytes) text += bytes;
  return true;
}

bool palette_text_editing_active() { return active_field_count() > 0; }

PaletteTextField* focused_text_field() { return focused_field(); }

void draw_text_field(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double h,
                     const std::string& text, bool select_all, double size, bool active) {
  const FieldTheme t = field_theme(dark);
  const std::uint32_t accent = palette_accent_color(dark);
  draw_round_rect(canvas, scale, x, y, w, h, 3, t.fill, 0);
  draw_round_rect(canvas, scale, x, y, w, h, 3, 0, active ? accent : dim_color(t.border, 35, true));
  // One measured width serves both the highlight and the caret, which stands 1 DIP past the end of
  // the text; there is no caret position inside it.
  const double tw = measure_text(text, size, scale);
  // Painted before the text so that the letters stay on top of the highlight.
  if (select_all && !text.empty() && active) fill_rect(canvas, scale, x + 4, y + 2, tw, h - 4, with_alpha(accent, 0x50));
  draw_text(canvas, text, x + 4, y + h / 2 + size * 0.35, size, scale, active ? t.text : dim_color(t.text, 35, true));
  if (active && !select_all) bar(canvas, scale, x + 4 + tw + 1, y + 2, std::max(scale, 1.0), h - 4, t.text);
}

void draw_text_area(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double h,
                    PaletteTextField& field, const std::string& placeholder, double size, double placeholder_size,
                    bool enabled) {
  const FieldTheme t = field_theme(dark);
  const std::uint32_t accent = palette_accent_color(dark);
  auto dimmed = [enabled](std::uint32_t c) { return enabled ? c : dim_color(c, 35, true); };
  draw_round_rect(canvas, scale, x, y, w, h, 3, t.fill, 0);
  draw_round_rect(canvas, scale, x, y, w, h, 3, 0,
                  !enabled ? dim_color(t.border, 35, true) : field.editing ? accent : t.border);
  const double line = size * 1.35;
  // Leaves 5 DIPs free above and below the lines, matching the y + 5 at which the first one
  // starts.
  const double visible = h - 10;
  if (field.text.empty())
    draw_text(canvas, placeholder, x + 7, y + 5 + line / 2 + size * 0.35, placeholder_size > 0 ? placeholder_size : size - 1,
              scale, dimmed(t.placeholder));
  std::vector<std::string> lines = wrap_text(field.text, w - 16, size, scale);
  // The caret code below takes lines.back(), so there must be at least one line even for empty
  // text.
  if (lines.empty()) lines.emplace_back();
  const double n = double(lines.size());
  // With 10 lines of 16.2 DIPs (size 12) in a box 100 high, 162 - 90 gives a greatest offset of
  // 72; text that fits gives 0.
  const double greatest = std::max(n * line - visible, 0.0);
  // Typing only changes the end of the text, so while editing each paint goes to the last line and
  // overrides any other offset.
  if (field.editing) field.scroll = greatest;
  // Also pulls a kept offset back when the text has become shorter or the box taller.
  field.scroll = std::min(greatest, std::max(field.scroll, 0.0));
  // Undoes the clip below when the function returns; the clip keeps half-scrolled lines inside the
  // border.
  gfx::AutoRestore restore(canvas);
  canvas.clip_rect(gfx::Rect{(x + 1) * scale, (y + 1) * scale, (x + w - 1) * scale, (y + h - 1) * scale}, gfx::ClipOp::Intersect,
                   false);
  for (std::size_t i = 0; i < lines.size(); ++i)
    draw_text(canvas, lines[i], x + 7, y + 5 - field.scroll + double(i) * line + line / 2 + size * 0.35, size, scale,
              dimmed(t.text));
  if (field.editing && enabled)
    bar(canvas, scale, x + 7 + measure_text(lines.back(), size, scale) + 1, y + 5 - field.scroll + (n - 1) * line + 2,
        std::max(scale, 1.0), line - 4, t.text);
}

// -- Scroll bar

bool PaletteScroll::has_thumb() const { return content > view + 0.5 && view > 0; }

// The thumb's share of the track equals the view's share of the content: view 200 and content 1000
// give 40, while content 10000 would give 4 and is raised to 12. Content must be above 0, so
// callers ask has_thumb first.
double PaletteScroll::thumb_height() const { return std::max(view * view / content, 12.0); }

double PaletteScroll::thumb_top(double top) const {
  // Maps the offset's range onto the track the thumb leaves free: offset 400 of 800 with a 40 high
  // thumb in a view of 200 gives 400 / 800 * 160 = 80 below top.
  return offset / std::max(content - view, 1.0) * (view - thumb_height()) + top;
}

double PaletteScroll::clamp() {
  const double range = std::max(content - view, 0.0);
  // A NaN would pass through std::clamp unchanged and spoil every later position, so it restarts
  // at 0.
  if (!std::isfinite(offset)) offset = 0;
  offset = std::clamp(offset, 0.0, range);
  return range;
}

bool PaletteScroll::scroll_by(double delta) {
  const double before = offset;
  offset -= delta;
  clamp();
  // Compared after clamping, so a step against either end reports no change.
  return offset != before;
}

bool PaletteScroll::begin_thumb_drag(double y, double top) {
  grab = -1;
  if (!has_thumb()) return false;
  const double t = thumb_top(top);
  if (y < t || y > t + thumb_height()) return false;
  // Kept because drag_thumb receives only the pointer's y.
  track_top = top;
  grab = y - t;
  return true;
}

bool PaletteScroll::drag_thumb(double y) {
  // Same height as thumb_height, but with content held to at least 1, since this method does not
  // ask has_thumb. A track no longer than the thumb leaves nothing to divide by and is refused
  // below.
  const double free_track = view - std::max(view * view / std::max(content, 1.0), 12.0);
  if (grab < 0 || !(free_track > 0)) return false;
  const double before = offset;
  // The inverse of thumb_top: pointer 100, grab 10 and track top 0, with 160 free and a range of
  // 800, give 90 / 160 * 800 = 450.
  offset = (y - grab - track_top) / free_track * std::max(content - view, 1.0);
  clamp();
  return offset != before;
}

bool PaletteScroll::page_click(double y, double top) {
  if (!has_thumb()) return false;
  const double t = thumb_top(top);
  // A press on the thumb is not a page; begin_thumb_drag accepts exactly these positions.
  if (y >= t && y <= t + thumb_height()) return false;
  const double before = offset;
  // A tenth of the view stays visible as overlap: view 200 moves by 180. A view of 30 moves by 40.
  const double page = std::max(view * 0.9, 40.0);
  offset += y < t ? -page : page;
  clamp();
  return offset != before;
}

void PaletteScroll::draw(gfx::Canvas& canvas, double scale, bool dark, double x, double top) const {
  if (!has_thumb()) return;
  draw_round_rect(canvas, scale, x, thumb_top(top), 3, thumb_height(), 1.5, dark ? 0x50E8E8E8u : 0x501A1A1Au, 0);
}

}  // namespace veloui
