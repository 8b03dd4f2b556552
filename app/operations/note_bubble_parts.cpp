// The note bubble's pure parts: outline, hit test, placement, painting, dates, the author and the
// commit and paste rules.
#include <locale.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/operations/note_bubbles.h"
#include "app/palettes/kit.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The body starts kBubbleTail further right when the tail is on the left. Hit test and painting
// both take their horizontal origin from here, so a click lands on what was drawn.
double tail_offset(bool tail_left) { return tail_left ? kBubbleTail : 0; }

// The tail's base reaches 11 units above and below its tip, so a minimum of 20 starts the base at
// 9, just under the painted corner of radius 9. The region and the painting must both clamp, or
// the mask would cut the drawn tail.
double clamp_tail(double y) { return std::clamp(y, 20.0, 220.0); }

// The span [x0, x1) of the rounded rectangle at the height cy; false outside it.
bool round_rect_span(double left, double right, double bottom, double radius, double cy, double* x0, double* x1) {
  if (cy < 0 || cy >= bottom) return false;
  double inset = 0;
  // dy is how far the row lies inside a rounded corner, 0 along the straight sides. With radius 9
  // and cy 0.5, dy is 8.5 and the inset is 9 - sqrt(81 - 72.25), about 6.04.
  const double dy = cy < radius ? radius - cy : cy > bottom - radius ? cy - (bottom - radius) : 0;
  if (dy > 0) inset = radius - std::sqrt(std::max(0.0, radius * radius - dy * dy));
  *x0 = left + inset;
  *x1 = right - inset;
  return *x1 > *x0;
}

// The span of the triangle (tip, two base corners) at the height cy.
bool triangle_span(const gfx::Point (&p)[3], double cy, double* x0, double* x1) {
  double lo = 1e18, hi = -1e18;
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    const gfx::Point a = p[i], b = p[(i + 1) % 3];
    // An edge counts when its ends lie on different sides of cy. Horizontal edges are skipped
    // here, so the division below never meets b.y equal to a.y.
    if ((cy < a.y) == (cy < b.y)) continue;
    const double x = a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    any = true;
  }
  if (!any || hi <= lo) return false;
  *x0 = lo;
  *x1 = hi;
  return true;
}

std::string strftime_in(const char* format, const std::tm& tm) {
  // LC_TIME as the environment sets it, whatever the process's own locale.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  // newlocale fails when the environment names a locale that is not installed; "C" is the next
  // choice and plain strftime the last.
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  char buf[64];
  // A result that does not fit in the 64 bytes gives n = 0, so the caller gets an empty string and
  // treats it as a failure.
  const std::size_t n = loc ? strftime_l(buf, sizeof buf, format, &tm, loc) : std::strftime(buf, sizeof buf, format, &tm);
  if (loc) freelocale(loc);
  return std::string(buf, n);
}

// An empty result means that the date could not be formatted; a missing time alone just leaves the
// date.
std::string format_tm(const std::tm& tm) {
  const std::string date = strftime_in("%x", tm);
  if (date.empty()) return {};
  const std::string time = strftime_in("%X", tm);
  return time.empty() ? date : date + ", " + time;
}

// Continuation bytes have the form 10xxxxxx; ASCII and the first byte of a longer sequence both
// count as leads.
bool utf8_lead(unsigned char c) { return (c & 0xC0) != 0x80; }

}  // namespace

// Empty text is blank too. Bytes 9 to 13 are tab through carriage return; Unicode spaces are not
// recognised.
bool is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= 9 && c <= 13); });
}

// Turns "D:20240305143000+02'00'" into 5 March 2024, 14:30:00 in the user's format. What follows
// the digits is ignored, so the time is shown as written, not moved to the local zone. Text that
// cannot be read comes back unchanged, prefix included.
std::string format_pdf_date(const std::string& text) {
  std::string s = text;
  if (s.size() > 2 && s.compare(0, 2, "D:") == 0) s = s.substr(2);
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits < 8) return text;
  // A field that the digits do not fully cover reads as 0, so "20240305" shows midnight. The test
  // also keeps stoi on digits alone, so it has no reason to throw.
  const auto num = [&](std::size_t at, std::size_t n) { return at + n <= digits ? std::stoi(s.substr(at, n)) : 0; };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(8, 2);
  tm.tm_min = num(10, 2);
  tm.tm_sec = num(12, 2);
  // A second of 60 is let through, as struct tm allows it for leap seconds.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return text;
  const std::string shown = format_tm(tm);
  return shown.empty() ? text : shown;
}

