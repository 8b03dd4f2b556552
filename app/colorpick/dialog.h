// The picker's state and everything it does without a window: layout, hit test, pointer presses,
// drags and releases, keys, the value fields, the colour setters with their pins, and painting
// onto a gfx canvas. The window of a run (run_dialog) feeds it events and shows what it paints.
//
// Geometry is in DIPs from the content origin, 12 DIPs inside the client area's top-left corner;
// drawing multiplies by `scale` itself. Every rounding is half away from zero.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/colorpick/colour.h"
#include "app/colorpick/host.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/image.h"

namespace colorpick {

enum HitCode : std::int32_t {
  kHitNone = 0,
  kHitTab = 1,
  kHitClassicField = 2,
  kHitClassicSlider = 3,
  kHitClassicMode = 4,
  kHitPickerHueRing = 5,
  kHitPickerSquare = 6,
  kHitLchWheel = 7,
  kHitLchLightness = 8,
  kHitSliderRow = 9,
  kHitHarmonyRule = 10,
  kHitHarmonyColor = 11,
  kHitAddToSwatches = 12,
  kHitUniverseCell = 13,
  kHitShadeSteps = 14,
  kHitShadeCell = 15,
  kHitLibraryChip = 16,
  kHitLibrarySwatch = 17,
  kHitImportAse = 18,
  kHitRecentColor = 19,
  kHitDocumentColor = 20,
  kHitValueField = 21,
  kHitOk = 22,
  kHitCancel = 23,
  kHitColorModel = 24,
  kHitCmykSwatchCheck = 25,
  kHitOpacity = 26,
};

struct Hit {
  std::int32_t code = kHitNone;
  std::int32_t index = -1;
};

// Tabs, in the tab bar's order.
inline constexpr int kTabClassic = 0, kTabPicker = 1, kTabLch = 2, kTabHarmonies = 3, kTabUniverse = 4,
                     kTabShades = 5, kTabLibraries = 6;

// Value fields: 0-12 the H S B R G B L a b C M Y K numbers, 13 hex, 14-16 the LCH rows, 17 the
// Universe search, 18 the library search, 19 the swatch name.
inline constexpr int kFieldHex = 13, kFieldUniverseSearch = 17, kFieldLibrarySearch = 18, kFieldName = 19,
                     kFieldCount = 20;

// The callbacks of a run, owned by it; the dialog reaches them through its `callbacks`.
struct DialogCallbacks {
  std::function<void(std::uint32_t, Phase)> preview;
  std::function<void()> accept;
  std::function<void()> cancel;
  std::function<void(int)> close_with_model;
  std::function<void()> repaint;
  // The pointer capture of the picker window is let go (before the import's file dialog).
  std::function<void()> release_capture;
  // The picker window for the host's import dialog; null without a window.
  velowinui::Surface* window = nullptr;
};

// A Classic component in plane terms: the slider's value and the plane's x and y, with ranges.
struct ChannelPlane {
  std::int32_t channel = 0;
  double value = 0, x = 0, y = 0;
  double vmin = 0, vmax = 1, xmin = 0, xmax = 1, ymin = 0, ymax = 1;
};
ChannelPlane channel_plane(int channel, double hue, double saturation, double value, const Lab* pinned_lab);
Rgb channel_color(int channel, double v, double x, double y);

// Gradient bitmaps (premultiplied, opaque but for the disc's outside), and their process-wide
// caches keyed by quantised inputs (user-interface thread only).
gfx::ImagePtr render_plane(int width, int height, const ChannelPlane& plane);
gfx::ImagePtr render_channel_strip(int width, int height, const ChannelPlane& plane);
gfx::ImagePtr render_lch_disc(int diameter, double L);
// Mode 0 lightness, 1 chroma, 2 hue run vertically from the top (f = 1 at the top); mode 3
// is the lightness bar. The rows use horizontal_lch_strip.
gfx::ImagePtr render_lch_strip(int width, int height, int mode, double L, double C, double H);
gfx::ImagePtr plane_bitmap(const ChannelPlane& plane);
gfx::ImagePtr channel_strip_bitmap(const ChannelPlane& plane);
gfx::ImagePtr lch_wheel_bitmap(double L);
gfx::ImagePtr lch_strip_bitmap(int mode, double L, double C, double H);
// Entries of the four caches now (plane, channel strip, wheel, LCH strip), and emptying them
// (the bench's cold paints).
std::array<std::size_t, 4> bitmap_cache_sizes();
void clear_bitmap_caches();

// The Harmonies and Libraries tabs' text helpers.
bool universe_match(const std::string& query, const std::string& name, const std::string& hex);
std::string strip_hash(const std::string& text);
std::string trim_blanks(const std::string& text);
// The query of a search field: trimmed, ASCII letters lowered.
std::string search_query(const std::string& text);

// One UTF-16 unit as UTF-8 (empty for a lone surrogate).
std::string utf16_unit_to_utf8(std::uint32_t unit);
// The clipboard's text, empty when there is none.
std::string read_clipboard_text();

// Range of a numeric value field.
void field_range(int field, double* lo, double* hi);

struct Chip {
  gfx::Rect rect;
  std::string label;
};

class Dialog {
 public:
  Dialog(Host& host, const DialogRequest& request, DialogCallbacks* callbacks);

