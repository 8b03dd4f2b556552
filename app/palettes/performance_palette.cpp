// The performance palette.
#include "app/palettes/performance_palette.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "app/canvas/overlay.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/kit.h"
#include "app/shell/shell.h"
#include "foundation/clipboard.h"
#include "foundation/json.h"
#include "foundation/perf_trace.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

constexpr int kPollTimer = 1;
constexpr std::uint32_t kRed = 0xffff3b30, kOrange = 0xffff9500;

PerformancePalette* g_performance = nullptr;

// Allocated once, reused by each poll and never freed. Its 4096 entries must stay in step with the
// count poll passes to perf_read.
velo::PerfEntry* snapshot_buffer() {
  static velo::PerfEntry* buffer = new velo::PerfEntry[4096];
  return buffer;
}

// Made on first use and kept for the life of the process, since c_format and commit_floor switch
// to it again and again.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

// Counts bytes, not characters. A name of 40 bytes or more is left whole and pushes the columns
// after it to the right.
std::string pad40(const std::string& s) { return s.size() >= 40 ? s : s + std::string(40 - s.size(), ' '); }

}  // namespace

std::string c_format(const char* format, ...) {
  // uselocale makes this thread's printf read the C locale's decimal point, whatever Qt set.
  const locale_t previous = uselocale(c_locale());
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // The thread's own locale must be back before returning; nothing between the switch and this
  // line may leave the function early.
  uselocale(previous);
  // vsnprintf returns the length it wanted to write, which can exceed the buffer. A result of 600
  // is cut to the 511 characters that are really there.
  return n < 0 ? std::string() : std::string(buf, std::size_t(std::min(n, int(sizeof buf) - 1)));
}

// A headline has the prefix "USER:", or starts with A to Z and has no lower-case ASCII letter
// among its first four bytes: "SAVE file" is one, "Save file" is not. The table and the recent
// list both ask this to make such rows stand out.
bool is_headline_operation(const std::string& name) {
  if (name.rfind("USER:", 0) == 0) return true;
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  for (std::size_t i = 0; i < std::min<std::size_t>(4, name.size()); ++i)
    if (name[i] >= 'a' && name[i] <= 'z') return false;
  return true;
}

// 12.34 gives "12.3" and 250.4 gives "250", which keeps the table cells narrow.
std::string format_duration(double ms) { return ms < 100 ? c_format("%.1f", ms) : c_format("%.0f", ms); }

// Three decimals with the trailing zeros removed: 0.5 gives "0.5" and 100 gives "100". The decimal
// point stops the stripping, so the zeros of 100 itself are kept.
std::string format_floor(double ms) {
  std::string t = c_format("%.3f", ms);
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  // c_format returns an empty string when formatting fails; the field then shows "0".
  if (t.empty() || t == "-") t = "0";
  return t;
}

PerformancePalette::PerformancePalette() : Palette("performance", "Performance", 520, 520) {
  resize_height = true;
  min_height = 221;
}

PerformancePalette::~PerformancePalette() = default;

// Runs from the timer, from on_show and when pause is switched off. While paused it leaves
// last_seq alone, so the next poll asks from the point where the view was frozen.
void PerformancePalette::poll() {
  if (paused) return;
  velo::PerfEntry* buf = snapshot_buffer();
  // last_seq is the highest sequence number aggregated so far; a negative one would turn into a
  // huge unsigned number, hence the max.
  const unsigned n = velo::perf_read(buf, 4096, unsigned(std::max(last_seq, 0)));
  if (n == 0) return;
  for (unsigned i = 0; i < n; ++i)
    aggregate(buf[i].name, buf[i].ms, buf[i].t, buf[i].seq, buf[i].on_creator_thread, buf[i].detail);
  invalidate();
}

