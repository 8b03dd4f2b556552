// The palette's chrome (title bar, close and menu buttons, grip, border) with its hit test and
// the painting of the whole window, and the title-bar menu.
#include <algorithm>
#include <cmath>

#include "app/canvas/overlay.h"
#include "app/palettes/kit.h"
#include "app/palettes/palette.h"
#include "app/palettes/registry.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

int round_px(double dips, double scale) { return int(std::lround(dips * scale)); }

// Alpha sits in the top byte. chrome_colors fills the fields by position, so a change of order
// here must be made in both of its lists too.
struct ChromeColors {
  std::uint32_t background, title_bar, title_line, text, compact_cross, stripe_upper, stripe_lower, grip, border;
};

// The stripes, grip and border have an alpha below FF and blend with what is already painted, so
// they must be drawn after their background.
ChromeColors chrome_colors(bool dark) {
  if (dark)
    return ChromeColors{0xFF2B2B2B, 0xFF383838, 0xFF505050, 0xFFE8E8E8, 0xFF9A9A9A,
                        0x2EFFFFFF, 0x59E8E8E8, 0x73E8E8E8, 0x38FFFFFF};
  return ChromeColors{0xFFECECEC, 0xFFDCDCDC, 0xFFC4C4C4, 0xFF1A1A1A, 0xFF767676,
                      0x99FFFFFF, 0x591A1A1A, 0x731A1A1A, 0x33000000};
}

// A rectangle in pixels, not anti-aliased.
void fill_pixels(gfx::Canvas& canvas, double x0, double y0, double x1, double y1, std::uint32_t color) {
  gfx::Paint p = gfx::Paint::fill(color_from_argb(color));
  // With smoothing off, an edge that falls between pixels at a fractional scale stays sharp
  // instead of spreading over two rows.
  p.antialias = false;
  canvas.draw_rect(gfx::Rect{x0, y0, x1, y1}, p);
}

void stroke_line(gfx::Canvas& canvas, double x0, double y0, double x1, double y1, double width, std::uint32_t color) {
  gfx::Path path;
  path.move_to(x0, y0);
  path.line_to(x1, y1);
  canvas.draw_path(path, gfx::Paint::stroked(color_from_argb(color), width));
}

}  // namespace

// -- Hit test and painting

int Palette::hit_test(double x, double y) const {
  // Takes window pixels and returns one of the kHit codes. The grip is tested first, then the
  // title bar, and whatever is left counts as content.
  const double s = dpi_scale();
  const double cw = window_ ? window_->rect().width() : window_width_px();
  const double ch = window_ ? window_->rect().height() : window_height_px();
  if (resize_height || resize_both) {
    const int g = round_px(15, s);
    // The grip is a square of 15 DIPs in the bottom right corner. The right and bottom edges are
    // exclusive, so a drag beyond the window is not on it.
    if (x >= cw - g && x < cw && y >= ch - g && y < ch) return kHitGrip;
  }
  // Without this test a point above the window would pass the next comparison and count as the
  // title bar.
  if (y < 0) return kHitContent;
  if (y < round_px(title_height(), s)) {
    // Only x decides, over the full height of the bar. At scale 1 the close button covers x from 5
    // to 17, or from 4 to 13 when compact.
    const int b = round_px(compact ? 10 : 13, s), m = round_px(compact ? 4 : 5, s);
    if (x >= m && x < m + b) return kHitClose;
    // A compact bar has no menu button, and draw_chrome returns before it draws one.
    if (compact) return kHitTitle;
    if (x >= cw - m - b && x < cw - m) return kHitMenu;
    return kHitTitle;
  }
  return kHitContent;
}

