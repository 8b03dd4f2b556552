// The window layer's Qt side: the record of one main window and the helpers its sources share.
// Private to app/frame/ and the dialog host (app/dialogs/host/), the only other place where Qt
// lives; everything above them uses the portable headers of app/frame/.
#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas/backend.h"
#include "app/frame/frame.h"
#include "app/frame/qt/main_window.h"

class QAbstractButton;
class QPainter;
class QRegion;
class QFrame;
class QLabel;
class QMenuBar;
class QScrollBar;
class QSplitter;
class QTabBar;
class QTimer;
class QToolBar;

namespace velowinui {

class CanvasWidget;
class ShellMainWindow;

struct TouchPoint {
  std::int32_t id = 0;
  double x = 0, y = 0;
};

// Gesture state of one window's canvas.
struct CanvasInputState {
  bool gesture = false;
  bool pen_stroke = false;
  bool middle_pan = false;
  std::vector<TouchPoint> touches;
  bool pinching = false;
  double pinch_center_x = 0, pinch_center_y = 0;
  double pinch_distance = 0;
  std::string tooltip;
};

struct TimerDeleter {
  void operator()(QTimer* timer) const;
};

// One main window. Named parts are looked up by objectName when the window is built; any may be
// missing and every user checks it.
struct ShellWindow {
  ShellWindow();
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  WindowId id = kNoWindow;
  void* shell_context = nullptr;
  QPointer<ShellMainWindow> window;
  QPointer<QWidget> root;
  QPointer<QWidget> title_bar_root;   // "TitleBarRoot"
  QPointer<QMenuBar> menu_bar;        // "Menus"
  QPointer<QTabBar> sections;         // "Sections"
  QPointer<QToolBar> tools;           // "Tools"
  QPointer<QWidget> notice;           // "Notice"
  QPointer<QSplitter> split;          // "Split"
  QPointer<CanvasWidget> canvas;      // "Canvas"
  QPointer<QLabel> canvas_raster;     // "CanvasRaster"
  QPointer<QScrollBar> canvas_vbar;   // "CanvasVBar"
  QPointer<QScrollBar> canvas_hbar;   // "CanvasHBar"
  QPointer<QWidget> canvas_corner;    // "CanvasCorner"
  bool syncing_scroll_bars = false;
  QPointer<QLabel> app_icon;          // "AppIcon"
  QPointer<QLabel> window_title;      // "WindowTitle"
  QPointer<QFrame> status_root;       // "StatusRoot"
  QPointer<QWidget> status_row;       // "StatusRow"
  QPointer<QAbstractButton> pages_button;     // "BtnPages"
  QPointer<QAbstractButton> organize_button;  // "BtnOrganize"
  QPointer<QAbstractButton> find_button;      // "BtnFind"
  QPointer<QFrame> sections_slot_title;       // "SectionsSlotTitle"
  QPointer<QFrame> sections_slot_tools;       // "SectionsSlotTools"
  QPointer<QFrame> views_slot_title;          // "ViewsSlotTitle"
  QPointer<QFrame> views_slot_tools;          // "ViewsSlotTools"
  QPointer<QWidget> views;                    // "Views"
  QPointer<QToolBar> organize_cmds;           // "OrganizeCmds"
  QPointer<QWidget> pages_panel;              // "PagesPanel"
  QPointer<QLabel> pages_raster;              // "PagesRaster"
  QPointer<QFrame> pages_divider;             // "PagesDivider"
  QPointer<QFrame> find_root;                 // "FindRoot"
  QPointer<QWidget> find_row;                 // "FindRow"
  QPointer<QWidget> header_row;               // "HeaderRow": sections, tools, views

  double caption_inset_px = 0;
  double raster_scale = 1.0;
  double sections_width = 0, views_width = 0;
  bool title_visible = true;
  bool organize_mode = false;
  // Set by the first wiring of the panels, which builds the menu bar: until then (or the window
  // shows) a rebuild would only be replaced by that one.
  bool panels_wired = false;