std::string format_local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return {};
  return format_tm(tm);
}

// Takes the user's full name from the password entry, else the login name, and is empty when there
// is no entry.
std::string note_author_name() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit; 16384 bytes serve then.
  std::vector<char> buf(std::size_t(size > 0 ? size : 16384));
  struct passwd pw{};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
  std::string gecos = found->pw_gecos ? found->pw_gecos : "";
  // The full name is the part before the first comma. Without a comma, find gives npos and the
  // whole field stays.
  gecos = gecos.substr(0, gecos.find(','));
  std::string name = is_blank(gecos) ? std::string(found->pw_name ? found->pw_name : "") : gecos;
  if (name.size() > 255) name.resize(255);
  return name;
}

std::vector<PageNote> page_notes_read(DocumentHost& host, int page) {
  // The page's notes alone: a page of many other annotations is not read for each of their kinds.
  return page_notes_of(host.notes_json(page));
}

// Text that does not parse or is not an array gives an empty list, which callers cannot tell from
// a page without notes.
std::vector<PageNote> page_notes_of(const std::string& json) {
  std::vector<PageNote> out;
  velowin::JsonValue list;
  if (!velowin::json_parse(json, &list, nullptr) || !list.is_array()) return out;
  const auto text = [](const velowin::JsonValue& o, const char* key) {
    const velowin::JsonValue* v = velowin::json_find_member(o, key);
    return v && v->is_string() ? v->text : std::string();
  };
  const auto number = [](const velowin::JsonValue& o, const char* key) {
    const velowin::JsonValue* v = velowin::json_find_member(o, key);
    // A missing, mistyped or infinite number becomes 0, so a bad field never drops the item by
    // itself, except for objNum below.
    return v && v->is_number() && std::isfinite(v->number) ? v->number : 0.0;
  };
  for (const velowin::JsonValue& item : list.items) {
    if (!item.is_object()) continue;
    const double object = number(item, "objNum");
    // A missing objNum reads as 0 and is dropped, since 0 stands for a note not yet in the
    // document. The upper bound stays below 2^53, where a double still holds every integer
    // exactly.
    if (!(object >= 1 && object < 9.0e15)) continue;
    PageNote n;
    n.object = std::uint64_t(object);
    n.author = text(item, "author");
    n.date = text(item, "date");
    n.contents = text(item, "contents");
    if (const velowin::JsonValue* r = velowin::json_find_member(item, "rect"); r && r->is_object()) {
      n.x = number(*r, "x");
      n.y = number(*r, "y");
      n.w = number(*r, "w");
      n.h = number(*r, "h");
    }
    out.push_back(std::move(n));
  }
  return out;
}

