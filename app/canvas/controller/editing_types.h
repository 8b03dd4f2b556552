// Records of the controller's annotation, drawing, eraser, text box, link and form-filling
// tools, and the free helpers they share with the shell (link hooks, the default web-address
// opener, pen settings, stroke smoothing). The controller holds one of each state record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/annotations.h"
#include "document/document.h"
#include "document/document_forms.h"
#include "platform/gfx/typeface.h"

// -- Annotations

struct AnnotationPressState {
  bool active = false, moved = false;
  std::int64_t page = -1, object = 0;
  bool is_note = false, minted = false;
  velo::Rect rect;
  velo::Point press, current;
  std::int64_t handle = -1;  // -1 move; 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
  bool resizable = false;
};

struct AnnotationSelectionState {
  bool selected = false, is_text_box = false;
  std::int64_t page = -1, object = 0;
  velo::Rect rect;
  bool resizable = false;
};

struct AnnotationMenuItem {
  std::string label;
  std::int32_t id = 0;
  bool enabled = false, separator = false, swatch = false;
};

struct AnnotationMenu {
  double x = 0, y = 0;
  bool hit = false, is_note = false;
  std::int64_t page = -1, object = 0;
  bool minted = false;
  velo::Rect rect;
  std::vector<AnnotationMenuItem> items;
};

struct NoteColor {
  std::int32_t id;
  const char* name;
  double red, green, blue;
};

// -- Drawing and the eraser

struct StrokeGesture {
  bool active = false;
  std::int64_t page = -1;
  velo::Point start, current;
  std::vector<velo::Point> points;
  std::vector<double> pressures;
};

struct PenColor {
  float red = 0.1f, green = 0.24f, blue = 0.82f;
};

struct EraserState {
  bool erasing = false;
  bool hover_active = false;
  double hover_view_x = 0, hover_view_y = 0;
  bool hover_hit = false;
  velo::Rect hover_rect;
  std::string hover_kind;
  double hover_line_width = 0;
  bool hover_filled = false;
  std::int64_t hover_page = -1, hover_object = 0;
  std::vector<std::vector<velo::Point>> outline;  // sub-paths; closed when the kind is "quads"
  bool outline_valid = false;
};

// -- Text boxes

struct TextBoxLine {
  std::int64_t start = 0, length = 0;
  std::string text;
  std::vector<std::int64_t> stops;
  std::vector<double> offsets;
};

// What the commit_text_box hook receives.
struct TextBoxCommit {
  velo::Rect box;
  std::string text;
  double font_size = 12;
  std::string color = "#1A1A1A";
  std::string second_color;
  std::string font_family;
  std::int64_t style_value = 0;
  std::int64_t object = 0;
  std::int64_t page = -1;
};

struct TextBoxEditorState {
  bool editing = false;
  velo::Rect box;
  std::int64_t object = 0, page = -1;
  bool announced = false;
  std::u16string text;
  std::int64_t caret = 0, anchor = -1;
  bool dragging = false;
  std::int64_t granularity = 0, unit_start = -1, unit_end = -1;
  // A double click opened the box: the press goes on as a drag selection inside it.
  bool press_pending = false;
  // Style kept between boxes.
  double font_size = 12;
  std::string font_family;
  std::int64_t style_value = 0;
  std::string color = "#1A1A1A";
  std::string second_color;
};

// -- Links

struct LinkPressState {
  bool active = false, moved = false;
  velo::Point press;
  velo::LinkHit hit;
};

struct CanvasLinkHooks {
  std::function<void(const velo::LinkHit&)> go_to;
  std::function<bool(const std::string&)> open_url;
  // Asked before a web address is handed to the opener; empty: never opened.
  std::function<bool(const std::string&)> confirm_open;
};

struct CanvasLinkAuthoringHooks {
  std::function<bool(std::int64_t, double, double, double, double)> create_link;
  std::function<bool(std::int64_t, double, double)> edit_link;
};

// The process-wide records (made on first use).
CanvasLinkHooks& canvas_link_hooks();
CanvasLinkAuthoringHooks& canvas_link_authoring_hooks();

// Why the address may not go to the system opener, or empty when it may: only http, https
// (with a host) and mailto, scheme in any case, without spaces or control characters.
std::string web_address_refusal(const std::string& address);
// The default opener: after a yes from confirm_open, starts xdg-open (found on PATH) with the
// address as its only argument and waits for it; false when refused, declined or it failed.
// `why` (may be null) receives the reason of a false answer.
bool open_url_with_shell(const std::string& address, std::string* why = nullptr);
// "Go to page N" for a goto link, the address of a web link, else empty.
std::string link_tooltip_text(const velo::LinkHit& hit);

// -- Forms

struct FieldEditorState {
  bool active = false, text_shown = false;
  std::string name;
  std::string start_text;
  std::u16string buffer;
  velo::Rect rect;
  std::int64_t page = -1;
  bool multiline = false;
};

struct FillSpotState {
  std::vector<velo::SigSpot> spots;
  std::string area_key;
  std::int64_t hovered = -1;
  bool chooser_open = false;
  velo::Rect chooser_rect;
  bool field_hover = false;
  velo::Rect field_hover_rect;
};

// -- Free helpers

// One pass of corner cutting that keeps both ends; fewer than three points come back as given.
std::vector<velo::Point> smooth_stroke(const std::vector<velo::Point>& points);
// LUMOPdfPenColor ("#RRGGBB") and, when `width` is given, LUMOPdfPenWidth from the settings.
PenColor read_pen_settings(double* width);
// Word classes of the text box editor: 0 word, 1 space, 2 other.
bool is_unicode_space(char32_t c);
bool is_word_char(char32_t c);
// The first code point of UTF-8 text: 0 for empty text, U+FFFD for a malformed sequence.
char32_t first_code_point(const std::string& utf8);
// The clipboard's plain text as UTF-16 (empty when it holds none or is busy).
std::u16string read_clipboard_text();
// The installed face of a family name, in the style fontconfig names for it; null when the
// family is not installed.
gfx::TypefacePtr installed_typeface(const std::string& family);