// Positions are worked out in DIPs and multiplied by the scale on drawing, while client_width
// comes in pixels.
void Palette::draw_chrome(gfx::Canvas& canvas, double scale, bool dark, int client_width) {
  const ChromeColors c = chrome_colors(dark);
  const std::uint32_t accent = palette_accent_color(dark);
  const double t = title_height();
  // T is rounded as in hit_test, so the painted bar and the clickable bar end on the same row. s1
  // keeps hairlines at least one pixel thick below scale 1.
  const double T = round_px(t, scale), s1 = std::max(scale, 1.0);
  const double W = client_width / scale;
  fill_pixels(canvas, 0, 0, client_width, T, c.title_bar);
  fill_pixels(canvas, 0, T - s1, client_width, T, c.title_line);
  if (!compact) draw_text(canvas, tr_string(title), W / 2, t / 2 + 3.5, 10, scale, c.text, 1, false, true, false);
  const double b = compact ? 10 : 13, m = compact ? 4 : 5;
  // The centre of the close button: 13 / 2 + 5 = 11.5 DIPs from the left, or 10 / 2 + 4 = 9 when
  // compact.
  const double cx = (b / 2 + m) * scale, cy = (t / 2) * scale;
  const double a = (compact ? 2.5 : 3.5) * scale;
  const double cross_w = std::max((compact ? 1.4 : 1.2) * scale, 1.0);
  // hover_button is the hit code stored by pointer_move. Here 1 lights the cross and, further
  // down, 2 lights the menu icon.
  const std::uint32_t cross = hover_button == 1 ? accent : compact ? c.compact_cross : c.text;
  stroke_line(canvas, cx - a, cy - a, cx + a, cy + a, cross_w, cross);
  stroke_line(canvas, cx + a, cy - a, cx - a, cy + a, cross_w, cross);
  if (compact) {
    // The stripes run from 19 DIPs to 4 before the right edge, so a palette of 23 DIPs or less has
    // no room for them and the rectangles would turn inside out.
    if (W - 4 > 19)
      for (double y : {t / 2 - 2.5, t / 2 + 0.5}) {
        fill_pixels(canvas, 19 * scale, y * scale, (W - 4) * scale, y * scale + s1, c.stripe_upper);
        fill_pixels(canvas, 19 * scale, (y + 1) * scale, (W - 4) * scale, (y + 1) * scale + s1, c.stripe_lower);
      }
    return;
  }
  // The centre of the menu button, from the same margin and size as in hit_test. With W = 200 it
  // is 188.5, the middle of the button's range from 182 to 195.
  const double u = W - 5 - 6.5;
  const std::uint32_t icon = hover_button == 2 ? accent : c.text;
  for (double y : {t / 2 - 3.5, t / 2 - 0.5, t / 2 + 2.5})
    fill_pixels(canvas, (u - 5) * scale, y * scale, (u + 3) * scale, y * scale + s1, icon);
  gfx::Path tri;
  tri.move_to((u + 3.5) * scale, (t / 2 - 1.5) * scale);
  tri.line_to((u + 6.5) * scale, (t / 2 - 1.5) * scale);
  tri.line_to((u + 5) * scale, (t / 2 + 1.5) * scale);
  tri.close();
  canvas.draw_path(tri, gfx::Paint::fill(color_from_argb(icon)));
}

void Palette::paint(gfx::Canvas& canvas, int w, int h) {
  // At least one pixel each way, so an empty canvas still gives the layout positive sizes.
  w = std::max(w, 1);
  h = std::max(h, 1);
  const double scale = dpi_scale();
  const bool dark = palette_dark_mode();
  const ChromeColors c = chrome_colors(dark);
  canvas.clear(color_from_argb(c.background));
  draw_chrome(canvas, scale, dark, w);
  {
    // Undoes the translation at the end of the block. The grip and the border below are placed
    // from the window's corner, not the content's.
    gfx::AutoRestore restore(canvas);
    canvas.translate(content_origin_x(), content_origin_y());
    draw(canvas, scale, dark);
  }
  const double sw = std::max(scale, 1.0);
  if (resize_height || resize_both) {
    const double W = w / scale, H = h / scale;
    // Three parallel diagonals between the right and bottom edges. The longest reaches 11 DIPs
    // from the corner, inside the 15 that hit_test accepts.
    for (double d : {4.0, 7.5, 11.0})
      stroke_line(canvas, (W - 3) * scale, (H - d) * scale, (W - d) * scale, (H - 3) * scale, sw, c.grip);
  }
  gfx::Path border;
  // A stroke is centred on its path, so the rectangle is inset by half the width to keep the whole
  // border inside the window. It comes last, over the content.
  border.add_rect(gfx::Rect{sw / 2, sw / 2, w - sw / 2, h - sw / 2});
  canvas.draw_path(border, gfx::Paint::stroked(color_from_argb(c.border), sw));
  painted = true;
  palettes_content_dump_after_paint(*this);
}

// -- Menu

std::string escape_menu_ampersands(const std::string& text) {
  // A menu takes a single ampersand as the mark of an access key, so "Cut & Paste" becomes "Cut &&
  // Paste". Going byte by byte is fine for UTF-8, where that byte never occurs inside a longer
  // character.
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    out += ch;
    if (ch == '&') out += '&';
  }
  return out;
}