// Builds the window mask by scanning device pixel rows, joining the body's span with the tail's
// and merging equal neighbouring rows into one rectangle. Results are divided by s, back into
// unscaled units.
std::vector<gfx::Rect> note_bubble_region(bool tail_left, double tail_y, double s) {
  // Written as a negation so that NaN is replaced as well as zero and negative scales.
  if (!(s > 0)) s = 1;
  const int L = tail_left ? int(kBubbleTail * s) : 0;
  const double ty = clamp_tail(tail_y);
  const double right = L + int(kBubbleBody * s) + 1;
  const double bottom = int(kBubbleHeight * s) + 1;
  const double radius = int(18 * s) / 2.0;
  gfx::Point tri[3];
  // The base lies one pixel inside the body, so the two spans overlap and their union has no gap.
  if (tail_left) {
    tri[0] = {0, double(int(ty * s))};
    tri[1] = {double(L + 1), double(int((ty - 11) * s))};
    tri[2] = {double(L + 1), double(int((ty + 11) * s))};
  } else {
    tri[0] = {double(int(kBubbleWidth * s)), double(int(ty * s))};
    tri[1] = {double(int(kBubbleBody * s) - 1), double(int((ty - 11) * s))};
    tri[2] = {double(int(kBubbleBody * s) - 1), double(int((ty + 11) * s))};
  }
  std::vector<gfx::Rect> out;
  const int rows = int(bottom);
  double run_x0 = 0, run_x1 = 0;
  int run_start = -1;
  const auto flush = [&](int end_row) {
    if (run_start >= 0) out.push_back(gfx::Rect{run_x0 / s, run_start / s, run_x1 / s, end_row / s});
    run_start = -1;
  };
  for (int row = 0; row < rows; ++row) {
    const double cy = row + 0.5;
    double x0 = 0, x1 = 0, t0 = 0, t1 = 0;
    const bool in_body = round_rect_span(L, right, bottom, radius, cy, &x0, &x1);
    const bool in_tail = triangle_span(tri, cy, &t0, &t1);
    if (in_tail) {
      if (in_body) {
        x0 = std::min(x0, t0);
        x1 = std::max(x1, t1);
      } else {
        x0 = t0;
        x1 = t1;
      }
    }
    if (!in_body && !in_tail) {
      flush(row);
      continue;
    }
    // Whole device pixels whose centres lie inside.
    const double px0 = std::ceil(x0 - 0.5), px1 = std::floor(x1 - 0.5) + 1;
    if (px1 <= px0) {
      flush(row);
      continue;
    }
    // Rows along the straight sides have equal spans and extend the current run, which keeps the
    // mask to few rectangles.
    if (run_start >= 0 && px0 == run_x0 && px1 == run_x1) continue;
    flush(row);
    run_start = row;
    run_x0 = px0;
    run_x1 = px1;
  }
  // The last run is still open when the rows end.
  flush(rows);
  return out;
}

// Returns 2 for the Done button, 1 for the text box and 0 for the rest, by which the bubble is
// dragged. Coordinates are unscaled, and the numbers must match the boxes in paint_note_bubble.
int note_bubble_hit_test(double x, double y, bool tail_left) {
  const double d = tail_offset(tail_left);
  if (x >= d + 312 && x <= d + 388 && y >= 209 && y <= 233) return 2;
  if (x >= d + 12 && x <= d + 388 && y >= 12 && y <= 188) return 1;
  return 0;
}

BubblePlacement place_beside_anchor(const velowinui::PixelRect& anchor, const velowinui::PixelRect& work, double s) {
  BubblePlacement p;
  const int g = int(8 * s), cx = int(kBubbleWidth * s), cy = int(kBubbleHeight * s);
  const int mid = (anchor.top + anchor.bottom) / 2;
  int x = anchor.right + int(2 * s);
  p.tail_left = true;
  // No room to the right: the bubble goes to the left of the anchor and its tail to the right
  // side.
  if (x + cx > work.right - g) {
    p.tail_left = false;
    x = anchor.left - int(2 * s) - cx;
  }
  int y = mid - int(s * 30);
  y = std::max(y, work.top + g);
  // The lower limit is applied last and so wins when the work area is too short for the bubble.
  y = std::min(y, work.bottom - g - cy);
  // Taken after y is limited, so the tail still aims at the anchor's middle. At scale 1 an anchor
  // from 100 to 120 gives mid 110, y 80 and tail 30; a work area starting at 90 pushes y to 98 and
  // the tail to 12, which is drawn at 20.
  p.tail_y = (mid - y) / s;
  x = std::max(x, work.left + g);
  x = std::min(x, work.right - g - cx);
  p.rect = {x, y, x + cx, y + cy};
  return p;
}

BubblePlacement place_default(const velowinui::PixelRect& reference, const velowinui::PixelRect& work, int n, double s) {
  BubblePlacement p;
  const int cx = int(kBubbleWidth * s), cy = int(kBubbleHeight * s), g = int(8 * s);
  // Bubbles step down and right so they do not cover each other, and start over after six: at
  // scale 1, n = 1 gives 84, n = 5 gives 180 and n = 6 gives 60 again.
  const int offset = int(60 * s) + (n % 6) * int(24 * s);
  const bool has_reference = !reference.empty();
  int x = (has_reference ? reference.left : work.left) + offset;
  int y = (has_reference ? reference.top : work.top) + offset;
  x = std::max(x, work.left + g);
  y = std::max(y, work.top + g);
  y = std::min(y, work.bottom - g - cy);
  x = std::min(x, work.right - g - cx);
  p.rect = {x, y, x + cx, y + cy};
  return p;
}

