// The theming and DPI kit's portable rules: the dark override, scaling, placement on an area,
// caption escaping and the warning box. The toolkit-bound parts live in host/theming_qt.cpp.
#include "app/dialogs/theming.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/frame/frame.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

// -1 follows the system, 0 is light and 1 is dark; the setter stores no other value.
int g_dark_override = -1;

}  // namespace

void set_dark_mode_override(int v) { g_dark_override = v < 0 ? -1 : v == 0 ? 0 : 1; }
int dark_mode_override() { return g_dark_override; }

bool dark_mode_enabled() {
  if (g_dark_override == 0 || g_dark_override == 1) return g_dark_override != 0;
  // Asked anew on each call, so a change of the system theme shows without any reset here.
  return velowinui::system_dark_theme();
}

void init_dark_mode() { (void)dark_mode_enabled(); }

int DpiInfo::px(double v) const { return int(std::lround(v * scale)); }

// Zero and negative values count as 96. 120 gives a scale of 1.25, at which px(10) is 12.5 rounded
// to 13.
DpiInfo dpi_info(int dpi) {
  DpiInfo d;
  d.dpi = dpi > 0 ? dpi : 96;
  d.scale = d.dpi / 96.0;
  return d;
}

int ui_dpi_override() {
  const char* raw = std::getenv("VELO_UI_DPI");
  if (!raw || !*raw || std::strlen(raw) > 15) return 0;
  char* end = nullptr;
  const long v = std::strtol(raw, &end, 10);
  // No digits were read, so the value is not a number.
  if (end == raw) return 0;
  return v >= 48 && v <= 600 ? int(v) : 0;
}

void dialog_position_in(const velowinui::PixelRect& area, int w, int h, int* x, int* y) {
  const int left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  // On an area of 1920 by 1080 a 400 by 300 window goes to x = 1520 / 2 = 760 and y = 780 / 3 =
  // 260. For a width of 2000 the inner minimum is -80, and the outer max() brings it back to the
  // left edge.
  if (x) *x = std::max(left, std::min(right - w, left + (right - left - w) / 2));
  if (y) *y = std::max(top, std::min(bottom - h, top + (bottom - top - h) / 3));
}

void dialog_position(WindowId owner, int w, int h, int* x, int* y) {
  dialog_position_in(owner_work_area(owner), w, h, x, y);
}

// "Save & Quit" becomes "Save && Quit". Text that is already doubled is doubled again, so apply
// this once.
std::u16string escape_ampersands(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    out += c;
    if (c == u'&') out += u'&';
  }
  return out;
}

std::string escape_ampersands(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

int message_box_warning(WindowId owner, const std::string& title, const std::string& text) {
  return velowinui::message_box(owner, title.empty() ? std::string("Velomark") : title, text,
                                velowinui::MB_OK | velowinui::MB_ICONWARNING);
}

int message_box_warning(WindowId owner, const char16_t* title, const char16_t* text) {
  // Null and empty both become an empty string, which the UTF-8 overload turns into the default
  // title.
  const std::string t = title && *title ? velo::utf16_to_utf8(title) : std::string();
  const std::string m = text && *text ? velo::utf16_to_utf8(text) : std::string();
  return message_box_warning(owner, t, m);
}

}  // namespace velowin
