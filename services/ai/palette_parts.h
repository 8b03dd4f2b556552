// What the consoles need of the palette framework without a window: the transcript's vertical
// scroll, the prompt editor's text field, and the drawing and text services (a kit the palette
// window fills from the framework; views driven without a window measure with the plain kit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"

namespace veloui {

// Vertical scroll: offset within [0, max(0, content - view)].
struct AiScroll {
  double offset = 0;
  double content = 0;
  double view = 0;
  double drag_anchor = -1;  // the pointer's y less the thumb's top while dragging
  double drag_track = 0;

  double max_offset() const { return content > view ? content - view : 0; }
  void clamp();
  // Subtracts `amount` (positive scrolls up); true when the offset changed.
  bool scroll_by(double amount);
  double thumb_height() const;
  double thumb_top(double track_top) const;
  bool begin_thumb_drag(double y, double track_top);
  bool drag_thumb(double y);
  bool page_click(double y, double track_top);
  void scroll_to_end() { offset = max_offset(); }
};

// A one-line or multi-line text editor's state.
struct AiTextField {
  bool editing = false;
  std::string text;
  std::string original;
  bool select_all = false;
  double scroll = 0;

  void begin_edit(const std::string& initial);
  void end_edit();
  // A press on the field: editing starts with the text it holds, select-all off, so typing
  // appends. Nothing when already editing.
  void edit_in_place();
  // Typing: Backspace removes one character (everything under select-all), printable
  // characters are appended while the text stays within `byte_limit`; Tab, line feed, carriage
  // return and Escape are ignored. True when the field was editing and took the character.
  bool on_char(char32_t ch, std::size_t byte_limit);

  enum class KeyResult { NotHandled, Submit, Edited };
  // The editor's keys while editing: Return submits; Shift+Return adds a line feed while the
  // text is below `byte_limit`; Escape leaves editing (the text is dropped). NotHandled for any
  // other key or when not editing.
  KeyResult on_editor_key(int vk, bool shift, std::size_t byte_limit);
};

class AiPaintKit {
 public:
  virtual ~AiPaintKit() = default;
  // Width in DIPs of one line of text.
  virtual double measure_text(const std::string& text, double size, double scale, bool monospace, bool bold) = 0;
  // One line with its baseline at (x, baseline_y); align 0 left, 1 centred, 2 right.
  virtual void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double baseline_y, double size,
                         double scale, std::uint32_t argb, int align, bool monospace, bool bold) = 0;
  // The lines of a word wrap at blanks (and line feeds), breaking inside longer words.
  virtual std::vector<std::string> wrap_text(const std::string& text, double width, double size, double scale);
  virtual void draw_text_area(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double width,
                              double height, AiTextField& field, const std::string& placeholder, double size);
  virtual double report_ai_link_width(double scale);
  virtual void draw_report_ai_link(gfx::Canvas& canvas, double scale, bool dark, double x, double y, bool hovered,
                                   bool pressed);
  virtual void draw_scroll(gfx::Canvas& canvas, double scale, bool dark, double x, double track_top,
                           const AiScroll& scroll);
  // The theme's accent colour for the light or dark set; 0 when none was recorded.
  virtual std::uint32_t user_accent(bool dark);
};

// Measures every character as 0.55 x size (0.6 in monospace, bold 5 % wider) and draws no text.
AiPaintKit& plain_paint_kit();

}  // namespace veloui