  std::unique_ptr<CompositionCanvas> pages_canvas;
  // Names the drawing path (its choice is logged once, at the first frame) and draws the
  // canvas shots; the screen's frame is drawn in the canvas widget's paint.
  std::unique_ptr<CompositionCanvas> canvas_renderer;
  bool canvas_attached = false;
  // A frame was asked for: from then on the canvas's paints draw the page canvas.
  bool frame_ready = false;
  // Paints in a row that waited for the scroll bars to settle rather than draw (see paint_frame).
  int paints_held_for_bars = 0;
  // Only when the paint target is not an image the canvas can draw in (paint_in_place).
  std::unique_ptr<gfx::RasterSurface> paint_scratch;
  bool render_pending = false;
  bool rendering = false;
  bool closing = false;
  // The document's unsaved state as the title last showed it.
  bool modified = false;
  bool win10_look = false;
  bool mica = false;
  bool custom_title_bar = false;
  std::map<std::uint64_t, std::unique_ptr<QTimer, TimerDeleter>> timers;
  std::vector<ContextItem> context_items;
  CanvasInputState input;
};

// The layer without its loop, for a caller that owns the application object and its loop (run()
// and the widget tests): the hooks, the dispatcher and key filter, the clipboard and the theme.
void start_layer(ShellHooks hooks);
void stop_layer();

// The current window's record, or null; the record of an id, or null (also for 0).
ShellWindow* active_window();
ShellWindow* find_window(WindowId id);

// The window's widgets for the dialog host and the panels; null for an unknown id.
QWidget* window_widget(WindowId id);
QWidget* root_widget(WindowId id);
QWidget* canvas_widget(WindowId id);
// The main window a widget belongs to (its top-level or an owner chain), 0 for none.
WindowId window_id_of_widget(const QWidget* widget);
// A shown top-level's backing store made at its size now, and the work that maps its pages in,
// for a helper (none when there is nothing to map): it changes no pixel.
std::function<void()> backing_store_mapping(QWidget* window);
// The shown pop-up (menu or popover) a widget owns, if any: the accessibility bridge lists no
// pop-up windows among the program's, so their owners name them as children.
QWidget* open_popup_of(const QWidget* owner);

// Builds the current record's window (layout, named parts, placement, input).
void build_window(int show_command);
// Re-reads the window's scale and reports DPI changes (hook 6) and scale changes (hook 25).
void update_title_bar_insets();
// The close sequence (false: the close was refused or swallowed) and the destroy sequence.
bool window_close_requested(ShellWindow& w);
void window_destroyed(WindowId id);

// Rendering and the scroll bars (render.cpp).
void render_handler(WindowId id);
// The canvas widget's paint of the current window: the page canvas drawn into the painter's
// target (the painted region of it).
void paint_frame(QPainter& painter, const QRegion& region);

// Paints `draw` (a canvas in device pixels whose origin is the widget's top left; scale = device
// pixels per DIP) straight into the pixels the painter writes when they are a 32-bit image, the
// window's backing store or a grab's picture, clipped to the region (widget coordinates): the
// widget keeps no pixels of its own. Any other target gets a raster in `scratch`, shown with one
// copy. False when nothing could be drawn.
bool paint_in_place(QPainter& painter, QWidget& widget, const QRegion& region,
                    std::unique_ptr<gfx::RasterSurface>& scratch,
                    const std::function<void(gfx::Canvas& canvas, double scale)>& draw);

// Input (canvas_widget.cpp): Qt modifiers as the canvas bits (1 Shift, 4 Alt, 8 Control).
unsigned modifier_bits(Qt::KeyboardModifiers modifiers);
// A Qt key as a Windows virtual key (US layout for the shifted punctuation); 0 for none.
int vk_from_qt_key(int qt_key, Qt::KeyboardModifiers modifiers);
// Records key state for key_down(), and answers it for keys other than the modifiers.
void note_key_event(int vk, bool down);
bool key_state_down(int vk);

// Colours and the icon font.
QColor to_qcolor(std::uint32_t argb);
QColor theme_qcolor(const char* key, std::uint32_t fallback);
QFont icon_font(double pixel_size);
// The glyph (UTF-8) drawn in the icon font as an icon of `size` DIPs in a colour (ARGB; 0 the
// palette's text colour); a null icon for no glyph.
QIcon glyph_icon(const std::string& glyph, double size = 15, std::uint32_t argb = 0);
// The glyph drawn at once at one, one and a half and two times its size; glyph_icon's icons are
// drawn so when first shown.
QIcon draw_glyph_icon(const QString& glyph, double size, const QColor& ink);
// For the window's visible tool buttons and tabs, the drawing of their glyph icons' pixmaps at
// the window's scale, for a helper to run before they are first painted: each taken from it when
// the icon is first asked, or drawn there and then if the helper has not started it.
std::vector<std::function<void()>> glyph_icons_to_draw_ahead(QWidget* window);
// Applies the resource table to the application's palette.
void apply_palette(bool dark);
// Starts following the desktop portal (theme.cpp); called once by run().
void start_theme_watch();

// A top-level window with this property set (the information windows) keeps its keys: the
// shell's message filter and accelerators never see them.
extern const char* const kNoShellKeysProperty;

// Posted to the layer's dispatcher object: a message for a window, or the main-thread wake.
inline constexpr QEvent::Type kShellMessageEvent = QEvent::Type(QEvent::User + 71);
inline constexpr QEvent::Type kWakeEvent = QEvent::Type(QEvent::User + 72);

// A tool window's place in the order its windows were last raised (surface.cpp sets it): a main
// window puts its tool windows back above itself in that order.
inline constexpr const char* kRaiseOrderProperty = "velo_raise_order";

// The shared cursors and the cursor of a shape (cursor.cpp).
Qt::CursorShape qt_cursor_shape(std::int32_t shape);

// Helpers every handler uses: a render and a chrome refresh of the current window.
void redraw_and_refresh();

// The menu-bar mirror of a window (menu_bar.cpp).
void menu_item_clicked(const char* where, std::uint32_t id);
// Makes the items of the window's menus that are still to be made (they are made when a menu
// opens or is read).
void fill_menu_bar(WindowId id);

namespace detail {
// The ids post_message may deliver to (any thread reads them).
void note_window_alive(WindowId id, bool alive);
// A close request of the window while a nested loop over it runs: the loop is told to end and
// the close is held (true) to be made again once the loop has returned.
bool hold_close_for_nested(WindowId id);
}  // namespace detail

}  // namespace velowinui
