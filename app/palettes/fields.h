// Palette text fields and text areas, and the palette scroll bar.
//
// Palettes have no child edit controls: a palette that lets the user type keeps a
// PaletteTextField, feeds it the window's character messages and paints it with draw_text_field
// (one line) or draw_text_area (wrapped, scrolling). A process-wide count of fields in edit mode
// tells the shell to leave its editing shortcuts to the palette while one is editing.
//
// PaletteScroll is the vertical offset of a palette whose content can be taller than its view,
// with wheel scrolling, thumb dragging, paging by track clicks and a thin overlay thumb.
//
// User-interface thread only; the count and the focused field are plain process-wide values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/canvas.h"

namespace veloui {

struct PaletteTextField {
  bool editing = false;
  std::string text;          // UTF-8
  std::string initial_text;  // the text when the edit began, for the palette's cancel
  bool select_all = false;   // the next character replaces the whole text, Backspace clears it
  double scroll = 0;         // a text area's vertical offset, DIPs

  // Enters edit mode with the text, wholly selected (counted once however often called).
  void begin_edit(const std::string& text);
  // Leaves edit mode and empties the text (scroll stays).
  void end_edit();
  // One UTF-16 code unit of a character message, with the field's byte limit. Tab, line feed,
  // carriage return, Escape and other controls are consumed and ignored; Backspace removes the
  // last character (or everything when all is selected); a surrogate pair becomes one UTF-8
  // character (its high half waits for the low one), a lone surrogate is dropped. True when
  // consumed: always while editing, never otherwise.
  bool on_char(std::uint32_t code_unit, std::size_t max_bytes);

  ~PaletteTextField();

 private:
  std::uint32_t pending_high_ = 0;
};

// A field is in edit mode.
bool palette_text_editing_active();
// The field that most recently began editing and has not ended, or null.
PaletteTextField* focused_text_field();

// A one-line field: active paints it in use (accent border, select-all highlight, caret),
// inactive dimmed, without highlight or caret.
void draw_text_field(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double h,
                     const std::string& text, bool select_all, double size, bool active);
// A multi-line box for the field's text, wrapped at w - 16 and scrolled to keep the caret's line
// in view while editing (the field's scroll is updated); the placeholder shows while the text is
// empty (at placeholder_size, or size - 1 when that is not above 0).
void draw_text_area(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double h,
                    PaletteTextField& field, const std::string& placeholder, double size, double placeholder_size,
                    bool enabled);

struct PaletteScroll {
  double offset = 0;     // DIPs from the top
  double content = 0;    // total content height, DIPs
  double view = 0;       // visible height, DIPs
  double grab = -1;      // while the thumb is dragged: pointer minus thumb top; -1 otherwise
  double track_top = 0;  // the track's top when the drag began

  // Clamps the offset into [0, range] and returns range = max(content - view, 0).
  double clamp();
  // offset -= delta (positive towards the top); true when the offset changed.
  bool scroll_by(double delta);
  // Starts a thumb drag when y is on the thumb; false otherwise (grab is reset either way).
  bool begin_thumb_drag(double y, double track_top);
  // While a drag is under way: follows the pointer; true when the offset changed.
  bool drag_thumb(double y);
  // A click on the track beside the thumb pages by max(view x 0.9, 40); true when it moved.
  bool page_click(double y, double track_top);
  // The thumb, 3 DIPs wide at x, when there is one.
  void draw(gfx::Canvas& canvas, double scale, bool dark, double x, double track_top) const;

  // The thumb exists only when content > view + 0.5 and view > 0.
  bool has_thumb() const;
  double thumb_height() const;
  double thumb_top(double track_top) const;
};

}  // namespace veloui