  Host& host;
  bool show_buttons = true;
  std::string subtitle;
  std::string previous_caption = "Previous";
  bool show_name = false;
  NameSuggester name_suggester;
  bool show_cmyk_check = false;
  bool show_opacity = false;
  std::vector<std::string> models;
  std::uint32_t model = 0;
  Rgb previous;
  double hue = 0, saturation = 0, value = 0;
  bool has_cmyk = false;
  std::array<double, 4> cmyk{};
  bool has_lab = false;
  std::array<double, 3> lab{};
  std::int32_t tab = kTabPicker;
  std::int32_t classic_mode = 0;
  std::int32_t harmony_rule = 2;
  std::int32_t shade_steps = 6;
  std::string universe_search;
  std::string library_search;
  std::string library_id = "css";
  std::vector<Library> libraries;
  bool libraries_loaded = false;
  double library_scroll = 0;
  std::vector<std::uint32_t> recent;
  std::vector<std::uint32_t> document_colors;
  std::string name;
  bool name_edited = false;
  bool cmyk_check = false;
  double opacity = 1.0;
  std::int32_t switch_model = -1;
  std::int32_t editing_field = -1;
  std::string edit_text;
  std::string edit_original;
  bool edit_dirty = false;
  bool edit_replace = false;
  std::int32_t pressed_code = 0;
  std::int32_t pressed_index = -1;
  bool drag_emitted = false;
  bool dragging = false;
  std::int32_t hover_code = 0;
  gfx::Canvas* canvas = nullptr;
  double scale = 1.0;
  DialogCallbacks* callbacks = nullptr;

  // -- Layout
  double header_height() const;
  // The header rows' heights: subtitle, model row, name row, check box row, opacity row.
  double subtitle_height() const { return subtitle.empty() ? 0 : 25; }
  double model_row_height() const { return models.empty() ? 0 : 39; }
  double name_row_height() const { return show_name ? 26 : 0; }
  double check_row_height() const { return show_cmyk_check ? 26 : 0; }
  double opacity_row_height() const { return show_opacity ? 26 : 0; }
  double rows_height() const;
  // Client size in DIPs: 560 wide, H + 351 (+ 39 with buttons) + 24 high.
  double client_width() const { return 560; }
  double client_height() const;

  // -- Colour
  Rgb current_rgb() const { return hsv_to_rgb(hue, saturation, value); }
  std::uint32_t current_argb() const;
  Cmyk current_cmyk() const;
  Lab current_lab() const;
  Lch current_lch() const;
  void set_rgb(const Rgb& c, const double* cmyk_percent);
  // HSV from a colour by the hue rule (a grey keeps the hue).
  void take_hsv(const Rgb& c);
  void notify_changed();
  void suggest_name();
  void refresh_swatch_strips();
  // The document's colours read again when the host said they were still being read; true when
  // read again.
  bool refresh_document_colors();
  bool document_colors_pending = false;
  // What the document's strip says when it has no colours (English; translated when drawn): a
  // strip still read says so, rather than that the document has none.
  const char* document_colors_note() const;
  void remember_recent();

  // -- Pointer and keys
  Hit hit_test(double x, double y);
  // What the pointer at (x, y) is over, said whole where the tab shortens it: a library swatch's
  // name and colour, a library's name; empty elsewhere.
  std::string tooltip_at(double x, double y);
  bool on_pointer_down(double x, double y);
  void on_drag(std::int32_t code, std::int32_t index, double x, double y);
  void on_pointer_up(double x, double y);
  // While captured: hover tracking of a pressed push button, or the drag.
  void on_pointer_move(double x, double y);
  // Wheel over the Libraries grid; notches may be fractional. True when it scrolled the grid.
  bool on_wheel(double x, double y, double notches);
  bool on_key_down(int vk, bool shift, bool ctrl);
  void on_char(std::uint32_t unit);
  void accept();
  void cancel();
  // The close box: commit, end editing, cancel.
  void close();

