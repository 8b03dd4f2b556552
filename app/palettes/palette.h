// veloui::Palette: the base of every floating palette (annotations, edit, swatches, info, text,
// pages, bookmarks, tags, document info, separations, performance, signatures, the AI consoles,
// feedback).
//
// A palette is a small tool window owned by the main window: frameless, transient for it, of
// the utility type, shown without taking the activation. The base owns that window, its size
// and place on screen (remembered in palettes.ini), its visibility, its chrome (title bar with
// close and menu buttons, resize grip, border), its title-bar menu, tooltip, file drop, timers
// and touch recogniser, and turns the window's events into the 24 virtual operations below,
// which each palette overrides. Content is drawn with gfx in DIPs scaled by the palette's DPI.
//
// Units: inside a palette, DIPs held as doubles; window positions and sizes are screen pixels.
// scale = dpi / 96 (1 when dpi is not positive); a DIP value becomes pixels as
// lround(value x scale). The DPI is VELO_UI_DPI (48 to 600) when set, else 96 x the window's
// device pixel ratio. Coordinates handed to the operations are content DIPs, relative to the
// top-left of the content area.
//
// Palettes are process-wide objects that live until the process ends (each accessor holds its
// palette in a function-local static); the constructor registers the palette (palette_registry).
// Texts: titles are English UTF-8, translated (veloui::tr) wherever shown; paths are UTF-8.
//
// Faults in a palette's own code never end the program: an exception leaving any operation the
// window calls is reported (velowinui::report_handler_exception, else the log) and the palette
// goes on. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/menu_model.h"
#include "app/frame/placement.h"
#include "app/frame/shell_message.h"
#include "app/frame/surface.h"
#include "app/palettes/desktop.h"
#include "app/palettes/touch.h"
#include "platform/gfx/canvas.h"

namespace veloui {

// One entry of a palette's title-bar menu.
struct PaletteMenuItem {
  int id = 0;                   // handed to on_menu_command; 0 for a separator or a header line
  const char* label = nullptr;  // UTF-8, not owned (a literal or veloui::tr's result); null reads as empty
  bool checked = false;
  bool enabled = true;
  std::vector<PaletteMenuItem> children;  // not empty: a submenu (id unused)
  std::uint32_t swatch = 0;               // 0xRRGGBB chip beside the label; 0 shows none
};

// Command numbers of the two items every menu ends with, and the offset menu commands carry.
inline constexpr int kPaletteMenuClose = 1000000;
inline constexpr int kPaletteMenuReset = 1000001;
inline constexpr int kPaletteMenuBase = 40000;

// Timer ids of the base: a held button's auto-repeat and the touch recogniser's two timers.
inline constexpr int kAutoRepeatTimer = 32513;
inline constexpr int kTouchHoldTimer = 32514;
inline constexpr int kTouchMomentumTimer = 32515;
// The message a palette posts itself to hand the keyboard focus back after a click.
inline constexpr std::uint32_t kFocusReturnMessage = 0x8029;

// Timers of the base beside those: the placement saved after the window stopped moving, and the
// end of a move handed to the window manager.
inline constexpr int kSavePlacementTimer = 32512;
inline constexpr int kMoveEndTimer = 32511;
// The content dump's next write, at most every 250 ms.
inline constexpr int kContentDumpTimer = 32510;

// A point on the screen, pixels.
struct ScreenPoint {
  int x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Hit-test answers.
enum PaletteHit : int { kHitContent = 0, kHitClose = 1, kHitMenu = 2, kHitTitle = 3, kHitGrip = 4 };

class Palette {
 public:
  Palette(std::string key, std::string title, double width, double height);
  virtual ~Palette();
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  // -- Virtual operations, in slot order (slot 0 is the destructor)

  // 1: where the window goes by default: right edge 16 px left of the owner's right edge, top
  // 64 px below the owner's top.
  virtual ScreenPoint default_position(WindowId owner, int window_width);
  // 2: the content; the canvas is in pixels, translated to the content origin.
  virtual void draw(gfx::Canvas& canvas, double scale, bool dark) = 0;
  virtual void on_mouse_down(double x, double y, int clicks);  // 3
  virtual void on_mouse_drag(double x, double y);              // 4: moves while a content press is held
  virtual void on_mouse_up(double x, double y);                // 5
  virtual void on_capture_lost();                              // 6: default on_mouse_up(0, 0)
  virtual void on_mouse_move(double x, double y);              // 7: moves without a press
  virtual void on_mouse_leave();                               // 8
  virtual void on_right_click(double x, double y);             // 9
  // 10: delta in DIPs, positive towards the top of the content.
  virtual void on_wheel(double x, double y, double delta);
  virtual bool on_key_down(int vk, bool shift, bool ctrl);  // 11: Windows virtual-key codes
  virtual bool on_char(int code_unit);                      // 12: one UTF-16 code unit
  virtual void on_drop_files(const std::vector<std::string>& paths);   // 13
  virtual void set_drop_highlight(bool on);                            // 14
  virtual bool accepts_drop(const std::vector<std::string>& paths);    // 15: default: not empty
  virtual void on_hide();                                              // 16
  virtual void on_show();                                              // 17
  virtual void on_before_show();  // before a hidden window is placed and shown
  virtual void on_resized();                                           // 18: default layout(), invalidate()
  virtual void layout();                                               // 19
  virtual void on_timer(int id);                                       // 20
  virtual std::string tooltip_at(double x, double y);                  // 21: empty: no tooltip
  virtual std::vector<PaletteMenuItem> menu_items();                   // 22
  virtual void on_menu_command(int id);                                // 23
  // The palette's content for VELO_PALETTE_CONTENT_DUMP: a JSON object text (default "{}").
  // Rectangles in it are [x, y, w, h] in screen pixels (see content_rect_json).
  virtual std::string dump_content();

