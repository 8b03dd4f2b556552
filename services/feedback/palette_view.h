// The feedback palette's paint and its Qt-free state: the layout of the intro card, the
// conversation with its bubbles, status lines and action chips, the strip of waiting
// attachments, the notice, the "Report AI content" link and the composer row, drawn with gfx,
// and the clickable regions the pointer handling and tooltips search.
//
// Text goes through the palette framework's text helpers, reached through FeedbackPaintKit
// (the framework implements it; tests use a kit of their own); shapes and icons are drawn here.
// Coordinates are device-independent pixels of the palette's 310 x 440 content; draw() scales
// the canvas by the DPI factor first, so every kit call gets DIPs on a scaled canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/image.h"
#include "services/feedback/composer.h"

namespace veloui {

enum FeedbackHitKind : int {
  kHitNone = 0,
  kHitIntroDismiss = 1,
  kHitForumLink = 2,
  kHitRetry = 3,
  kHitSendTextOnly = 4,
  kHitRestoreToComposer = 5,
  kHitAttachmentChip = 6,
  kHitNoticeDismiss = 7,
  kHitTextArea = 8,
  kHitAttachButton = 9,
  kHitPasteButton = 10,
  kHitSendButton = 11,
  kHitConversation = 12,
  kHitReportAiLink = 13,
  kHitAttachmentCount = 14,
  kHitSendingBadge = 15,
};

struct FeedbackHitRegion {
  int kind = kHitNone;
  double x = 0, y = 0, width = 0, height = 0;
  double id = 0;    // the message id of a chip
  int index = -1;   // the attachment index of a chip
};

// The conversation's vertical scroll (stands in for the palette framework's scroll record).
struct FeedbackScroll {
  double offset = 0, content = 0, view = 0, drag_anchor = -1, track_top = 0;
  void clamp();
  bool scroll_by(double delta);
};

// The composer's text field (stands in for the palette framework's text field).
struct FeedbackTextField {
  bool editing = false;
  std::string text;
  std::string original;
  bool select_all = false;
  double scroll = 0;
};

// What the palette keeps besides its composer and host.
struct FeedbackPaletteView {
  std::vector<gfx::ImagePtr> previews;  // one per waiting attachment; null: no picture
  int preview_px = 0;
  std::size_t preview_count = 0;
  FeedbackTextField text_field;
  bool intro_hidden = false;
  bool drop_highlight = false;
  FeedbackScroll scroll;
  bool scroll_to_end = true;
  std::vector<FeedbackHitRegion> regions;
  int hover_kind = kHitNone;
  int hover_index = -1;
  double hover_id = 0;
  int pressed_kind = kHitNone;
  double content_width = 310;
  double content_height = 440;
};

// The palette framework's drawing and text services, as the paint uses them.
class FeedbackPaintKit {
 public:
  virtual ~FeedbackPaintKit() = default;
  // One line with its baseline at (x, y); align 0 left, 1 centred on x, 2 right-aligned at x.
  virtual void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double scale,
                         std::uint32_t argb, int align, bool semibold) = 0;
  virtual double measure_text(const std::string& text, double size, double scale, bool semibold) = 0;
  // Word-wrapped to `width`, each line's baseline at its top + line_height / 2 + 0.35 x size;
  // returns the height (lines x line height).
  virtual double draw_wrapped_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double width,
                                   double line_height, double size, double scale, std::uint32_t argb, int align,
                                   bool semibold) = 0;
  virtual double wrapped_text_height(const std::string& text, double width, double line_height, double size,
                                     double scale, bool semibold) = 0;
  virtual void draw_text_area(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double h,
                              FeedbackTextField& field, const std::string& placeholder, double text_size,
                              double placeholder_size, bool enabled) = 0;
  virtual void draw_report_ai_link(gfx::Canvas& canvas, double scale, bool dark, double x, double y, bool hovered,
                                   bool pressed) = 0;
  virtual double report_ai_link_width(double scale) = 0;
  virtual void draw_scroll_thumb(gfx::Canvas& canvas, double scale, bool dark, double x, double top,
                                 const FeedbackScroll& scroll) = 0;
  // SVG text rendered into a width x height picture, its view box fitted; null when it does not
  // parse.
  virtual gfx::ImagePtr render_svg(const std::string& svg, int width, int height) = 0;
  // The user's accent colour for the light or dark set, 0 when the theme sets none.
  virtual std::uint32_t user_accent(bool dark) = 0;
};

// Paints everything and rebuilds view.regions (brings the draft up to date from an editing
// field, the previews, the scroll and its scroll_to_end flag).
void draw_feedback_palette(gfx::Canvas& canvas, double scale, bool dark, FeedbackPaletteView& view,
                           FeedbackComposer& composer, FeedbackPaintKit& kit);

// Rebuilds the previews when the chip's pixel size or the number of waiting attachments changed.
void refresh_feedback_previews(FeedbackPaletteView& view, const FeedbackComposer& composer, double scale,
                               FeedbackPaintKit& kit);

// The topmost region under (x, y): the last recorded that holds it; null when none.
const FeedbackHitRegion* feedback_hit_test(const FeedbackPaletteView& view, double x, double y);
// The tooltip of the topmost region under the point; empty when none.
std::string feedback_tooltip(const FeedbackPaletteView& view, const FeedbackComposer& composer, double x, double y);

// "Dec 18, 2026, 1:05 PM" in the user's locale (LC_TIME); empty when the time cannot be converted.
std::string feedback_message_time_text(double ts);
// Attachments ("2📎  "), the time, and the state ("✓ sent", "✗ failed", "⏳ queued", "…").
std::string feedback_status_line(const FeedbackChatMessage& message, const std::string& time_text);
// The intro card's text, built once in the language active then.
const std::string& feedback_intro_text();

// The icons, in DIPs on the canvas as it stands.
gfx::Path feedback_bubble_path(double x, double y, double w, double h, bool tail_right);
void feedback_draw_chat_icon(gfx::Canvas& c, double x, double y, double s, std::uint32_t argb, bool filled, bool mark);
void feedback_draw_clipboard_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb);
void feedback_draw_paperclip_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb);
void feedback_draw_file_icon(gfx::Canvas& c, double x, double y, double s, std::uint32_t argb, bool zipper);
void feedback_draw_retry_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb);
void feedback_draw_restore_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb);
void feedback_draw_warning_icon(gfx::Canvas& c, double x, double y, double s, std::uint32_t argb);
void feedback_draw_close_mark(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb);

}  // namespace veloui
