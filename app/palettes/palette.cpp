// The palette base: construction, the window, its size and place on screen, visibility, the
// placement store and the process-wide hooks.
#include "app/palettes/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/frame/frame.h"
#include "app/palettes/palettes_ini.h"
#include "foundation/log.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Function-local statics here and below are built on first use, so a setter can run during
// start-up whatever the order in which source files initialise. The reference serves both the
// setter, which assigns through it, and the callers, which test it before calling.
std::function<velowinui::PixelRect()>& band_provider() {
  static std::function<velowinui::PixelRect()> provider;
  return provider;
}

// Rounds once, after scaling, so callers add their DIP parts first and pass the sum. A title of 23
// with an inset of 8 at scale 1.25 is 38.75, hence 39 pixels.
int px(double dips, double scale) { return int(std::lround(dips * scale)); }

bool inside(const velowinui::PixelRect& r, const velowinui::PixelRect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

}  // namespace

// -- Process-wide state

std::vector<Palette*>& palette_registry() {
  // Holds plain pointers and owns nothing. The Palette constructor calls this, so the vector is
  // complete before a static palette is, and static destruction runs in reverse: the vector still
  // exists when that palette's destructor removes its entry.
  static std::vector<Palette*> registry;
  return registry;
}

Palette* palette_of_native(std::uint64_t native) {
  if (native == 0) return nullptr;
  for (Palette* p : palette_registry())
    if (p->window() && p->window()->native() == native) return p;
  return nullptr;
}

bool is_palette_window(std::uint64_t native) { return palette_of_native(native) != nullptr; }

double palette_window_dpi(const PaletteWindow* window) {
  if (const char* v = std::getenv("VELO_UI_DPI"); v && *v) {
    // At most 15 characters are read. A value out of range is ignored, not clamped: 700 falls
    // through to the window's own ratio, while 144 is taken and gives a scale of 1.5.
    const int dpi = ini_parse_int(std::string(v, strnlen(v, 15)));
    if (dpi >= 48 && dpi <= 600) return dpi;
  }
  return window ? 96.0 * window->device_scale() : 96.0;
}

std::function<void()>& palettes_changed_hook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void(const std::string&)>& palette_reset_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::function<void(const std::string&, std::function<void()>)>& palette_reset_request_hook() {
  static std::function<void(const std::string&, std::function<void()>)> hook;
  return hook;
}

void set_palettes_changed_hook(std::function<void()> hook) { palettes_changed_hook() = std::move(hook); }
void set_palette_reset_hook(std::function<void(const std::string&)> hook) { palette_reset_hook() = std::move(hook); }
void set_palette_reset_request_hook(std::function<void(const std::string&, std::function<void()>)> hook) {
  palette_reset_request_hook() = std::move(hook);
}
std::function<velowinui::PixelRect()>& clear_of_provider() {
  static std::function<velowinui::PixelRect()> provider;
  return provider;
}

void set_palette_clear_of_provider(std::function<velowinui::PixelRect()> provider) {
  clear_of_provider() = std::move(provider);
}

void set_palette_owner_band_provider(std::function<velowinui::PixelRect()> provider) {
  band_provider() = std::move(provider);
}
std::function<void()>& palette_focus_hook() {
  static std::function<void()> hook;
  return hook;
}
void set_palette_focus_hook(std::function<void()> hook) { palette_focus_hook() = std::move(hook); }

velowinui::PixelRect union_nonempty_rects(const velowinui::PixelRect& a, const velowinui::PixelRect& b) {
  // Empty rectangles are left out because their coordinates would still stretch the union: one at
  // 0,0 would pull the result to the screen's corner. With both empty the answer is a.
  if (b.empty()) return a;
  if (a.empty()) return b;
  return velowinui::PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                              std::max(a.bottom, b.bottom)};
}

