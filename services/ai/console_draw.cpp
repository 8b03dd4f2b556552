// The AI console's layout and paint.
#include <algorithm>
#include <cmath>

#include "foundation/translations.h"
#include "services/ai/console_view.h"
#include "services/ai/replies.h"
#include "services/feedback/helpers.h"
#include "services/feedback/palette_shapes.h"

namespace veloui {

namespace {

// Colours are 0xAARRGGBB, all opaque in the fixed palettes.
struct ConsoleColors {
  std::uint32_t background, primary, secondary, divider, accent;
};

ConsoleColors console_colors(bool dark, AiPaintKit& kit) {
  ConsoleColors c;
  c.background = dark ? 0xFF2B2B2B : 0xFFECECEC;
  c.primary = dark ? 0xFFE8E8E8 : 0xFF1A1A1A;
  c.secondary = dark ? 0xFF9A9A9A : 0xFF767676;
  c.divider = dark ? 0xFF505050 : 0xFFC4C4C4;
  c.accent = kit.user_accent(dark);
  // An accent of 0 means that the user has none set, and a blue suited to the theme is used.
  if (!c.accent) c.accent = dark ? 0xFF0A84FF : 0xFF007AFF;
  return c;
}

void fill_rect(gfx::Canvas& canvas, double x, double y, double w, double h, std::uint32_t argb) {
  canvas.draw_rect(gfx::Rect::xywh(x, y, w, h), gfx::Paint::fill(shapes::color_of(argb)));
}

}  // namespace

// Height of the text box: 16 units a wrapped line, from 1 to 6 lines, so 16 to 96. The 112 is the
// 76 units left of the box plus 36 for the send button's side, and must match the width passed to
// draw_text_area.
double AIConsoleView::editor_height() const {
  const double usable = std::max(1.0, width - 112);
  const std::size_t n = std::clamp<std::size_t>(kit->wrap_text(input.text, std::max(1.0, usable - 16), 12, 1).size(), 1, 6);
  return 16.0 * double(n);
}

// What remains after the 35-unit header, the 1-unit divider, the editor with 8 units above and
// below, and the optional busy bar and image strip. An idle console 400 high with one line of text
// and no images leaves 400 - 68 = 332. Never negative in a small window.
double AIConsoleView::transcript_view_height() const {
  const double used = editor_height() + 16 + 35 + 1 + (busy ? 28 : 0) + (attachments.empty() ? 0 : 52);
  return std::max(0.0, height - used);
}

// Follows the stacking order in draw(): header, transcript, busy bar, divider, strip, input row.
// The mouse code finds its targets through these functions, so a height changed here must change
// in draw() too.
double AIConsoleView::strip_top() const { return 35 + transcript_view_height() + (busy ? 28 : 0) + 1; }

double AIConsoleView::input_row_top() const { return strip_top() + (attachments.empty() ? 0 : 52); }

void AIConsoleView::update_layout() {
  scroll.content = transcript_height(blocks, width, 1, *kit);
  scroll.view = transcript_view_height();
  // The clamp needs the new content and view heights, so it comes last; otherwise the offset could
  // point past the end after the content shrinks or the view grows.
  scroll.clamp();
}

std::string AIConsoleView::progress_label() const {
  // Held at 0 if the clock is behind the start time, which also keeps the phrase index from going
  // negative.
  const std::int64_t elapsed = std::max<std::int64_t>(0, (velofeedback::now_ms() - started_ms) / 1000);
  std::string phrase = progress_text;
  if (phrase.empty())
    phrase = phrases.empty() ? std::string(tr("Elaborating")) : phrases[std::size_t(elapsed / 5) % phrases.size()];
  return veloai::format_text(255, tr("%s\u2026 %ds"), phrase.c_str(), int(elapsed));
}

// The label starts at 36 and its width changes with the phrase and seconds, so the button moves.
// Drawing and hit tests must both ask here and not keep the value.
double AIConsoleView::stop_button_x() const { return kit->measure_text(progress_label(), 11, 1, false, true) + 40; }

double AIConsoleView::stop_button_width() const { return kit->measure_text(tr("Stop"), 11, 1, false, true) + 8; }

void AIConsoleView::on_resized(double content_width, double content_height) {
  width = content_width;
  height = content_height;
  update_layout();
  repaint();
}

void AIConsoleView::draw(gfx::Canvas& canvas, double scale, bool dark) {
  update_layout();
  const ConsoleColors col = console_colors(dark, *kit);
  const double W = width, V = transcript_view_height(), E = editor_height();
  gfx::AutoRestore keep(canvas);
  canvas.scale(scale, scale);
  // draw_transcript refills the list, and on_mouse_down reads it, so links can be clicked only
  // where the last paint put them.
  links.clear();
  fill_rect(canvas, 0, 0, W, height, col.background);
  kit->draw_report_ai_link(canvas, scale, dark, 0, 6, hover == 1, pressed == 1);
  // At least one device pixel thick: at scale 0.5 this is 2 units, at scale 2 it is 1 unit.
  fill_rect(canvas, 0, 34, W, std::max(1.0, scale) / scale, col.divider);
  draw_transcript(canvas, scale, blocks, W, 35, V, scroll.offset, &links, *kit);
  kit->draw_scroll(canvas, scale, dark, W - 5, 35, scroll);
  double y = 35 + V;
  if (busy) {
    fill_rect(canvas, 0, y, W, 28, 0xFFFFFFFF);
    const int s = int((velofeedback::now_ms() / 100) % 12);
    for (int i = 0; i < 12; ++i) {
      // The spokes' shading moves on one step every 100 ms, a full turn in 1.2 s. The second
      // modulo handles negative differences: i = 2, s = 5 gives 9 and alpha 216 - 144 = 72.
      const int k = ((i - s) % 12 + 12) % 12;
      const double a = i * M_PI / 6;
      shapes::stroke(canvas,
                     shapes::line(20 + 3 * std::cos(a), y + 14 + 3 * std::sin(a), 20 + 6.5 * std::cos(a),
                                  y + 14 + 6.5 * std::sin(a)),
                     shapes::with_alpha(0xFF808080, 216 - 16 * k), 1.6);
    }
    kit->draw_text(canvas, progress_label(), 36, y + 18, 11, scale, col.accent, 0, false, true);
    kit->draw_text(canvas, tr("Stop"), stop_button_x() + 4, y + 18, 11, scale,
                   stop_requested ? col.secondary : 0xFFD94033, 0, false, true);
    y += 28;
  }
  fill_rect(canvas, 0, y, W, 1, col.divider);
  y += 1;
  if (!attachments.empty()) {
    fill_rect(canvas, 0, y, W, 52, 0xFF141719);
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      // Tiles are 40 wide at a pitch of 46. The mouse and tooltip code repeat these numbers.
      const double x = 10 + 46.0 * double(i);
      shapes::round_rect(canvas, scale, x, y + 6, 40, 40, 4, 0xFF3A3A3A, 0xFF505050);
      kit->draw_text(canvas, "\u2715", x + 34, y + 16, 9, scale, 0xFFFFFFFF, 0, false, false);
    }
    kit->draw_text(canvas, veloai::format_text(0, "%d/%d", int(attachments.size()), 4),
                   10 + 46.0 * double(attachments.size()), y + 30, 10, scale, 0xFF9A9A9A, 0, true, false);
    y += 52;
  }
  y += 8;
  // The 4 repeats kMaxConsoleAttachments from the attaching code. This only greys the icons;
  // paste_image makes its own check of the limit.
  const bool tools_on = !busy && !no_key && attachments.size() < 4;
  const std::uint32_t clip_colour = tools_on ? col.primary : col.secondary;
  gfx::Path clip;
  clip.move_to(21, y + 2);
  clip.line_to(15, y + 10);
  clip.cubic_to(12, y + 13, 16, y + 17, 19, y + 14);
  clip.line_to(25, y + 6);
  shapes::stroke(canvas, clip, clip_colour, 1.4);
  shapes::round_rect(canvas, scale, 34, y + 2, 11, 13, 2, 0, clip_colour);
  shapes::round_rect(canvas, scale, 37, y, 6, 4, 1, 0, clip_colour);
  const std::uint32_t prompt_colour = busy || no_key ? col.secondary : col.primary;
  for (int k = 0; k < 3; ++k) shapes::round_rect(canvas, scale, 55, y + 3 + 4 * k, 8, 1.5, 0.7, prompt_colour, 0);
  kit->draw_text(canvas, "+", 64, y + 12, 11, scale, prompt_colour, 0, false, true);
  kit->draw_text_area(canvas, scale, dark, 76, y, std::max(1.0, W - 112), E, input,
                      no_key ? veloai::missing_key_hint(profile.provider)
                             : std::string(tr("Create or edit shapes\u2026 (or attach an image)")),
                      12);
  // An image alone is enough to send, while text of only white space is not. This picks the
  // arrow's colour; a click still reaches send().
  const bool can_send = !busy && !no_key && (!veloai::trim(input.text).empty() || !attachments.empty());
  gfx::Path arrow;
  arrow.move_to(W - 28, y + 8);
  arrow.line_to(W - 14, y + 2);
  arrow.line_to(W - 20, y + 16);
  arrow.line_to(W - 22, y + 10);
  arrow.close();
  shapes::fill(canvas, arrow, can_send ? col.accent : col.secondary);
}

}  // namespace veloui