  // -- The window

  // Creates the window (hidden or shown as palettes.ini says); nothing when it exists already or
  // the owner is 0.
  void create_window(WindowId owner);
  // Destroys the window (the palette stays).
  void destroy_window();
  bool has_window() const { return window_ != nullptr; }
  PaletteWindow* window() const { return window_.get(); }

  void set_visible(bool show);
  void toggle_visible();
  void invalidate();
  void set_timer(int id, int ms);
  void kill_timer(int id);
  // Runs the action at once, then again after 500 ms and every 100 ms until stopped (or the
  // button is released).
  void start_auto_repeat(std::function<void()> action);
  void stop_auto_repeat();
  double dpi_scale() const;
  // A palette asks for a new content size (the user's size wins where the user may resize).
  void set_content_size(double w, double h);
  void apply_window_size();
  void apply_default_position();
  // Keeps the window inside the owner's screen, below the owner's band; overhang is how far (in
  // DIPs) it may stand beyond the edges: 0 when placed by the program (it then stays 8 DIPs
  // inside), 16 after the user moved or resized it. True when the window moved.
  bool keep_on_screen(double overhang);
  // Moves the window off what the clear-of provider gives, below it or else to its left, where
  // the work area has the room; true when it moved.
  bool keep_clear_of_bars();

  // -- Geometry (pixels)

  double title_height() const { return compact ? 11 : 23; }
  int window_width_px() const;
  int window_height_px() const;
  int content_origin_x() const;
  int content_origin_y() const;
  // The largest restored content height, DIPs.
  double max_restored_height() const;
  // 0 content, 1 close button, 2 menu button, 3 title bar, 4 resize grip; client pixels.
  int hit_test(double x, double y) const;
  // The whole window into a canvas of its pixel size: background, chrome, content, grip, border.
  void paint(gfx::Canvas& canvas, int width, int height);
  void draw_chrome(gfx::Canvas& canvas, double scale, bool dark, int client_width);
  // A rectangle of the content (DIPs) as "[x,y,w,h]" in screen pixels; "null" without a window.
  std::string content_rect_json(double x, double y, double w, double h) const;
  // The content origin on the screen, pixels.
  velowinui::PixelRect content_origin_on_screen() const;
  // The window on the screen, in pixels; empty without one.
  velowinui::PixelRect screen_rect() const { return window_rect(); }

  // -- Placement (palettes.ini)

  // x, y and visible of the key's section: true (and the position) only when x and y are both
  // present; visible reads as present unless negative.
  static bool read_placement(const std::string& key, int* x, int* y, bool* visible, bool* has_visible);
  static void write_placement(const std::string& key, int x, int y, bool visible);
  static void write_size(const std::string& key, double width, double height);
  // Forgets the saved placement, shows the palette again at its default place.
  void reset_placement();
  void save_position();

  // -- Menu

  void open_menu();
  // The palette's items, then Close and Reset; labels owned.
  velowinui::MenuModel menu_model();

  // -- The window procedure (the window's hooks call these; public for the tests' windows)

  bool handle_pointer(const velowinui::SurfacePointer& p);
  bool handle_wheel(double x, double y, double delta, bool horizontal, std::uint32_t mods);
  bool handle_key(const velowinui::ShellMessage& m);
  void handle_message(const velowinui::ShellMessage& m);
  bool handle_close();
  bool handle_drag(int phase, const std::vector<std::string>& paths);
  void handle_drop(const std::vector<std::string>& paths);
  void handle_focus(bool focused);
  void track_resize(int screen_x, int screen_y);
  void end_resize();
  void update_tooltip(double x, double y);
  void hide_tooltip();
  // The tooltip's tool count as the dump reads it: -1 after a failure, 0 before the first
  // tooltip, else 1.
  int tooltip_tools() const;

  // -- Fields (the palette's own fields follow in each palette)

