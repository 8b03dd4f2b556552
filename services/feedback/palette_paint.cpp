// The feedback palette's paint: layout, drawing and the regions, in DIPs of its content.
#include <algorithm>
#include <cmath>

#include "foundation/translations.h"
#include "services/feedback/helpers.h"
#include "services/feedback/palette_shapes.h"
#include "services/feedback/palette_view.h"

namespace veloui {

namespace {

using namespace shapes;

// The first six are filled by position in colours_for, so their order matters. Red and orange are
// the same in light and dark mode.
struct Colours {
  std::uint32_t primary, secondary, accent, button, button_hover, border;
  static constexpr std::uint32_t red = 0xFFFF3B30, orange = 0xFFFF9500;
};

Colours colours_for(bool dark, FeedbackPaintKit& kit) {
  // Zero means no accent of the user's own; the built-in blue for the mode is used then.
  const std::uint32_t user = kit.user_accent(dark);
  if (dark) return {0xFFE8E8E8, 0xFF9A9A9A, user ? user : 0xFF0A84FF, 0xFF1E1E1E, 0xFF3A3A3A, 0xFF505050};
  return {0xFF1A1A1A, 0xFF767676, user ? user : 0xFF007AFF, 0xFFFFFFFF, 0xFFF4F4F4, 0xFFC4C4C4};
}

// Everything one paint needs at hand.
struct Painter {
  gfx::Canvas& c;
  // The canvas is already scaled by this, so the coordinates below are DIPs. It is passed on for
  // measuring text and for strokes one device pixel wide.
  double scale;
  bool dark;
  FeedbackPaletteView& view;
  FeedbackComposer& composer;
  FeedbackPaintKit& kit;
  Colours col;

  // The list keeps the order of the calls: the conversation's area is recorded before the buttons
  // that lie inside it.
  void region(int kind, double x, double y, double w, double h, double id = 0, int index = -1) {
    view.regions.push_back(FeedbackHitRegion{kind, x, y, w, h, id, index});
  }
  // The id tells apart the same button under different messages, so pointing at one Retry doesn't
  // light the others.
  bool hovered(int kind, double id = 0) const { return view.hover_kind == kind && view.hover_id == id; }
  double wrapped(const std::string& text, double width, double line_height, double size, bool semibold = false) {
    return kit.wrapped_text_height(text, width, line_height, size, scale, semibold);
  }
  // At least one line of 13 plus 6 of padding above and below, so 25 or more. The width, line
  // height and size must match those notice() draws with.
  double notice_height() { return std::max(wrapped(composer.notice, 244, 13, 10), 13.0) + 12; }

  // The 54 is what intro() puts around the text: 27 above it, a gap of 4, the link's 14 and 9
  // below. Hidden, the box takes no room.
  double intro_height() {
    return view.intro_hidden ? 0 : wrapped(feedback_intro_text(), 224, 14, 10.5) + 54;
  }

  void intro(double y0) {
    round_rect(c, scale, 10, y0, 290, intro_height(), 8, with_alpha(col.accent, 23), 0);
    const double m = y0 + 9;
    feedback_draw_chat_icon(c, 19, m + 2, 17, col.accent, true, true);
    kit.draw_text(c, tr("Send us your feedback"), 49, m + 12, 12, scale, col.primary, 0, true);
    const double text_h =
        kit.draw_wrapped_text(c, feedback_intro_text(), 49, m + 18, 224, 14, 10.5, scale, col.secondary, 0, false);
    const double t = m + 18 + text_h + 4;
    feedback_draw_chat_icon(c, 49, t + 2, 10, col.accent, false, false);
    const std::string forum = tr("Velomark Community Forum");
    kit.draw_text(c, forum, 62, t + 10.5, 10.5, scale, col.accent, 0, true);
    // Starts at the link's small icon, 13 left of its text, so that both can be clicked.
    region(kHitForumLink, 49, t, kit.measure_text(forum, 10.5, scale, true) + 13, 14);
    feedback_draw_close_mark(c, 286, m + 6, 7, view.hover_kind == kHitIntroDismiss ? col.primary : col.secondary);
    region(kHitIntroDismiss, 278, m - 2, 16, 16);
  }

  static std::string shown_text(const FeedbackChatMessage& m) { return m.text.empty() ? tr("(no text)") : m.text; }