// Adds one entry to the totals for its exact name and, if it is long enough, to the recent list.
// poll calls it once per entry and redraws after the whole batch.
void PerformancePalette::aggregate(const std::string& name, double ms, double time_s, int sequence, bool main_thread,
                                   const std::string& detail) {
  auto it = std::find_if(stats.begin(), stats.end(), [&name](const OpStats& s) { return s.name == name; });
  if (it == stats.end()) {
    stats.push_back(OpStats{name});
    // push_back may move the vector's storage, so the iterator is taken again.
    it = stats.end() - 1;
  }
  ++it->count;
  it->total_ms += ms;
  it->max_ms = std::max(it->max_ms, ms);
  it->last_ms = ms;
  // Taking the maximum keeps an entry that comes out of order from moving the mark back.
  last_seq = std::max(last_seq, sequence);
  // Sorting moves the elements, so `it` may point at another operation afterwards and its updates
  // must come first. The stable sort keeps rows with equal totals from swapping places.
  std::stable_sort(stats.begin(), stats.end(), [](const OpStats& a, const OpStats& b) { return a.total_ms > b.total_ms; });
  // The floor is applied when an entry arrives. Changing it later neither removes listed events
  // nor brings back skipped ones, and the totals count every entry.
  if (ms >= floor_ms) {
    recent.insert(recent.begin(), RecentEvent{time_s, name, ms, main_thread, detail});
    // The front holds the newest event, so the resize drops the oldest.
    if (recent.size() > 4096) recent.resize(4096);
  }
}

void PerformancePalette::start_floor_edit() {
  // A second click in the field must not replace what has been typed so far.
  if (floor_field.editing) return;
  floor_field.begin_edit(format_floor(floor_ms));
}

// Mouse, key and hide handlers all end an edit through here, so it does nothing when no edit is
// open.
void PerformancePalette::commit_floor() {
  if (!floor_field.editing) return;
  // The text is copied first, so the parsing does not depend on what end_edit leaves in the field.
  const std::string text = floor_field.text;
  floor_field.end_edit();
  velowin::JsonValue v;
  // Read in the C locale: the same rule as the writer.
  const locale_t previous = uselocale(c_locale());
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  uselocale(previous);
  // strtod reads as far as it can, so "5ms" gives 5. Text with no number, or an infinite or NaN
  // value, leaves the old floor; a negative number becomes 0.
  if (end && end != text.c_str() && std::isfinite(value)) floor_ms = std::max(0.0, value);
}

// The ids are those draw gives to its hit boxes. 7 and 8, the table and the recent list, have no
// action of their own and fall to the default.
void PerformancePalette::click(int id) {
  // The edit is committed before the action, so a poll started by switching pause off already uses
  // the new floor. A click in the field itself, id 4, keeps the edit open.
  if (floor_field.editing && id != 4) commit_floor();
  switch (id) {
    case 1: velo::perf_set_enabled(!velo::perf_enabled()); break;
    case 2:
      paused = !paused;
      // Catches up at once instead of waiting for the next timer tick.
      if (!paused) poll();
      break;
    case 3: show_recent = !show_recent; break;
    case 4: start_floor_edit(); break;
    case 5: velo::clipboard_write_text(report()); break;
    case 6:
      // The recorder, the palette's lists and last_seq are reset together, and both views return
      // to the top because their rows are gone.
      velo::perf_reset();
      stats.clear();
      recent.clear();
      last_seq = 0;
      table_scroll.offset = recent_scroll.offset = 0;
      break;
    default: break;
  }
  invalidate();
}

// Searches backwards, so a box added later wins where two overlap. The boxes come from the last
// draw; 0 means that none was hit, as is the case before the first draw. Right and bottom edges
// are exclusive, so touching boxes do not both match.
int PerformancePalette::hit(double x, double y) const {
  for (auto it = hit_boxes.rbegin(); it != hit_boxes.rend(); ++it)
    if (x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height) return it->id;
  return 0;
}

void PerformancePalette::on_mouse_down(double x, double y, int) {
  const int id = hit(x, y);
  // A press on empty ground still ends a floor edit.
  if (id == 0) {
    commit_floor();
    invalidate();
    return;
  }
  click(id);
}

void PerformancePalette::on_mouse_move(double x, double y) {
  const int id = hit(x, y);
  // Redraws only when the pointer enters another box, not on every move.
  if (id != hover) {
    hover = id;
    invalidate();
  }
}

void PerformancePalette::on_mouse_leave() {
  if (hover != 0) {
    hover = 0;
    invalidate();
  }
}