  // -- Value fields
  gfx::Rect field_rect(int field);
  gfx::Rect value_field_rect(int index) const;
  gfx::Rect opacity_track_rect();
  gfx::Rect model_segment_rect(int segment);
  gfx::Rect import_button_rect();
  std::string field_text(int field) const;
  // The value panel as one line for assistive technology: "H: 173°, S: 73%, ... #2A9D8F".
  std::string accessible_summary() const;
  double field_value(int field) const;
  void focus_field(int field);
  void reset_edit_text(const std::string& text);
  void insert_text(const std::string& text);
  void step_field(int step);
  void set_field_value(int field, double x);
  void set_rgb_channel(int channel, double x);
  void set_lab_channel(int channel, double x);
  void set_cmyk_channel(int channel, double x);
  void set_lch(double L, double C, double H);
  void apply_hex(const std::string& text);
  void apply_search_edit();
  void commit_field_edit();

  // -- Tabs
  std::vector<gfx::Rect> classic_mode_rects();
  void set_from_plane(double v, double x, double y);
  std::vector<std::string> harmony_names();
  std::vector<Chip> layout_chips(const std::vector<std::string>& labels, double x0, double y0, double width,
                                 double* rows_height);
  double harmony_wheel_top();
  static std::vector<Rgb> harmony_colors(const Rgb& base, int rule);
  gfx::Rect add_swatches_rect(int count);
  gfx::Rect shade_steps_rect(int k);
  std::vector<Rgb> shade_row(int row) const;
  void ensure_libraries();
  const Library* selected_library() const;
  std::vector<const Swatch*> visible_swatches() const;
  double library_grid_top();

  // -- Painting (canvas translated to the content origin; DIPs times scale)
  void paint(gfx::Canvas& canvas, double scale);
  void paint_header(const Theme& t);
  void paint_tab_bar(const Theme& t);
  void paint_value_panel(const Theme& t);
  void paint_swatch_strips(const Theme& t);
  void paint_field(const Theme& t, int field);
  void paint_classic(const Theme& t);
  void paint_picker(const Theme& t);
  void paint_lch_studio(const Theme& t);
  void paint_lch_rows(const Theme& t, double base);
  void paint_plane(const Theme& t, const ChannelPlane& plane, const gfx::Rect& r);
  void draw_slider_marks(const gfx::Rect& r, double y, std::uint32_t color);
  void draw_bitmap(const gfx::ImagePtr& bitmap, const gfx::Rect& r);
  void paint_harmonies(const Theme& t);
  void paint_universe(const Theme& t);
  void paint_shades(const Theme& t);
  void paint_libraries(const Theme& t);
  void draw_small_button(const Theme& t, const gfx::Rect& r, const std::string& label, bool pressed);
  void draw_button(const Theme& t, const gfx::Rect& r, const std::string& label, bool primary, bool pressed);
  gfx::Rect ok_rect();
  gfx::Rect cancel_rect();

  // Drawing helpers in DIPs.
  void fill_rect(const gfx::Rect& r, std::uint32_t color);
  void fill_round_rect(const gfx::Rect& r, double radius, std::uint32_t color);
  void stroke_round_rect(const gfx::Rect& r, double radius, std::uint32_t color, double width);
  // Stroke width in device pixels.
  void stroke_round_rect_px(const gfx::Rect& r, double radius, std::uint32_t color, double device_width);
  void draw_circle(double cx, double cy, double radius, std::uint32_t color, double stroke_width = 0);
  void draw_hairline(double x, double y, double width, std::uint32_t color);
  void text(const std::string& s, double x, double y, double size, std::uint32_t color, int align = kAlignLeft,
            bool fixed = false, bool semibold = false);
  double measure(const std::string& s, double size, bool fixed = false, bool semibold = false);
  std::string tr(const std::string& english) { return host.translate(english); }

 private:
  void repaint();
  void preview(std::uint32_t argb, Phase phase);
  void set_color_from_strip(std::uint32_t argb);
  void drag_geometric(std::int32_t code, std::int32_t index, double x, double y);
  Hit hit_tab_content(double x, double y);
  int cycle_next(int field, bool back) const;
  // The high surrogate of a typed pair waiting for its low half (characters come unit by unit).
  std::uint32_t pending_high_ = 0;
};

// A dialog while its run shows it: told of a change of the document (whose inks may have landed).
class ShownDialog {
 public:
  explicit ShownDialog(Dialog& dialog);
  ~ShownDialog();
  ShownDialog(const ShownDialog&) = delete;
  ShownDialog& operator=(const ShownDialog&) = delete;

 private:
  Dialog& dialog_;
};
// refresh_document_colors of every dialog shown.
void document_changed();

// The whole client area: the theme's background, then the dialog from the content origin.
void paint_window(Dialog& dialog, gfx::Canvas& canvas, double scale);

// Rounded rectangle path in DIPs times scale.
gfx::Path round_rect_path(const gfx::Rect& r, double radius, double scale);
gfx::Color4f color4(std::uint32_t argb);
// Left and top edges inside, right and bottom outside.
inline bool rect_holds(const gfx::Rect& r, double x, double y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }

}  // namespace colorpick
