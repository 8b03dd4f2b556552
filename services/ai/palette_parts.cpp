/*
 * Holds the scroll and typing state of a console view and gives AiPaintKit its default drawing.
 * AiScroll derives the thumb from content and view, which the owner must set first, and its drag
 * and page methods turn pointer positions back into offsets. AiTextField changes its text only at
 * the end, which is why the caret is drawn after the last wrapped line. The kit's wrapping, text
 * area, link and scroll bar are built on the virtual measure_text and draw_text, so a kit that
 * supplies those two, as PlainKit does, gets the rest.
 */
#include "services/ai/palette_parts.h"

#include <algorithm>
#include <cmath>

#include "foundation/translations.h"
#include "foundation/utf.h"
#include "services/ai/report.h"
#include "services/feedback/palette_shapes.h"

namespace veloui {

void AiScroll::clamp() { offset = std::clamp(offset, 0.0, max_offset()); }

bool AiScroll::scroll_by(double amount) {
  const double before = offset;
  offset -= amount;
  clamp();
  return offset != before;
}

// The thumb takes the same share of the track as the view does of the content, but at least 12 and
// at most the whole view. A view of 200 over content of 1000 gives 40; over 10000 the share would
// be 4, so 12 is used.
double AiScroll::thumb_height() const {
  if (content <= 0 || view <= 0) return 0;
  return std::min(view, std::max(12.0, view * view / content));
}

// The thumb travels the track less its own height, so its bottom meets the track's end at the
// largest offset. With view 200 and content 1000, offset 400 of 800 puts it 80 below track_top,
// half of the 160 it can travel.
double AiScroll::thumb_top(double track_top) const {
  const double range = view - thumb_height(), max = max_offset();
  return track_top + (max > 0 ? offset / max * range : 0);
}

bool AiScroll::begin_thumb_drag(double y, double track_top) {
  if (content <= view + 0.5) return false;
  const double top = thumb_top(track_top);
  if (y < top || y > top + thumb_height()) return false;
  // Keeping the point where the thumb was grabbed stops it from jumping under the pointer on the
  // first move.
  drag_anchor = y - top;
  drag_track = track_top;
  return true;
}

// A negative drag_anchor means no drag is under way. No method of the struct sets it back to -1,
// so the owner must do so on release, or later moves go on scrolling.
bool AiScroll::drag_thumb(double y) {
  if (drag_anchor < 0) return false;
  const double range = view - thumb_height(), before = offset;
  if (range <= 0) return false;
  // The inverse of thumb_top. With view 200, content 1000, track 0 and anchor 10, a pointer at 90
  // gives 80 / 160 * 800 = 400. The range test above keeps the divisor positive.
  offset = (y - drag_anchor - drag_track) / range * max_offset();
  clamp();
  return offset != before;
}

// A page is nine tenths of the view, so some of the old text stays visible: 180 for a view of 200.
// A press above the thumb scrolls up, hence the positive amount; one on the thumb does nothing.
bool AiScroll::page_click(double y, double track_top) {
  const double page = std::max(40.0, view * 0.9), top = thumb_top(track_top);
  if (y < top) return scroll_by(page);
  if (y > top + thumb_height()) return scroll_by(-page);
  return false;
}

void AiTextField::begin_edit(const std::string& initial) {
  editing = true;
  text = initial;
  original = initial;
  select_all = true;
}

void AiTextField::edit_in_place() {
  // Without this return, a second press would overwrite original with half-typed text.
  if (editing) return;
  begin_edit(text);
  select_all = false;
}

// The text goes too, so a caller that wants it must copy it before this call.
void AiTextField::end_edit() {
  editing = false;
  text.clear();
  original.clear();
  select_all = false;
}

bool AiTextField::on_char(char32_t ch, std::size_t byte_limit) {
  if (!editing) return false;
  if (ch == '\t' || ch == '\n' || ch == '\r' || ch == 0x1B) return false;
  if (ch == 8) {
    if (select_all) {
      text.clear();
    } else if (!text.empty()) {
      // Steps back over UTF-8 continuation bytes so that a whole character goes: in "aé", 3 bytes
      // long, cut moves from 2 to 1 and "a" remains.
      std::size_t cut = text.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.erase(cut);
    }
    select_all = false;
    return true;
  }
  if (ch < 0x20 || ch == 0x7F) return false;
  std::string bytes;
  velo::utf8_append(bytes, ch);
  // A character that doesn't fit is dropped whole rather than cut, and still counts as taken.
  if (text.size() + bytes.size() <= byte_limit) text += bytes;
  select_all = false;
  return true;
}

AiTextField::KeyResult AiTextField::on_editor_key(int vk, bool shift, std::size_t byte_limit) {
  if (!editing) return KeyResult::NotHandled;
  // Text and editing state stay as they are, so the caller can still read what was typed.
  if (vk == 0x0D && !shift) return KeyResult::Submit;
  if (vk == 0x0D) {
    if (text.size() < byte_limit) text += '\n';
    return KeyResult::Edited;
  }
  if (vk == 0x1B) {
    end_edit();
    scroll = 0;
    return KeyResult::Edited;
  }
  return KeyResult::NotHandled;
}

// Each word keeps the blank after it, and that blank counts towards the width. Line feeds always
// start a new line: "" gives one empty line and "a\n" gives "a" and "", which leaves the caret a
// line to stand on.
std::vector<std::string> AiPaintKit::wrap_text(const std::string& text, double width, double size, double scale) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      std::size_t j = paragraph.find(' ', i);
      j = j == std::string::npos ? paragraph.size() : j + 1;
      std::string word = paragraph.substr(i, j - i);
      i = j;
      if (!line.empty() && measure_text(line + word, size, scale, false, false) > width) {
        lines.push_back(line);
        line.clear();
      }
      // A word longer than the line is broken between characters.
      while (measure_text(word, size, scale, false, false) > width && word.size() > 1) {
        std::size_t cut = word.size();
        while (cut > 1 && measure_text(word.substr(0, cut), size, scale, false, false) > width) {
          --cut;
          while (cut > 1 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
        }
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
        }
        lines.push_back(word.substr(0, cut));
        word.erase(0, cut);
      }
      // The rest of a broken word stays open as the current line, so the words after it can join
      // it.
      line += word;
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void AiPaintKit::draw_text_area(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double width,
                                double height, AiTextField& field, const std::string& placeholder, double size) {
  shapes::round_rect(canvas, scale, x - 4, y - 2, width + 8, height + 4, 4, dark ? 0xFF1E1E1E : 0xFFFFFFFF,
                     dark ? 0xFF505050 : 0xFFC4C4C4);
  gfx::AutoRestore keep(canvas);
  canvas.clip_rect(gfx::Rect::xywh(x - 4, y - 2, width + 8, height + 4));
  const double line_height = 16;
  if (field.text.empty()) {
    if (!placeholder.empty())
      draw_text(canvas, placeholder, x, y + 12, size, scale, dark ? 0xFF9A9A9A : 0xFF767676, 0, false, false);
  } else {
    const std::vector<std::string> lines = wrap_text(field.text, std::max(1.0, width - 16), size, scale);
    // The caret's line (the last) stays in view.
    const double total = double(lines.size()) * line_height;
    // Five lines are 80 tall; in a height of 48 the scroll becomes 32 and the first two lines move
    // out above. Each paint with text sets this anew, so a value set elsewhere doesn't last.
    field.scroll = std::max(0.0, total - height);
    for (std::size_t i = 0; i < lines.size(); ++i)
      draw_text(canvas, lines[i], x, y + 12 + double(i) * line_height - field.scroll, size, scale,
                dark ? 0xFFE8E8E8 : 0xFF1A1A1A, 0, false, false);
  }
  if (field.editing) {
    // Must wrap at the same width as the text above, or the caret would land on a different line.
    // An override of wrap_text may return no lines, hence the empty checks below.
    const std::vector<std::string> lines = wrap_text(field.text, std::max(1.0, width - 16), size, scale);
    const double cx = x + measure_text(lines.empty() ? "" : lines.back(), size, scale, false, false);
    const double cy = y + double(lines.empty() ? 0 : lines.size() - 1) * line_height - field.scroll;
    gfx::Paint paint;
    paint.color = shapes::color_of(dark ? 0xFFE8E8E8 : 0xFF1A1A1A);
    canvas.draw_rect(gfx::Rect::xywh(cx, cy + 1, 1, 14), paint);
  }
}

double AiPaintKit::report_ai_link_width(double scale) {
  return veloai::report_link_width(measure_text(tr("Report AI content"), 10.5, scale, false, false));
}

void AiPaintKit::draw_report_ai_link(gfx::Canvas& canvas, double scale, bool dark, double x, double y, bool hovered,
                                     bool pressed) {
  std::uint32_t accent = user_accent(dark);
  // The base user_accent returns 0, so these colours apply unless a kit overrides it.
  if (!accent) accent = dark ? 0xFF0A84FF : 0xFF007AFF;
  if (hovered || pressed)
    shapes::round_rect(canvas, scale, x + 4, y, report_ai_link_width(1) - 8, 22, 5,
                       shapes::with_alpha(accent, pressed ? 60 : 30), 0);
  shapes::stroke(canvas, shapes::round_rect_path(x + 10, y + 6, 12, 10, 2), accent, 1.2);
  draw_text(canvas, tr("Report AI content"), x + 26, y + 15, 10.5, scale, accent, 0, false, false);
}

void AiPaintKit::draw_scroll(gfx::Canvas& canvas, double scale, bool dark, double x, double track_top,
                             const AiScroll& scroll) {
  // The same half-unit margin as in begin_thumb_drag, so a bar that isn't drawn can't be grabbed.
  if (scroll.content <= scroll.view + 0.5) return;
  shapes::round_rect(canvas, scale, x - 2, scroll.thumb_top(track_top), 4, scroll.thumb_height(), 2,
                     dark ? 0x80FFFFFF : 0x80000000, 0);
}

std::uint32_t AiPaintKit::user_accent(bool) { return 0; }

namespace {

class PlainKit final : public AiPaintKit {
 public:
  // Counts code points by skipping UTF-8 continuation bytes and ignores the scale, so results
  // don't depend on installed fonts. "aé" at size 10 measures 2 * 10 * 0.55 = 11.
  double measure_text(const std::string& text, double size, double, bool monospace, bool bold) override {
    std::size_t points = 0;
    for (const char c : text)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++points;
    return double(points) * size * (monospace ? 0.6 : 0.55) * (bold ? 1.05 : 1.0);
  }
  void draw_text(gfx::Canvas&, const std::string&, double, double, double, double, std::uint32_t, int, bool,
                 bool) override {}
};

}  // namespace

AiPaintKit& plain_paint_kit() {
  static PlainKit kit;
  return kit;
}

}  // namespace veloui