void PerformancePalette::on_wheel(double x, double y, double delta) {
  // The wheel moves the table wherever the pointer is, except over the recent list.
  PaletteScroll& s = hit(x, y) == 8 ? recent_scroll : table_scroll;
  if (s.scroll_by(delta)) invalidate();
}

bool PerformancePalette::on_key_down(int vk, bool, bool) {
  if (!floor_field.editing) return false;
  if (vk == velowinui::VK_RETURN) {
    commit_floor();
  } else if (vk == velowinui::VK_ESCAPE) {
    // Escape puts the initial text back and then closes the edit through the same commit as
    // Return.
    floor_field.text = floor_field.initial_text;
    commit_floor();
  } else {
    // Other keys are reported as not handled here; typed characters reach the field through
    // on_char.
    return false;
  }
  invalidate();
  return true;
}

bool PerformancePalette::on_char(int code_unit) {
  if (!floor_field.editing) return false;
  if (floor_field.on_char(std::uint32_t(code_unit), 8)) invalidate();
  // While an edit is open every character counts as handled, even one the field did not take.
  return true;
}

// Stops polling while the palette is hidden and keeps a floor that was typed but not yet
// confirmed.
void PerformancePalette::on_hide() {
  kill_timer(kPollTimer);
  commit_floor();
}

void PerformancePalette::on_show() {
  set_timer(kPollTimer, 250);
  // Polls at once, so the palette does not show old figures for the first 250 ms.
  poll();
}

// Uses the content and view sizes set by the last draw; draw clamps again after it has updated
// them.
void PerformancePalette::layout() {
  table_scroll.clamp();
  recent_scroll.clamp();
}

void PerformancePalette::on_timer(int id) {
  if (id == kPollTimer) poll();
}

std::string PerformancePalette::tooltip_at(double x, double y) {
  switch (hit(x, y)) {
    case 1: return tr("Record operations and their durations");
    case 2: return tr("Freeze the view (recording continues)");
    case 4: return tr("Events shorter than this (ms) are aggregated but not listed");
    case 5: return tr("Copy the report to the clipboard");
    case 6: return tr("Clear");
    case 8: {
      // The range 68 to 80 is the column where draw puts the circle that marks the thread.
      if (x < 68 || x >= 80) return std::string();
      for (const HitBox& b : hit_boxes)
        if (b.id == 8) {
          // Undoes the row placement in draw, with 6 units of padding and then 13 per row. At 40
          // below the box top, unscrolled, 34 / 13 gives row 2. floor matters in the padding: 3
          // below the top gives -1, which is rejected, where plain truncation would give row 0.
          const int row = int(std::floor((y - b.y - 6 + recent_scroll.offset) / 13));
          if (row >= 0 && row < int(recent.size()))
            return recent[std::size_t(row)].main_thread ? tr("main thread") : tr("background thread");
        }
      return std::string();
    }
    default: return std::string();
  }
}

// Shares the body height B between the table (T) and the recent list (R).
void PerformancePalette::body_split(double B, bool with_recent, double* T, double* R) {
  if (!with_recent) {
    *T = B;
    *R = 0;
    return;
  }
  // One unit is kept for the rule between the two parts.
  const double A = B - 1;
  // Up to A = 320 the list is offered 100 and the table is held between 120 and 220: A = 300 gives
  // 200 and 100, while A = 172 gives 120 and 52. Above 320 both grow by half the extra: A = 471
  // gives 295.5 and 175.5. Both formulas give 220 at A = 320, so resizing causes no jump.
  double t = std::max(std::min(A - 100, 220.0), 120.0);
  if (A > 320) t = 220 + (A - 320) / 2;
  *T = t;
  *R = std::max(A - t, 0.0);
}

