// The theming and DPI kit on the toolkit: screens, fonts, text measuring, modality and the X11
// title-bar variant.
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dialogs/info_hooks.h"
#include "app/dialogs/theming.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"

namespace velowin {

namespace {

// Window ids and native handles are resolved to widgets here, and a widget's screen gives the DPI
// in which fonts, text sizes and work areas are expressed. Device-independent toolkit units times
// the screen's ratio are the pixels the callers work in. Modality rests on a list of native ids:
// disable_thread_windows adds the windows it disabled and enable_windows hands the same ones back,
// with ModalScope holding the list between the two. Theming marks a window with a property, by
// which refresh_theme_policy later finds the title bars to redo.
bool have_widgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Gives null for 0 and for an id that no longer belongs to a widget of this process, so an id may
// be kept longer than its window lives.
QWidget* widget_of_native(std::uint64_t native) {
  if (!have_widgets() || native == 0) return nullptr;
  return QWidget::find(WId(native));
}

// Owner 0 stands for the current window.
QWidget* owner_widget(WindowId owner) {
  if (!have_widgets()) return nullptr;
  return velowinui::window_widget(owner != 0 ? owner : velowinui::current_window_id());
}

// A missing widget falls back to the primary screen; the result is null when there is no screen or
// no GUI application.
QScreen* screen_of(QWidget* w) {
  if (!QGuiApplication::instance()) return nullptr;
  QScreen* s = w ? w->screen() : nullptr;
  return s ? s : QGuiApplication::primaryScreen();
}

DpiInfo dpi_for_screen(QScreen* screen) {
  // A ratio of 1.5 gives 144 DPI. No screen gives 0, which is passed on to dpi_info unless a
  // non-zero override replaces it.
  int dpi = screen ? int(std::lround(screen->devicePixelRatio() * 96.0)) : 0;
  if (const int forced = ui_dpi_override()) dpi = forced;
  return dpi_info(dpi);
}

QString qtext(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

QFont qfont_of(const DialogFont& font) {
  QFont f(QString::fromStdString(font.family));
  // Qt rejects a pixel size of 0 or less, so a tiny font is held at 1.
  f.setPixelSize(std::max(1, int(std::lround(font.pixel_size))));
  QFont::Weight weight = QFont::Normal;
  if (font.weight >= 700)
    weight = QFont::Bold;
  else if (font.weight >= 600)
    weight = QFont::DemiBold;
  f.setWeight(weight);
  if (font.fixed_pitch) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  }
  return f;
}

// The family fontconfig gives for a name, when it is that family (fontconfig always answers
// with something).
std::string fontconfig_family(const char* name, bool accept_any) {
  std::string out;
  // Returns an empty name while the font configuration is not ready, so callers need a fallback.
  if (!pdft::PlatformFontMgr::configuration_ready()) return out;
  // Held until the function returns, so that all the fontconfig calls below run under the shared
  // lock.
  const std::lock_guard<std::mutex> lock(pdft::PlatformFontMgr::configuration_lock());
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  if (!pattern) return out;
  // Both substitutions have to be applied to the pattern before FcFontMatch, which relies on them.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family) {
      // The family string belongs to the match, so it is copied before the match is destroyed.
      const std::string found = reinterpret_cast<const char*>(family);
      if (accept_any || strcasecmp(found.c_str(), name) == 0) out = found;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return out;
}

// Waits for the server's answer. The 0 asks it to create an atom that does not exist yet, so NONE
// here means that the request failed.
xcb_atom_t intern_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply) atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

DpiInfo window_dpi(WindowId window) { return dpi_for_screen(screen_of(owner_widget(window))); }

// 0 means the current window, while a handle that is not found falls back to the primary screen.
DpiInfo native_window_dpi(std::uint64_t native) {
  QWidget* w = native ? widget_of_native(native) : owner_widget(0);
  return dpi_for_screen(screen_of(w));
}

DialogFont dialog_font(const DpiInfo& dpi, int weight, const char* face) {
  DialogFont out;
  out.weight = weight;
  double pixels = 12.0;
  if (QGuiApplication::instance()) {
    const QFont app = QGuiApplication::font();
    out.family = app.family().toStdString();
    // QFont holds its size in either pixels or points and reports -1 for the other. Points are
    // converted at 96 per inch: 10 points are about 13.3 pixels, which at a scale of 1.5 become
    // 20.
    if (app.pixelSize() > 0)
      pixels = app.pixelSize();
    else if (app.pointSizeF() > 0)
      pixels = app.pointSizeF() * 96.0 / 72.0;
  }
  if (out.family.empty()) out.family = fontconfig_family("sans-serif", true);
  // The toolkit's size is in device-independent pixels; the caller asks at its own DPI.
  out.pixel_size = pixels * dpi.scale;
  // A requested face is used only if it is installed under that name; otherwise the system's
  // monospace family is taken. If neither is found the application's family stays, but fixed_pitch
  // still makes qfont_of ask for a monospace style.
  if (face && *face) {
    out.fixed_pitch = true;
    std::string family = fontconfig_family(face, false);
    if (family.empty()) family = fontconfig_family("monospace", true);
    if (!family.empty()) out.family = family;
  }
  return out;
}

// The height of the text wrapped at the given width, in the font's own pixels. Empty text gives 0,
// by which confirm_over leaves out the informative text and the gap above it.
int measure_text_height(const DialogFont& font, const std::u16string& text, int width) {
  if (text.empty() || !QGuiApplication::instance()) return 0;
  const QFontMetrics metrics(qfont_of(font));
  return metrics.boundingRect(QRect(0, 0, std::max(1, width), 0), Qt::TextWordWrap, qtext(text)).height();
}

int measure_text_width(const DialogFont& font, const std::u16string& text) {
  if (text.empty() || !QGuiApplication::instance()) return 0;
  return QFontMetrics(qfont_of(font)).horizontalAdvance(qtext(text));
}

velowinui::PixelRect owner_work_area(WindowId owner) {
  velowinui::PixelRect area{0, 0, 1920, 1080};
  QScreen* s = screen_of(owner_widget(owner));
  if (!s) return area;
  const QRect g = s->availableGeometry();
  const double r = s->devicePixelRatio();
  area.left = int(std::lround(g.left() * r));
  area.top = int(std::lround(g.top() * r));
  // Left plus width gives an exclusive edge, as QRect::right() would be one less. A left of 0 and
  // a width of 1280 at ratio 1.5 give 1920.
  area.right = int(std::lround((g.left() + g.width()) * r));
  area.bottom = int(std::lround((g.top() + g.height()) * r));
  return area;
}

void apply_dark_title_bar(std::uint64_t native) {
  QWidget* w = widget_of_native(native);
  if (!w) return;
  const char* variant = dark_mode_enabled() ? "dark" : "light";
  w->setProperty("velo_theme_variant", QString::fromLatin1(variant));
  // Without an X11 connection, as on Wayland, only the property above records the variant.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  const xcb_atom_t property = intern_atom(c, "_GTK_THEME_VARIANT");
  const xcb_atom_t utf8 = intern_atom(c, "UTF8_STRING");
  if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(native), property, utf8, 8,
                      std::uint32_t(std::strlen(variant)), variant);
  // xcb buffers requests, so without the flush the change could wait for some later one.
  xcb_flush(c);
}