  // Must follow message_block step by step, since scrolling and the next message's position rest
  // on it. Text 14 high gives 14 + 12 of padding + 14 for the status line = 40; a failed message
  // with a stash and no error text adds 20 for its buttons, making 60.
  double block_height(const FeedbackChatMessage& m) {
    double h = wrapped(shown_text(m), 264, 14, 11) + 12 + 14;
    if (m.ok == 0) {
      if (!m.err.empty()) h += wrapped(m.err, 282, 13, 9.5) + 2;
      if (composer.has_stash(m.ts)) h += 20;
    }
    return h;
  }

  void chip_box(double x, double y, double w, int kind, double id) {
    round_rect(c, scale, x, y, w, 18, 5, hovered(kind, id) ? col.button_hover : col.button, col.border);
  }

  // Bubbles end at 295 and grow to the left: text 100 wide gives a box of 118 starting at 177. The
  // text is capped at 264, so the widest box is 282 and starts at 13.
  void message_block(const FeedbackChatMessage& m, double y) {
    const std::string text = shown_text(m);
    const double w = std::min(kit.measure_text(text, 11, scale, false), 264.0) + 18;
    const double hb = wrapped(text, 264, 14, 11) + 12;
    const double x = 295 - w;
    // Just a failed message (ok is 0) is faded; any other value keeps the strong colour.
    round_rect(c, scale, x, y, w, hb, 11, with_alpha(col.accent, m.ok != 0 ? 230 : 115), 0);
    kit.draw_wrapped_text(c, text, x + 9, y + 6, w - 18, 14, 11, scale, 0xFFFFFFFF, 0, false);
    kit.draw_text(c, feedback_status_line(m, feedback_message_time_text(m.ts)), 295, y + hb + 11, 9, scale,
                  col.secondary, 2, false);
    if (m.ok != 0) return;
    double z = y + hb + 14;
    if (!m.err.empty()) {
      z += 2;
      z += kit.draw_wrapped_text(c, m.err, std::min(12.0, x), z, 283, 13, 9.5, scale, Colours::red, 2, false);
    }
    // Without a stash the buttons would have nothing to restore or send again.
    if (!composer.has_stash(m.ts)) return;
    const double r = z + 2;
    // The buttons are placed from right to left. Restore takes 273 to 295, and `right` then holds
    // the edge the next one must end at, 4 further left. A "Send text only" box 80 wide starts at
    // 189 and moves Retry's edge to 185; without attachments Retry ends at 269.
    chip_box(273, r, 22, kHitRestoreToComposer, m.ts);
    feedback_draw_restore_icon(c, 284, r + 9, 11, col.primary);
    region(kHitRestoreToComposer, 273, r, 22, 18, m.ts);
    double right = 269;
    if (composer.stash_has_attachments(m.ts)) {
      const char* label = "Send text only";
      const double cw = kit.measure_text(label, 10, scale, false) + 14, cx = 269 - cw;
      chip_box(cx, r, cw, kHitSendTextOnly, m.ts);
      kit.draw_text(c, label, cx + cw / 2, r + 12.5, 10, scale, col.primary, 1, false);
      region(kHitSendTextOnly, cx, r, cw, 18, m.ts);
      right = cx - 4;
    }
    const char* retry = "Retry";
    // The 27 is 20 for the icon before the text and 7 after it.
    const double rw = kit.measure_text(retry, 10, scale, false) + 27, left = right - rw;
    chip_box(left, r, rw, kHitRetry, m.ts);
    feedback_draw_retry_icon(c, left + 12, r + 9, 10, col.primary);
    kit.draw_text(c, retry, left + 20, r + 12.5, 10, scale, col.primary, 0, false);
    region(kHitRetry, left, r, rw, 18, m.ts);
  }