std::string PerformancePalette::report() const {
  std::string out = "Velomark \xE2\x80\x94 Performance\n\n";
  // The heading widths match the row formats: "   count" is 8 characters wide, as is " %7d".
  // Change the two together.
  out += pad40("operation") + "   count   total ms       avg       max      last\n";
  for (const OpStats& s : stats)
    out += pad40(s.name) + c_format(" %7d %10.1f %9.2f %9.1f %9.1f", s.count, s.total_ms,
                                    s.count ? s.total_ms / s.count : 0.0, s.max_ms, s.last_ms) + "\n";
  out += "\nrecent (newest first, " + std::to_string(recent.size()) + " events held):\n";
  for (const RecentEvent& e : recent)
    out += c_format("%9.3fs ", e.time_s) + (e.main_thread ? "\xE2\x97\x8F " : "\xE2\x97\x8B ") + pad40(e.name) +
           c_format(" %8.1f ms  ", e.ms) + e.detail + "\n";
  return out;
}

void PerformancePalette::draw(gfx::Canvas& c, double s, bool dark) {
  const std::uint32_t bg = dark ? 0xFF2B2B2B : 0xFFECECEC, text = dark ? 0xFFE8E8E8 : 0xFF1A1A1A,
                      secondary = dark ? 0xFF9A9A9A : 0xFF767676, line = dark ? 0xFF505050 : 0xFFC4C4C4,
                      field_bg = dark ? 0xFF1E1E1E : 0xFFFFFFFF, accent = palette_accent_color(dark);
  (void)bg;
  const double w = width, h = height;
  // Each box is added again next to the item it covers, so hit testing follows the layout,
  // including label widths that change with the translation. Coordinates here and in the boxes are
  // unscaled; s is applied only for the canvas.
  hit_boxes.clear();
  auto check = [&](double x, double y, bool ticked) {
    // The tick's points are fractions of the 11-unit box, for example 0.24 * 11 = 2.64 and 0.52 *
    // 11 = 5.72, so a new box size needs new points.
    if (ticked) {
      draw_round_rect(c, s, x, y, 11, 11, 2.5, accent, 0);
      gfx::Path p;
      p.move_to((x + 2.64) * s, (y + 5.72) * s);
      p.line_to((x + 4.84) * s, (y + 8.14) * s);
      p.line_to((x + 8.58) * s, (y + 3.08) * s);
      c.draw_path(p, icon_stroke_paint(0xFFFFFFFF, s, 1.4));
    } else {
      draw_round_rect(c, s, x, y, 11, 11, 2.5, field_bg, line);
    }
  };
  // Header.
  const bool on = velo::perf_enabled();
  draw_round_rect(c, s, 8, 8, 22, 12, 6, on ? accent : with_alpha(text, 0x33), 0);
  // The knob's centre lies 6 units from either end of the switch, which spans 8 to 30.
  const double kx = on ? 24 : 14;
  c.draw_oval(gfx::Rect{(kx - 4.5) * s, (14 - 4.5) * s, (kx + 4.5) * s, (14 + 4.5) * s}, gfx::Paint::fill(color_from_argb(0xFFFFFFFF)));
  const double trace_w = measure_text(tr("Trace"), 10, s), pause_w = measure_text(tr("Pause"), 10, s),
               recent_w = measure_text(tr("Recent"), 10, s);
  hit_boxes.push_back({1, 8, 5, trace_w + 26, 19});
  draw_text(c, tr("Trace"), 34, 17, 10, s, text);
  // The Trace box ends at trace_w + 34, which leaves a gap of 10 before Pause. The 25 in x3 leaves
  // the same gap before Recent.
  const double x2 = trace_w + 44;
  check(x2, 8, paused);
  hit_boxes.push_back({2, x2, 5, pause_w + 15, 19});
  draw_text(c, tr("Pause"), x2 + 15, 17, 10, s, text);
  const double x3 = x2 + pause_w + 25;
  check(x3, 8, show_recent);
  hit_boxes.push_back({3, x3, 5, recent_w + 15, 19});
  draw_text(c, tr("Recent"), x3 + 15, 17, 10, s, text);
  {
    const double d = 12, x = w - 22, y = 8;
    gfx::Path p;
    p.move_to(x * s, (y + 0.22 * d) * s);
    p.line_to((x + d) * s, (y + 0.22 * d) * s);
    p.add_rect(gfx::Rect{(x + 0.36 * d) * s, y * s, (x + 0.64 * d) * s, (y + 0.14 * d) * s});
    p.move_to((x + 0.14 * d) * s, (y + 0.26 * d) * s);
    p.line_to((x + 0.22 * d) * s, (y + d) * s);
    p.line_to((x + 0.78 * d) * s, (y + d) * s);
    p.line_to((x + 0.86 * d) * s, (y + 0.26 * d) * s);
    c.draw_path(p, icon_stroke_paint(hover == 6 ? text : secondary, s, 1));
    hit_boxes.push_back({6, w - 24, 5, 16, 19});
  }
  {
    const double d = 12, x = w - 44, y = 8;
    gfx::Path p = round_rect_pixels(x * s, (y + 0.22 * d) * s, 0.72 * d * s, 0.78 * d * s, 1.5 * s);
    gfx::Path q = round_rect_pixels((x + 0.26 * d) * s, y * s, 0.72 * d * s, 0.78 * d * s, 1.5 * s);
    c.draw_path(p, icon_stroke_paint(hover == 5 ? text : secondary, s, 1));
    c.draw_path(q, icon_stroke_paint(hover == 5 ? text : secondary, s, 1));
    hit_boxes.push_back({5, w - 46, 5, 16, 19});
  }
  // The floor group is placed from right to left: "ms" ends 6 units before the copy icon at w -
  // 44, then come the field and its label.
  const double xm = w - 44 - (measure_text("ms", 9, s) + 6);
  draw_text(c, "ms", xm, 17, 9, s, secondary);
  draw_text_field(c, s, dark, xm - 42, 6, 40, 16, floor_field.editing ? floor_field.text : format_floor(floor_ms),
                  floor_field.editing && floor_field.select_all, 10, true);
  hit_boxes.push_back({4, xm - 42, 5, 40, 19});
  draw_text(c, "floor", xm - 42 - (measure_text("floor", 9, s) + 2), 17, 9, s, secondary);
  draw_palette_rule(c, s, 24, w, line);
  // Body.
  double T = 0, R = 0;
  // 48 is the 25 units of header and rule above the body plus the 23 of the footer below it. A
  // height of 520 leaves 472.
  body_split(h - 48, show_recent, &T, &R);
  hit_boxes.push_back({7, 0, 25, w, T});
  // The 25 is 19 units of heading above the first row and 6 of space below the last one.
  table_scroll.content = 13.0 * double(stats.size()) + 25;
  table_scroll.view = T;
  // The offset is clamped before it is used, because the rows or the height may have shrunk since
  // the last draw.
  table_scroll.clamp();
  {
    const int saved = c.save();
    // Keeps partly scrolled rows off the header and the lower part. The clip is undone before the
    // scroll bar is drawn.
    c.clip_rect(gfx::Rect{0, 25 * s, w * s, (25 + T) * s});
    const double off = table_scroll.offset;
    draw_text(c, "operation", 6, 41 - off, 10, s, secondary, 0, true, true);
    const char* heads[5] = {"n", "total", "avg", "max", "last"};
    const double rights[5] = {286, 356, 411, 466, 521};
    for (int i = 0; i < 5; ++i) draw_text(c, heads[i], rights[i], 41 - off, 10, s, secondary, 2, true, true);
    for (std::size_t i = 0; i < stats.size(); ++i) {
      const double top = 44 + 13.0 * double(i) - off;
      if (top + 13 < 25 || top > 25 + T) continue;
      const OpStats& st = stats[i];
      if (is_headline_operation(st.name)) fill_rect(c, s, 0, top, w, 13, with_alpha(text, 10));
      std::string name = st.name;
      // The name is shortened until it fits into 226 units together with its ellipsis, which keeps
      // it clear of the number columns.
      if (measure_text(name, 10, s, true) > 226) {
        while (!name.empty() && measure_text(name + "…", 10, s, true) > 226) name.pop_back();
        name += "…";
      }
      draw_text(c, name, 6, top + 10, 10, s, text, 0, true, is_headline_operation(st.name));
      const double avg = st.count ? st.total_ms / st.count : 0;
      const std::string cells[5] = {std::to_string(st.count), format_duration(st.total_ms), format_duration(avg),
                                    format_duration(st.max_ms), format_duration(st.last_ms)};
      for (int k = 0; k < 5; ++k) {
        // Only the maximum and the last duration turn red; a total or an average of 100 ms or more
        // keeps the normal colour.
        const bool red = (k == 3 && st.max_ms >= 100) || (k == 4 && st.last_ms >= 100);
        draw_text(c, cells[k], rights[k], top + 10, 10, s, red ? kRed : text, 2, true);
      }
    }
    c.restore_to_count(saved);
    table_scroll.draw(c, s, dark, w - 3, 25);
  }
  // body_split gives R = 0 when the list is switched off or has no room.
  if (show_recent && R > 0) {
    draw_palette_rule(c, s, 25 + T, w, line);
    const double top0 = 26 + T;
    hit_boxes.push_back({8, 0, top0, w, R});
    // The 12 is 6 units of padding above the rows and 6 below; tooltip_at relies on the same 6 and
    // the same row height of 13.
    recent_scroll.content = 13.0 * double(recent.size()) + 12;
    recent_scroll.view = R;
    recent_scroll.clamp();
    const int saved = c.save();
    c.clip_rect(gfx::Rect{0, top0 * s, w * s, (top0 + R) * s});
    for (std::size_t i = 0; i < recent.size(); ++i) {
      const double top = top0 + 6 + 13.0 * double(i) - recent_scroll.offset;
      if (top + 13 < top0) continue;
      // Rows only go further down from here, so the first one below the view ends the loop instead
      // of walking up to 4096 events.
      if (top > top0 + R) break;
      const RecentEvent& e = recent[i];
      draw_text(c, c_format("%8.2fs", e.time_s), 62, top + 10, 10, s, secondary, 2, true);
      draw_text(c, e.main_thread ? "\xE2\x97\x8F" : "\xE2\x97\x8B", 68, top + 10, 10, s, e.main_thread ? text : secondary, 0, true);
      draw_text(c, ellipsize_text(e.name, 216, 10, s), 80, top + 10, 10, s, text, 0, true, is_headline_operation(e.name));
      // 99.9 ms is orange and 100 ms is red; below 16 ms the text keeps its normal colour.
      draw_text(c, format_duration(e.ms) + tr(" ms"), 384, top + 10, 10, s, e.ms >= 100 ? kRed : e.ms >= 16 ? kOrange : text, 2, true);
      // The detail starts at 390, so a width of w - 396 leaves 6 units free at the right edge.
      if (!e.detail.empty()) draw_text(c, ellipsize_text(e.detail, w - 396, 10, s), 390, top + 10, 10, s, secondary, 0, true);
    }
    c.restore_to_count(saved);
    recent_scroll.draw(c, s, dark, w - 3, top0);
  }
  draw_palette_rule(c, s, h - 23, w, line);
  draw_wrapped_text(c,
                    "Only instrumented operations appear: a missing name means \"not measured\", not \"fast\". "
                    "\xE2\x97\x8F main thread \xC2\xB7 red \xE2\x89\xA5 100 ms \xC2\xB7 orange \xE2\x89\xA5 16 ms.",
                    8, h - 19, w - 16, 10, 9, s, secondary);
}

// Gives the state as JSON, with the operations in table order, largest total first. Names are
// escaped because they may hold quotes or backslashes; the recent events are not included.
std::string PerformancePalette::dump_content() {
  std::string list;
  for (const OpStats& st : stats)
    list += std::string(list.empty() ? "" : ",") + "{\"name\":\"" + velowin::json_escape(st.name) +
            "\",\"count\":" + std::to_string(st.count) + ",\"total_ms\":" + velowin::json_format_number(st.total_ms) + "}";
  return std::string("{\"recording\":") + (velo::perf_enabled() ? "true" : "false") + ",\"paused\":" +
         (paused ? "true" : "false") + ",\"stats\":[" + list + "]}";
}

// Null until create_performance_palette has run, so callers must check.
PerformancePalette* performance_palette() { return g_performance; }

PerformancePalette& create_performance_palette() {
  // Later calls return the same palette, which is never deleted here.
  if (!g_performance) g_performance = new PerformancePalette();
  return *g_performance;
}

}  // namespace veloui