// A null label becomes an empty one, which makes an item without id and children a separator.
std::string menu_label(const char* utf8) { return escape_menu_ampersands(utf8 ? utf8 : ""); }

// The first match decides: children make a submenu, a nonzero id a command, a label alone a grayed
// header, and nothing at all a separator. Submenus use the same base, and only an id comes back
// from the popup, so ids must be unique over the whole tree.
void add_palette_menu_items(velowinui::MenuModel& menu, const std::vector<PaletteMenuItem>& items, int id_base) {
  for (const PaletteMenuItem& item : items) {
    const std::string label = menu_label(item.label);
    if (!item.children.empty()) {
      velowinui::MenuItem sub;
      sub.text = label;
      sub.grayed = !item.enabled;
      sub.submenu = std::make_shared<velowinui::MenuModel>();
      add_palette_menu_items(*sub.submenu, item.children, id_base);
      menu.append(std::move(sub));
    } else if (item.id != 0) {
      velowinui::MenuItem command;
      command.id = std::uint32_t(item.id + id_base);
      command.text = label;
      command.checked = item.checked;
      command.grayed = !item.enabled;
      // A swatch of 0 means no chip, so plain black needs a nonzero top byte. The chip is made
      // opaque: 0x00FF8800 becomes 0xFFFF8800.
      if (item.swatch != 0) {
        command.has_chip = true;
        command.chip = 0xFF000000u | (item.swatch & 0xFFFFFFu);
      }
      menu.append(std::move(command));
    } else if (!label.empty()) {
      velowinui::MenuItem header;
      header.text = label;
      header.grayed = true;
      menu.append(std::move(header));
    } else {
      menu.append_separator();
    }
  }
}

// The palette's own items come first, then close and reset. open_menu tests for those two ids
// first, so an item from menu_items that used one of them would never reach on_menu_command.
velowinui::MenuModel Palette::menu_model() {
  velowinui::MenuModel menu;
  const std::vector<PaletteMenuItem> items = menu_items();
  add_palette_menu_items(menu, items, kPaletteMenuBase);
  if (!items.empty()) menu.append_separator();
  const std::string name = tr_string(title);
  velowinui::MenuItem close;
  close.id = std::uint32_t(kPaletteMenuClose + kPaletteMenuBase);
  close.text = escape_menu_ampersands(tr_string("Close ") + name);
  menu.append(std::move(close));
  menu.append_separator();
  velowinui::MenuItem reset;
  reset.id = std::uint32_t(kPaletteMenuReset + kPaletteMenuBase);
  reset.text = escape_menu_ampersands(tr_string("Reset ") + name + tr_string(" Palette\xE2\x80\xA6"));
  menu.append(std::move(reset));
  return menu;
}

void Palette::open_menu() {
  if (!window_) return;
  const velowinui::MenuModel menu = menu_model();
  if (menu.size() == 0) return;
  const velowinui::PixelRect r = window_rect();
  const double s = dpi_scale();
  hide_tooltip();
  // The menu hangs below the title bar with its right edge 5 DIPs in, in line with the right side
  // of the menu button.
  const std::uint32_t chosen = palette_desktop().popup_menu(menu, r.right - round_px(5, s), r.top + round_px(title_height(), s),
                                                            velowinui::kPopupRightAlign);
  // Below the base there is no item of this menu, so it counts as no choice. Subtracting the base
  // would give a negative id.
  if (chosen < std::uint32_t(kPaletteMenuBase)) return;
  const int id = int(chosen) - kPaletteMenuBase;
  if (id == kPaletteMenuClose) {
    set_visible(false);
  } else if (id == kPaletteMenuReset) {
    if (palette_reset_request_hook()) {
      // Found again by its key when the answer comes, which may be later.
      const std::string k = key;
      // Captures a copy of the key rather than this, so a late answer cannot touch a palette that
      // has since been destroyed. If no palette has the key, nothing happens.
      palette_reset_request_hook()(tr_string(title), [k] {
        for (Palette* p : palette_registry())
          if (p->key == k) {
            p->reset_placement();
            return;
          }
      });
    } else {
      reset_placement();
    }
  } else {
    // The remaining ids belong to the palette itself. It is repainted because a command may change
    // what it shows.
    on_menu_command(id);
    invalidate();
  }
}

}  // namespace veloui