  // Measures everything before drawing anything, because the scroll offset can't be set or limited
  // until the total height is known. Messages 40 and 60 high give 4 + 44 + 64 = 112; in a view of
  // 80, scrolling to the end sets the offset to 32.
  void conversation(double top, double height) {
    std::vector<double> heights;
    double content = 4;
    for (const FeedbackChatMessage& m : composer.messages) {
      heights.push_back(block_height(m));
      content += heights.back() + 4;
    }
    view.scroll.content = content;
    view.scroll.view = height;
    if (view.scroll_to_end) {
      view.scroll.offset = std::max(0.0, content - height);
      // The request counts for one paint; left set, it would pull the user back to the end each
      // time.
      view.scroll_to_end = false;
    }
    // The content may have shrunk or the view grown since the last paint, leaving the old offset
    // out of range.
    view.scroll.clamp();
    region(kHitConversation, 10, top, 290, height);
    {
      gfx::AutoRestore keep(c);
      c.clip_rect(gfx::Rect::xywh(10, top, 290, height));
      double y = top + 2 - view.scroll.offset;
      for (std::size_t i = 0; i < composer.messages.size(); ++i) {
        // Messages outside the view are neither drawn nor given regions, but `y` still moves past
        // them.
        if (y <= top + height && y + heights[i] >= top) message_block(composer.messages[i], y);
        y += heights[i] + 4;
      }
    }
    view.scroll.track_top = top;
    kit.draw_scroll_thumb(c, scale, dark, 297, top, view.scroll);
  }

  void attachment_strip(double s) {
    const std::size_t n = composer.attachments.size();
    for (std::size_t i = 0; i < n; ++i) {
      const velofeedback::Attachment& a = composer.attachments[i];
      const double x = 10 + 40.0 * double(i);
      const gfx::Path box = round_rect_path(x, s + 2, 36, 36, 4);
      // The length test makes the compare valid and leaves out a file named just ".zip". The match
      // is case-sensitive.
      const bool archive = a.name.size() > 4 && a.name.compare(a.name.size() - 4, 4, ".zip") == 0;
      {
        gfx::AutoRestore keep(c);
        c.clip_path(box);
        // The list of previews may be shorter than the attachments; a missing or null one falls
        // back to the file icon.
        const gfx::ImagePtr preview = i < view.previews.size() ? view.previews[i] : nullptr;
        if (preview && !archive) {
          c.draw_image_rect(preview, gfx::Rect::xywh(x, s + 2, 36, 36), gfx::Sampling::Linear);
        } else {
          fill(c, box, with_alpha(col.primary, 15));
          feedback_draw_file_icon(c, x + 6, s + 8, 24, archive ? col.accent : col.secondary, archive);
        }
      }
      // Drawn after the clip has been undone, which would otherwise cut away the outer half of the
      // stroke.
      if (view.hover_kind == kHitAttachmentChip && view.hover_index == int(i)) stroke(c, box, col.accent, 1.5);
      region(kHitAttachmentChip, x, s + 2, 36, 36, 0, int(i));
    }
    const std::string counter = std::to_string(n) + "/" + std::to_string(velofeedback::kMaxAttachments);
    // Boxes are 36 wide with gaps of 4, so after three of them the counter starts at 10 + 120 + 2
    // = 132.
    const double cx = 10 + 40.0 * double(n) + 2;
    kit.draw_text(c, counter, cx, s + 23.5, 10, scale, n < velofeedback::kMaxAttachments ? col.secondary : Colours::orange,
                  0, false);
    region(kHitAttachmentCount, cx, s, kit.measure_text(counter, 10, scale, false) + 4, 40);
  }

  void notice(double top) {
    round_rect(c, scale, 10, top, 290, notice_height(), 6, with_alpha(Colours::orange, 36), 0);
    feedback_draw_warning_icon(c, 16, top + 7, 10, Colours::orange);
    kit.draw_wrapped_text(c, composer.notice, 32, top + 6, 244, 13, 10, scale, col.primary, 0, false);
    feedback_draw_close_mark(c, 288, top + 12, 7, view.hover_kind == kHitNoticeDismiss ? col.primary : col.secondary);
    region(kHitNoticeDismiss, 280, top + 4, 16, 16);
  }

  void button(double x, double y, int kind) {
    round_rect(c, scale, x, y, 28, 22, 5, view.hover_kind == kind ? col.button_hover : col.button, col.border);
    region(kind, x, y, 28, 22);
  }