PaletteWorkArea palette_owner_work_area(WindowId owner, const velowinui::PixelRect& rect) {
  PaletteDesktop& d = palette_desktop();
  PaletteWorkArea out;
  // A provider, once set, has the last word: an empty band from it means no band, and the desktop
  // is not asked instead.
  if (band_provider())
    out.band = band_provider()();
  else if (owner != velowinui::kNoWindow && d.window_exists(owner))
    out.band = d.window_band(owner);
  if (!d.work_area_at(rect, &out.work)) out.work = d.window_work_area(owner);
  return out;
}

bool enable_dwm_frame(std::uint64_t) { return false; }

void report_palette_failure(const char* where) {
  try {
    if (velowinui::report_handler_exception(where)) return;
    try {
      // Rethrows the exception in flight to learn its type, which is why this may run only inside
      // a catch block: with none active, throw ends the program. The outer try swallows whatever
      // building or writing the log line throws, so reporting a failure never raises a second one.
      throw;
    } catch (const std::exception& e) {
      velo::log_line(std::string("Palette: handler failed: ") + (where ? where : "?") + ": " + e.what());
    } catch (...) {
      velo::log_line(std::string("Palette: handler failed: ") + (where ? where : "?"));
    }
  } catch (...) {
  }
}

// -- Construction

Palette::Palette(std::string key_, std::string title_, double width_, double height_)
    : key(std::move(key_)), title(std::move(title_)), width(width_), height(height_), asked_width(width_),
      asked_height(height_) {
  std::vector<Palette*>& r = palette_registry();
  if (std::find(r.begin(), r.end(), this) == r.end()) r.push_back(this);
}