void apply_dark_theme(std::uint64_t native) {
  QWidget* w = widget_of_native(native);
  if (!w) return;
  // The mark by which refresh_theme_policy knows to redo this title bar when the theme changes.
  w->setProperty("velo_dark_themed", true);
  w->setPalette(QApplication::palette());
  apply_dark_title_bar(native);
}

void refresh_theme_policy() {
  if (!have_widgets()) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    w->setPalette(QApplication::palette());
    // internalWinId reports an existing native window without creating one, which winId would do.
    if (w->property("velo_dark_themed").toBool() && w->internalWinId())
      apply_dark_title_bar(std::uint64_t(w->internalWinId()));
  }
}

void disable_thread_windows(std::uint64_t except, std::vector<std::uint64_t>* disabled) {
  if (!disabled || !have_widgets()) return;
  QWidget* dialog = widget_of_native(except);
  // The windows are gathered before any is disabled. Disabling passes down to owned windows, which
  // would then fail the isEnabled test and be missing from the list. Those already disabled are
  // left out, so that restoring does not enable them.
  std::vector<std::uint64_t> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == dialog || !w->isVisible() || !w->isEnabled() || !w->internalWinId()) continue;
    bool owned = false;
    // Windows owned by the dialog, at any depth, stay enabled so that they can be used above it.
    for (QWidget* p = w->parentWidget(); p && dialog; p = p->parentWidget())
      if (p == dialog) owned = true;
    if (owned) continue;
    found.push_back(std::uint64_t(w->internalWinId()));
  }
  for (std::uint64_t id : found)
    if (QWidget* w = widget_of_native(id)) w->setEnabled(false);
  // Disabling a window disables the windows it owns: the modal one is enabled again explicitly.
  if (dialog) dialog->setEnabled(true);
  disabled->insert(disabled->end(), found.begin(), found.end());
}

// Goes through the list backwards, skips windows that have closed meanwhile and empties it, so a
// second call does nothing.
void enable_windows(std::vector<std::uint64_t>* disabled) {
  if (!disabled) return;
  for (auto it = disabled->rbegin(); it != disabled->rend(); ++it)
    if (QWidget* w = widget_of_native(*it)) w->setEnabled(true);
  disabled->clear();
}

void ModalScope::disable_thread_windows(std::uint64_t dialog) {
  // Windows disabled for an earlier dialog are enabled first, so that the new list starts from the
  // state before this scope.
  enable_windows(&disabled_);
  dialog_ = dialog;
  // The qualified name reaches the free function; the bare one would find this member.
  velowin::disable_thread_windows(dialog, &disabled_);
}

void ModalScope::restore() {
  enable_windows(&disabled_);
  dialog_ = 0;
}

// A child's handle is resolved to its top-level window before the lookup; a top-level without a
// native window gives false.
bool is_info_window(std::uint64_t native) {
  QWidget* w = widget_of_native(native);
  if (!w) return false;
  QWidget* top = w->window();
  if (!top || !top->internalWinId()) return false;
  return owns_window(reinterpret_cast<void*>(std::uintptr_t(top->internalWinId())));
}

}  // namespace velowin