void paint_note_bubble(gfx::Canvas& canvas, double s, const BubblePaintState& st) {
  const double d = tail_offset(st.tail_left);
  const double ty = clamp_tail(st.tail_y);
  canvas.clear(gfx::Color4f{0xfe / 255.f, 0xf4 / 255.f, 0xa3 / 255.f, 1});
  draw_round_rect(canvas, s, d, 0, kBubbleBody, kBubbleHeight, 9, kNoteBubbleColor, 0);
  {
    gfx::Path tail;
    const double tip = st.tail_left ? 0 : kBubbleWidth;
    // The base reaches half a unit into the body so that no seam shows between them.
    const double base = st.tail_left ? d + 0.5 : 399.5;
    tail.move_to(tip * s, ty * s);
    tail.line_to(base * s, (ty - 11) * s);
    tail.line_to(base * s, (ty + 11) * s);
    tail.close();
    gfx::Paint fill;
    fill.color = gfx::Color4f{0xfe / 255.f, 0xf4 / 255.f, 0xa3 / 255.f, 1};
    canvas.draw_path(tail, fill);
  }
  const std::vector<std::string> lines = wrap_text(st.text, 376, 13, s);
  const double content = double(lines.size()) * 17;
  // Keeps the end of the text in view. Twelve lines take 204 units, so the text moves up by 28 and
  // the last line ends at 188, the bottom of the box.
  const double scroll = content > 176 ? content - 176 : 0;
  {
    gfx::AutoRestore keep(canvas);
    canvas.clip_rect(gfx::Rect{(d + 12) * s, 12 * s, (d + 12 + 376) * s, (12 + 176) * s});
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double top = 12 - scroll + 17 * double(i);
      if (st.select_all && !lines[i].empty())
        fill_rect(canvas, s, d + 12, top, measure_text(lines[i], 13, s), 17, 0x3300a0ff);
      draw_text(canvas, lines[i], d + 12, top + 13, 13, s, 0xff000000);
    }
    // Text is added and removed at its end, so the caret stands after the last line; it is hidden
    // while everything is selected.
    if (!st.select_all && !lines.empty()) {
      const double top = 12 - scroll + 17 * double(lines.size() - 1);
      // At least one device pixel wide: at scale 0.5 this is 2 units, which is 1 pixel.
      const double w = std::max(1.0, s) / s;
      fill_rect(canvas, s, d + 12 + measure_text(lines.back(), 13, s), top + 2, w, 13, 0xff000000);
    }
  }
  fill_rect(canvas, s, d + 10, 200, 380, std::max(1.0, s) / s, 0x29000000);
  std::string footer = st.author;
  if (!st.author.empty() && !st.date.empty()) footer += " \xC2\xB7 ";
  footer += st.date;
  if (!footer.empty()) draw_text(canvas, footer, d + 12, 225, 10, s, 0x80000000);
  draw_round_rect(canvas, s, d + 312, 209, 76, 24, 5, st.hover_done ? 0xffffffff : 0xfff3f3f3, 0x40000000);
  draw_text(canvas, tr("Done"), d + 350, 225, 12, s, 0xff1a1a1a, 1);
}

// Returns 0 for nothing to do, 1 to delete, 2 to edit and 3 to add. Emptying an existing note
// deletes it, but one that was blank when opened is left alone, and a new note left blank is never
// added.
int note_commit_action(std::uint64_t object, bool blank_at_open, const std::string& initial, const std::string& text) {
  if (is_blank(text)) return object != 0 && !blank_at_open ? 1 : 0;
  if (object != 0) return text == initial ? 0 : 2;
  return 3;
}

std::string note_paste_result(const std::string& text, bool select_all, const std::string& pasted) {
  std::string clean;
  clean.reserve(pasted.size());
  for (char c : pasted)
    if (c != '\r') clean.push_back(c);
  // A paste with nothing usable leaves the text as it is, even when all of it is selected.
  if (clean.empty()) return text;
  std::string out = select_all ? clean : text + clean;
  if (out.size() > kNoteMaxBytes) {
    // Steps back until the first dropped byte starts a character, so a sequence that straddles the
    // limit goes as a whole.
    std::size_t cut = kNoteMaxBytes;
    while (cut > 0 && !utf8_lead(static_cast<unsigned char>(out[cut]))) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace veloui