Palette::~Palette() {
  // The derived palette is already gone at this point. Letting go of the window first cuts its
  // hooks off, so no late event calls an operation on the half-destroyed object.
  destroy_window();
  // Palettes go at process end, when nothing walks the registry any more; one that goes earlier
  // leaves no dangling entry behind.
  std::vector<Palette*>& r = palette_registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

// -- Default operations

ScreenPoint Palette::default_position(WindowId owner_, int window_width) {
  // The result is not fitted to the screen here. Callers that need that run keep_on_screen after
  // moving the window.
  const velowinui::PixelRect r = palette_desktop().window_rect(owner_);
  return ScreenPoint{r.right - window_width - 16, r.top + 64};
}
void Palette::on_mouse_down(double, double, int) {}
void Palette::on_mouse_drag(double, double) {}
void Palette::on_mouse_up(double, double) {}
// A press cut short ends through the same code as a normal release, but with the content's
// top-left corner as its position, not the pointer's.
void Palette::on_capture_lost() { on_mouse_up(0, 0); }
void Palette::on_mouse_move(double, double) {}
void Palette::on_mouse_leave() {}
void Palette::on_right_click(double, double) {}
void Palette::on_wheel(double, double, double) {}
bool Palette::on_key_down(int, bool, bool) { return false; }
bool Palette::on_char(int) { return false; }
void Palette::on_drop_files(const std::vector<std::string>&) {}
void Palette::set_drop_highlight(bool) {}
bool Palette::accepts_drop(const std::vector<std::string>& paths) { return !paths.empty(); }
void Palette::on_hide() {}
void Palette::on_show() {}
void Palette::on_before_show() {}
void Palette::on_resized() {
  layout();
  invalidate();
}
void Palette::layout() {}
void Palette::on_timer(int) {}
std::string Palette::tooltip_at(double, double) { return {}; }
std::vector<PaletteMenuItem> Palette::menu_items() { return {}; }
void Palette::on_menu_command(int) {}
std::string Palette::dump_content() { return "{}"; }

// -- Geometry

double Palette::dpi_scale() const { return dpi > 0 ? dpi / 96.0 : 1.0; }
int Palette::window_width_px() const { return px(width + 2 * inset, dpi_scale()); }
int Palette::window_height_px() const { return px(title_height() + height + 2 * inset, dpi_scale()); }
int Palette::content_origin_x() const { return px(inset, dpi_scale()); }
int Palette::content_origin_y() const { return px(title_height() + inset, dpi_scale()); }
// Subtracts the origin already rounded to pixels, the same one the content is drawn from, and only
// then goes back to DIPs, so that hits and drawing agree at fractional scales.
double Palette::content_x(double client_px) const { return (client_px - content_origin_x()) / dpi_scale(); }
double Palette::content_y(double client_px) const { return (client_px - content_origin_y()) / dpi_scale(); }

// Caps the whole window at 1400 DIPs: with an inset of 8 and the full title bar the content gets
// 1400 - 39 = 1361. A larger min_height wins, so the result never falls below the minimum.
double Palette::max_restored_height() const { return std::max(1400 - (2 * inset + title_height()), min_height); }

velowinui::PixelRect Palette::window_rect() const { return window_ ? window_->rect() : velowinui::PixelRect{}; }

// Only left and top are the content's. Right and bottom are the window's own edges, so they take
// in the inset on those sides.
velowinui::PixelRect Palette::content_origin_on_screen() const {
  const velowinui::PixelRect r = window_rect();
  return velowinui::PixelRect{r.left + content_origin_x(), r.top + content_origin_y(), r.right, r.bottom};
}

std::string Palette::content_rect_json(double x, double y, double w, double h) const {
  // One test of the sum covers all four values, since a NaN or an infinity in any of them leaves
  // the sum non-finite.
  if (!window_ || !std::isfinite(x + y + w + h)) return "null";
  // Out of the content area (scrolled away): no rectangle.
  if (x + w <= 0 || y + h <= 0 || x >= width || y >= height) return "null";
  // A partly visible rectangle is given whole, not clipped. Position and size are rounded
  // separately, so the right edge can differ by a pixel from its own rounding: x 1 and w 1 at
  // scale 1.5 with inset 8 give 14 + 2 = 16, where the edge itself rounds to 15.
  const velowinui::PixelRect r = window_rect();
  const double s = dpi_scale();
  return "[" + std::to_string(r.left + px(inset + x, s)) + "," + std::to_string(r.top + px(title_height() + inset + y, s)) +
         "," + std::to_string(px(w, s)) + "," + std::to_string(px(h, s)) + "]";
}

void Palette::move_window(int x, int y) {
  if (window_) window_->move(x, y);
}

// -- The window

void Palette::create_window(WindowId owner_) {
  if (window_ || owner_ == velowinui::kNoWindow) return;
  owner = owner_;
  PaletteDesktop& d = palette_desktop();
  const velowinui::PixelRect o = d.window_rect(owner);
  int x = o.left, y = o.top + 64;
  bool show = initially_visible;
  bool has_visible = false;
  // Absent entries leave the variables as they are, so the defaults above stand. A stored
  // visibility is taken even when the position is missing and this returns false.
  const bool saved = read_placement(key, &x, &y, &show, &has_visible);
  // Far beyond any screen, and no overflow in the rectangle's arithmetic.
  x = std::clamp(x, -(1 << 24), 1 << 24);
  y = std::clamp(y, -(1 << 24), 1 << 24);
  if (resize_height || resize_both) {
    const std::string& path = palettes_ini_path();
    const int w = ini_read_int(path, key, "w", kIniNoValue), h = ini_read_int(path, key, "h", kIniNoValue);
    if (w != kIniNoValue || h != kIniNoValue) {
      user_sized = true;
      const double hh = h != kIniNoValue ? double(h) : height;
      // max_restored_height is at least min_height, so the order of the two limits cannot break
      // either. A stored 2000 becomes 1361 with the usual inset and title bar.
      if (hh > 0) height = std::min(max_restored_height(), std::max(hh, min_height));
      if (resize_both && w != kIniNoValue && w > 0) width = std::max(min_width, double(w));
    }
  }
  // Must exist before make_hooks runs below, because the hooks share it to find out whether the
  // palette still listens.
  alive_ = std::make_shared<Palette*>(this);
  PaletteWindowSpec spec;
  spec.owner = owner;
  spec.name = "palette:" + key;
  spec.title = tr_string(title);
  // The 64 by 64 size is provisional: the real one depends on the DPI, which is read from the
  // window once it exists.
  spec.rect = velowinui::PixelRect{x, y, x + 64, y + 64};
  spec.no_activate = no_activate;
  spec.accept_files = accept_files;
  window_ = d.create_window(spec, make_hooks());
  // On failure the hooks see a null palette and window_ stays empty, so create_window can be
  // called again.
  if (!window_) {
    *alive_ = nullptr;
    return;
  }
  window_->move(x, y);
  dwm_frame = enable_dwm_frame(window_->native());
  // Has to come before apply_window_size, which turns DIPs into pixels with it.
  dpi = palette_window_dpi(window_.get());
  apply_window_size();
  velowinui::PixelRect ignored;
  // A stored place also counts as lost when no screen holds it any more. This waits for the final
  // size, since the default place depends on the window's width. The pending flag makes the first
  // show with a visible owner place it again.
  if (!saved || !d.work_area_at(window_rect(), &ignored)) {
    const ScreenPoint p = default_position(owner, window_width_px());
    move_window(p.x, p.y);
    placement_pending = true;
  }
  // If this moves the window it also stores it as hidden, because visible is still false. The
  // stored visibility was read into show beforehand, and set_visible(true) writes it back.
  keep_on_screen(0);
  if (show) set_visible(true);
}

void Palette::destroy_window() {
  // Comes first so that events raised during the teardown no longer reach the palette. Neither
  // on_hide nor a placement write happens here: the visibility last stored stands for the next
  // create_window.
  if (alive_) *alive_ = nullptr;
  if (!window_) return;
  if (touch) {
    touch->stop_momentum();
    touch->cancel();
    touch.reset();
  }
  // Stops its timer through window_, so it must run before the window is released at the end.
  stop_auto_repeat();
  drop_highlighted = false;
  drop_paths.clear();
  tooltip_text.clear();
  tooltip_created = false;
  pressed = resizing = moving = system_move = false;
  window_.reset();
}

void Palette::invalidate() {
  if (window_) window_->invalidate();
}

void Palette::set_timer(int id, int ms) {
  // A negative delay becomes 0 before the conversion, as -1 would turn into an unsigned wait of
  // weeks.
  if (window_) window_->set_timer(std::uint64_t(id), unsigned(std::max(ms, 0)), true);
}

void Palette::kill_timer(int id) {
  if (window_) window_->kill_timer(std::uint64_t(id));
}

void Palette::start_auto_repeat(std::function<void()> action) {
  stop_auto_repeat();
  if (!action) return;
  auto_repeat = std::move(action);
  auto_repeat();
  // The action may have stopped the repeat (or hidden the palette) itself.
  if (auto_repeat) set_timer(kAutoRepeatTimer, 500);
}

void Palette::stop_auto_repeat() {
  if (!auto_repeat) return;
  auto_repeat = nullptr;
  kill_timer(kAutoRepeatTimer);
}

void Palette::set_content_size(double w, double h) {
  // Recorded even when the user's size wins below, so that reset_placement can return to it. If
  // the user chose a height of 500 and the palette asks for 300, height stays 500 and asked_height
  // is 300. No layout() runs here; a caller that needs one does it itself.
  asked_width = w;
  asked_height = h;
  if (user_sized && (resize_height || resize_both)) {
    h = height;
    if (resize_both) w = width;
  }
  if (w == width && h == height) return;
  width = w;
  height = h;
  apply_window_size();
  invalidate();
}

void Palette::apply_window_size() {
  if (!window_) return;
  window_->resize(window_width_px(), window_height_px());
  // A hidden window is not moved or stored for a change of size; set_visible fits it to the screen
  // when it is shown.
  if (visible) keep_on_screen(0);
}

void Palette::apply_default_position() {
  // While the owner is hidden the flag stays set, and the next show tries again.
  if (!placement_pending || !window_ || !palette_desktop().window_visible(owner)) return;
  placement_pending = false;
  const ScreenPoint p = default_position(owner, window_width_px());
  move_window(p.x, p.y);
}

bool Palette::keep_on_screen(double overhang) {
  if (!window_) return false;
  const velowinui::PixelRect r = window_rect();
  const int w = r.width(), h = r.height();
  const double s = dpi_scale();
  const int o = px(overhang, s);
  // The margin and the overhang exclude each other. For a 300 pixel wide window on a work area
  // from 0 to 1920 at scale 1, overhang 0 allows x from 8 to 1612, and overhang 16 allows -16 to
  // 1636.
  const int m = overhang > 0 ? 0 : px(8, s);
  const PaletteWorkArea area = palette_owner_work_area(owner, r);
  if (area.work.empty()) return false;
  const velowinui::PixelRect work{area.work.left + m, area.work.top + m, area.work.right - m, area.work.bottom - m};
  int x = r.left;
  const int x_lo = work.left - o, x_hi = work.right - w + o;
  // A window wider than the area has its upper limit below its lower one, which std::clamp does
  // not permit, so it is pinned to the left edge.
  x = x_hi < x_lo ? x_lo : std::clamp(x, x_lo, x_hi);
  int top = work.top;
  const velowinui::PixelRect& band = area.band;
  // The band counts only when the window, at its corrected x, overlaps it sideways; a palette
  // beside the owner may stand higher. No overhang applies at the top, so the title bar is not
  // pushed off the screen.
  if (!band.empty() && x < band.right && x + w > band.left) top = std::max(top, band.bottom);
  const int y_hi = work.bottom - h + o;
  const int y = y_hi < top ? top : std::clamp(r.top, top, y_hi);
  // Returning early when nothing changes also spares the write to palettes.ini.
  if (x == r.left && y == r.top) return false;
  move_window(x, y);
  write_placement(key, x, y, visible);
  return true;
}

bool Palette::keep_clear_of_bars() {
  if (!window_ || !clear_of_provider()) return false;
  const velowinui::PixelRect bar = clear_of_provider()();
  const velowinui::PixelRect r = window_rect();
  if (bar.empty() || !(r.left < bar.right && bar.left < r.right && r.top < bar.bottom && bar.top < r.bottom))
    return false;
  const PaletteWorkArea area = palette_owner_work_area(owner, r);
  if (area.work.empty()) return false;
  const int m = px(8, dpi_scale());
  // Below the bar comes first, keeping x. With a bar at x 1500, y 100 to 140 and a work area 1080
  // high at scale 1, a palette 400 high goes to y 148. One 1000 high would end at 1148, past 1072,
  // so it keeps its y and, if 300 wide, moves to x 1192. If the left has no room either, it stays
  // where it is.
  int x = r.left, y = bar.bottom + m;
  if (y + r.height() > area.work.bottom - m) {
    y = r.top;
    x = bar.left - r.width() - m;
    if (x < area.work.left + m) return false;
  }
  move_window(x, y);
  write_placement(key, x, y, visible);
  return true;
}

void Palette::set_visible(bool show) {
  if (!window_) return;
  // Set before anything else because keep_on_screen and the placement writes below store this
  // flag.
  visible = show;
  if (show) {
    // Runs before placing, so a content size the palette asks for here is counted when the window
    // is fitted to the screen.
    on_before_show();
    apply_default_position();
    keep_on_screen(0);
    const velowinui::PixelRect work = palette_desktop().window_work_area(owner);
    // keep_on_screen fits the window to the screen it stands on; this asks for more, that it lie
    // wholly in the owner's work area. A palette left on another screen therefore returns to its
    // default place beside the owner.
    if (!work.empty() && !inside(window_rect(), work)) {
      const ScreenPoint p = default_position(owner, window_width_px());
      move_window(p.x, p.y);
      keep_on_screen(0);
      const velowinui::PixelRect r = window_rect();
      write_placement(key, r.left, r.top, true);
    }
    // Done while the window is still hidden, so it appears at its final place and does not jump.
    keep_clear_of_bars();
    window_->show(true);
    window_->raise();
    on_show();
    invalidate();
  } else {
    hide_tooltip();
    window_->show(false);
    on_hide();
    if (user_sized) write_size(key, width, height);
  }
  save_position();
  // Called last, when the flag, the window and the store already agree.
  if (palettes_changed_hook()) palettes_changed_hook()();
}

void Palette::toggle_visible() {
  if (!window_) return;
  // Goes by what the window reports, not by the visible field.
  set_visible(!window_->shown());
}

// -- Placement store

bool Palette::read_placement(const std::string& key_, int* x, int* y, bool* shown, bool* has_visible) {
  const std::string& path = palettes_ini_path();
  // A separate no-value marker is needed because negative coordinates are valid, as on a screen to
  // the left of the main one. For the visibility, -1 is enough.
  const int sx = ini_read_int(path, key_, "x", kIniNoValue);
  const int sy = ini_read_int(path, key_, "y", kIniNoValue);
  const int v = ini_read_int(path, key_, "visible", -1);
  if (has_visible) *has_visible = v >= 0;
  if (v >= 0 && shown) *shown = v != 0;
  if (sx == kIniNoValue || sy == kIniNoValue) return false;
  if (x) *x = sx;
  if (y) *y = sy;
  return true;
}

void Palette::write_placement(const std::string& key_, int x, int y, bool shown) {
  const std::string& path = palettes_ini_path();
  ini_write_int(path, key_, "x", x);
  ini_write_int(path, key_, "y", y);
  ini_write_string(path, key_, "visible", shown ? "1" : "0");
}

void Palette::write_size(const std::string& key_, double w, double h) {
  auto round_dip = [](double v) {
    // A non-finite size is stored as 0, which create_window skips when it reads the size back.
    // Other values round to whole DIPs, 412.5 to 413, and stay within int.
    if (!std::isfinite(v)) return 0;
    return int(std::clamp<long long>(std::llround(v), -(1LL << 30), 1LL << 30));
  };
  const std::string& path = palettes_ini_path();
  ini_write_int(path, key_, "w", round_dip(w));
  ini_write_int(path, key_, "h", round_dip(h));
}

void Palette::save_position() {
  if (!window_) return;
  // This write covers the one the timer was waiting to make. Positions are stored in screen
  // pixels, sizes in DIPs.
  kill_timer(kSavePlacementTimer);
  save_pending = false;
  const velowinui::PixelRect r = window_rect();
  write_placement(key, r.left, r.top, visible);
}

void Palette::reset_placement() {
  if (!window_) return;
  // Hiding saves the position and, for a user-sized palette, the size, so the section has to be
  // deleted after it or the old values would come straight back.
  set_visible(false);
  ini_delete_section(palettes_ini_path(), key);
  user_sized = false;
  // The size the palette itself asks for comes back with its place.
  if (width != asked_width || height != asked_height) {
    width = asked_width;
    height = asked_height;
    apply_window_size();
    on_resized();
  }
  // If the owner is hidden the flag survives this call, and set_visible below or a later show
  // places the window. The reset hook runs with the palette hidden and its section gone; showing
  // it then stores a fresh placement.
  placement_pending = true;
  apply_default_position();
  if (palette_reset_hook()) palette_reset_hook()(key);
  set_visible(true);
}

}  // namespace veloui