  bool compact = false;
  double inset = 8;
  bool no_activate = false;
  bool initially_visible = false;
  bool resize_height = false;
  bool resize_both = false;
  bool accept_files = false;
  double min_width = 0;
  double min_height = 0;
  std::string key;
  std::string title;
  double width = 0, height = 0;
  // The content size the palette itself last asked for (constructor, set_content_size): a reset
  // of the placement brings it back.
  double asked_width = 0, asked_height = 0;
  WindowId owner = velowinui::kNoWindow;
  bool visible = false;
  bool placement_pending = false;
  bool dwm_frame = false;  // no X11 form: always false
  bool pressed = false;
  bool resizing = false;
  int resize_top = 0, resize_left = 0;
  int resize_grab_dx = 0, resize_grab_dy = 0;
  bool user_sized = false;
  int hover_button = 0;
  bool leave_tracked = false;
  double dpi = 96;
  bool tooltip_created = false;
  std::string tooltip_text;
  bool tooltip_failed = false;
  bool drop_highlighted = false;
  std::vector<std::string> drop_paths;
  std::function<void()> auto_repeat;
  // The title-bar move under way: by the window manager (system) or by following the pointer.
  bool moving = false;
  bool system_move = false;
  int move_grab_x = 0, move_grab_y = 0;
  // The window's touch recogniser, made on the first touch.
  std::unique_ptr<TouchGestures> touch;
  // The last paint, for the content dump.
  bool painted = false;
  // A move of the shown window waits to be saved.
  bool save_pending = false;

 private:
  velowinui::SurfaceHooks make_hooks();
  velowinui::PixelRect window_rect() const;
  void move_window(int x, int y);
  void post_focus_return();
  void focus_return();
  void left_press(double cx, double cy, int clicks, int screen_x, int screen_y);
  void left_release(double cx, double cy);
  void pointer_move(double cx, double cy, int screen_x, int screen_y);
  bool touch_event(const velowinui::SurfacePointer& p);
  void ensure_touch();
  double content_x(double client_px) const;
  double content_y(double client_px) const;
  void exit_move();

  std::unique_ptr<PaletteWindow> window_;
  // Shared with the window's hooks: null once the window is let go, so late events never reach
  // the palette.
  std::shared_ptr<Palette*> alive_;
};

// Reports the exception being handled (inside a catch block) with the label, through the window
// layer's handler-failure report, else the log.
void report_palette_failure(const char* where);

// -- Process-wide state

// Every constructed palette, in construction order (entries are never removed).
std::vector<Palette*>& palette_registry();
// The palette whose window has that X11 id; null for none.
Palette* palette_of_native(std::uint64_t native);
bool is_palette_window(std::uint64_t native);

// VELO_UI_DPI (up to 15 characters, a decimal integer) when it lies in 48 to 600, else 96 x the
// window's device pixel ratio (96 without a window).
double palette_window_dpi(const PaletteWindow* window);

// Hooks through which the shell follows the palettes; an empty function uninstalls.
void set_palettes_changed_hook(std::function<void()> hook);
void set_palette_reset_hook(std::function<void(const std::string& key)> hook);
void set_palette_reset_request_hook(std::function<void(const std::string& title, std::function<void()> reset)> hook);
std::function<void()>& palettes_changed_hook();
std::function<void(const std::string& key)>& palette_reset_hook();
std::function<void(const std::string& title, std::function<void()> reset)>& palette_reset_request_hook();

// The band at the top of the owner window that palettes keep clear of; without a provider, the
// main window's title bar, menu and header band from the window layer.
void set_palette_owner_band_provider(std::function<velowinui::PixelRect()> provider);
// A part of the window in front that a palette is shown clear of (the find bar and its match
// count), in screen pixels; empty when there is none. Without a provider, nothing.
void set_palette_clear_of_provider(std::function<velowinui::PixelRect()> provider);
// Run after the focus-return message gave the focus back to the main window.
void set_palette_focus_hook(std::function<void()> hook);
std::function<void()>& palette_focus_hook();

struct PaletteWorkArea {
  velowinui::PixelRect work;
  velowinui::PixelRect band;
};
// The work area for a palette rectangle (its screen, else the owner's, else the primary
// screen's) and the owner's band.
PaletteWorkArea palette_owner_work_area(WindowId owner, const velowinui::PixelRect& rect);
// a when b is empty, b when a is empty, else their union.
velowinui::PixelRect union_nonempty_rects(const velowinui::PixelRect& a, const velowinui::PixelRect& b);

// Labels as menus show them literally: every "&" doubled.
std::string menu_label(const char* utf8);
std::string escape_menu_ampersands(const std::string& text);
// Appends the palette's menu entries to a menu: command ids moved by id_base, captions grayed,
// submenus grayed when disabled, swatch chips.
void add_palette_menu_items(velowinui::MenuModel& menu, const std::vector<PaletteMenuItem>& items, int id_base);

// No X11 form (rounded corners and the frame extension): false.
bool enable_dwm_frame(std::uint64_t native);

}  // namespace veloui