  void composer_row(double top) {
    kit.draw_text_area(c, scale, dark, 10, top, 290, 56, view.text_field,
                       tr("Describe a bug or idea\u2026 (Enter to send)"), 12, 11, true);
    region(kHitTextArea, 10, top, 290, 56);
    const double b = top + 61;
    button(10, b, kHitAttachButton);
    feedback_draw_paperclip_icon(c, 24, b + 11, 14, col.primary);
    button(44, b, kHitPasteButton);
    feedback_draw_clipboard_icon(c, 58, b + 11, 14, col.primary);

    const char* label = "Send";
    const double wb = kit.measure_text(label, 11, scale, true) + 22, x = 300 - wb;
    // While the field is being edited its text is newer than the draft. Copying it first makes the
    // test below, and so the Send button's look, match what has been typed.
    if (view.text_field.editing) composer.draft = view.text_field.text;
    // An attachment is enough to send; a draft of nothing but blanks and line breaks doesn't
    // count.
    const bool content = composer.draft.find_first_not_of(" \t\n\r") != std::string::npos ||
                         !composer.attachments.empty();
    const std::uint32_t fill_colour =
        !content ? with_alpha(col.accent, 115) : view.hover_kind == kHitSendButton ? with_alpha(col.accent, 217) : col.accent;
    round_rect(c, scale, x, b, wb, 22, 5, fill_colour, 0);
    kit.draw_text(c, label, x + wb / 2, b + 15, 11, scale, 0xFFFFFFFF, 1, true);
    // Recorded even when the button is faded, so a click on it is still reported with nothing to
    // send.
    region(kHitSendButton, x, b, wb, 22);

    if (const std::size_t n = composer.in_flight.size(); n > 0) {
      const std::string number = std::to_string(n);
      const double wn = kit.measure_text(number, 10, scale, false);
      // Laid out leftwards from Send: a gap of 8, the number, a gap of 3 and the ring's radius of
      // 5. With x = 250 and a number 6 wide, the ring's centre is 228 and the number runs from 236
      // to 242.
      const double cx = x - 8 - wn - 3 - 5, cy = b + 11;
      gfx::Path ring;
      // Three quarters of a circle from the top clockwise, leaving the upper left quarter open.
      add_arc(ring, cx, cy, 5, -90, 270, false);
      stroke(c, ring, col.secondary, 1.5);
      kit.draw_text(c, number, cx + 8, cy + 3.5, 10, scale, col.secondary, 0, false);
      region(kHitSendingBadge, cx - 7, b, wn + 15, 22);
    }
  }
};

}  // namespace

// Each paint rebuilds the regions along with the picture, so they match what was last drawn.
// Layout runs from the top down, and the conversation takes whatever height the other parts leave.
void draw_feedback_palette(gfx::Canvas& canvas, double scale, bool dark, FeedbackPaletteView& view,
                           FeedbackComposer& composer, FeedbackPaintKit& kit) {
  // Written this way round so that NaN is replaced as well as zero and negative values.
  if (!(scale > 0)) scale = 1;
  view.regions.clear();
  // Must come before the drawing, since attachment_strip reads the previews.
  refresh_feedback_previews(view, composer, scale, kit);
  gfx::AutoRestore keep(canvas);
  canvas.scale(scale, scale);
  Painter p{canvas, scale, dark, view, composer, kit, colours_for(dark, kit)};

  double y = 10;
  if (!view.intro_hidden) {
    p.intro(10);
    y = 10 + p.intro_height() + 8;
  }
  // Where the AI link's row starts. Attachments and notice take their room from the conversation
  // above: with neither and no intro it gets 319 - 8 - 10 = 301, with attachments 253, and the
  // link stays at 319. If they need more than there is, the height stops at 0 and the rows below
  // move down.
  double bottom = 319;
  const bool has_notice = !composer.notice.empty(), has_attachments = !composer.attachments.empty();
  if (has_notice) bottom -= p.notice_height() + 8;
  if (has_attachments) bottom -= 48;
  const double height = std::max(0.0, bottom - 8 - y);
  p.conversation(y, height);
  y += height + 8;
  if (has_attachments) {
    p.attachment_strip(y);
    y += 48;
  }
  if (has_notice) {
    // Must be the same height that was taken off `bottom`, or the rows below would shift.
    const double h = p.notice_height();
    p.notice(y);
    y += h + 8;
  }
  kit.draw_report_ai_link(canvas, scale, dark, 10, y, view.hover_kind == kHitReportAiLink,
                          view.pressed_kind == kHitReportAiLink);
  p.region(kHitReportAiLink, 10, y, kit.report_ai_link_width(scale), 22);
  p.composer_row(y + 28);
  if (view.drop_highlight) {
    // Drawn last, over everything else. The inset of 1 keeps the whole stroke, 2 wide, inside the
    // content's edge.
    stroke(canvas, round_rect_path(1, 1, view.content_width - 2, view.content_height - 2, 6), p.col.accent, 2);
  }
}

}  // namespace veloui
