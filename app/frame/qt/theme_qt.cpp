// Dark or light: the desktop portal's colour scheme over D-Bus, else the toolkit's palette at
// start. A change recolours the resource table and the application palette, tells the theme
// listeners, writes the theme dump and redraws every window.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTabBar>
#include <QToolButton>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/frame/internal.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/qt/portal.h"
#include "foundation/threads.h"
#include "pdf/text/platform_font_mgr.h"

namespace velowinui {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

bool g_system_dark = false;
bool g_theme_known = false;

std::vector<std::function<void(bool)>>& theme_listeners() {
  static std::vector<std::function<void(bool)>> list;
  return list;
}

ColorSchemePortal*& portal() {
  static ColorSchemePortal* p = nullptr;
  return p;
}

// The portal's answer, when one is in (or, with wait, comes within its time), applied as a
// change of the desktop's theme.
void adopt_portal_answer(bool wait);

}  // namespace

int unwrap_scheme(const QVariant& value) {
  QVariant v = value;
  for (int depth = 0; depth < 8; ++depth) {
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
      continue;
    }
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
      const QDBusArgument arg = v.value<QDBusArgument>();
      if (arg.currentType() == QDBusArgument::VariantType) {
        QDBusVariant inner;
        arg >> inner;
        v = inner.variant();
        continue;
      }
      return -1;
    }
    bool ok = false;
    const uint n = v.toUInt(&ok);
    return ok ? int(n) : -1;
  }
  return -1;
}

// One read of the scheme by a helper thread, handed to the window's thread.
struct ColorSchemePortal::Read {
  std::mutex lock;
  std::condition_variable ended_cv;
  bool ended = false;
  bool taken = false;
  bool unsubscribed = false;
  int scheme = 0;
  std::chrono::steady_clock::time_point deadline;
  std::thread helper;
};

namespace {

// The bus's set-up, the subscription (delivered to the receiver's thread) and the read, within
// the deadline: 1 dark, 2 light, 0 none.
int read_color_scheme(QObject* receiver, std::chrono::steady_clock::time_point deadline, bool* unsubscribed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 0;
  *unsubscribed = !bus.connect(QString(), QString::fromLatin1(kPortalPath), QString::fromLatin1(kPortalInterface),
                               QStringLiteral("SettingChanged"), receiver,
                               SLOT(setting_changed(QString, QString, QDBusVariant)));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kPortalInterface), QStringLiteral("Read"));
  call << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
  const QDBusMessage reply = bus.call(call, QDBus::Block, int(left.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  return std::max(0, unwrap_scheme(reply.arguments().front()));
}

// How long the read may take in all: the variable lets a test hold the portal's answer.
int portal_timeout_ms() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("VELO_PORTAL_WAIT_MS", &ok);
  return ok && ms > 0 ? std::min(ms, 600000) : 1000;
}

}  // namespace

ColorSchemePortal::ColorSchemePortal() = default;

ColorSchemePortal::~ColorSchemePortal() { finish(); }

bool ColorSchemePortal::begin(int timeout_ms) {
  if (read_) return true;
  // Without a known session bus the bus library would try to launch one through the X server,
  // which costs a start-up almost half a second and finds no portal anyway.
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (address.isEmpty() && (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus"))) return false;
  // The slot's variant argument is found by its type's name, which needs the type registered.
  qRegisterMetaType<QDBusVariant>();
  auto read = std::make_shared<Read>();
  read->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(1, timeout_ms));
  read_ = read;
  const auto work = [read, receiver = this] {
    bool unsubscribed = false;
    const int scheme = read_color_scheme(receiver, read->deadline, &unsubscribed);
    {
      const std::lock_guard<std::mutex> guard(read->lock);
      read->scheme = scheme;
      read->unsubscribed = unsubscribed;
      read->ended = true;
    }
    read->ended_cv.notify_all();
  };
  try {
    read->helper = std::thread([work, receiver = this] {
      velo::name_this_thread("velo-portal");
      work();
      QMetaObject::invokeMethod(receiver, "read_ended", Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    work();
  }
  return true;
}

int ColorSchemePortal::take(bool wait) {
  if (!read_) return 0;
  Read& r = *read_;
  std::unique_lock<std::mutex> guard(r.lock);
  // The helper's own call ends at the deadline; a little beyond it for its answer to come over.
  if (wait) r.ended_cv.wait_until(guard, r.deadline + std::chrono::milliseconds(50), [&] { return r.ended; });
  if (!r.ended || r.taken) return 0;
  r.taken = true;
  if (r.unsubscribed) veloui::canvas_log("theme: the desktop portal's setting changes cannot be followed");
  // A change that reached this thread first is newer than the value read.
  if (changed_) return 0;
  if (r.scheme != 0) scheme_ = r.scheme;
  return r.scheme;
}

void ColorSchemePortal::finish() {
  if (read_ && read_->helper.joinable() && read_->helper.get_id() != std::this_thread::get_id()) read_->helper.join();
}

void ColorSchemePortal::setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value) {
  if (name_space != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme)) return;
  const int v = unwrap_scheme(value.variant());
  if (v < 0) return;
  scheme_ = v;
  changed_ = true;
  set_system_dark_theme(v == 1);
}

void ColorSchemePortal::read_ended() { adopt_portal_answer(false); }

QColor to_qcolor(std::uint32_t argb) { return QColor::fromRgba(argb); }

QColor theme_qcolor(const char* key, std::uint32_t fallback) {
  const auto c = theme_color(key);
  return to_qcolor(c ? *c : fallback);
}

namespace {

// The installed TrueType or OpenType file of the icon font, when there is one; empty otherwise.
std::string icon_font_sfnt_file() {
  std::string out;
  if (!pdft::PlatformFontMgr::configuration_ready()) return out;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(icon_font_family()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set && i < set->nfont && out.empty(); ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    const QString suffix = QFileInfo(QString::fromUtf8(reinterpret_cast<const char*>(file))).suffix().toLower();
    if (suffix == QLatin1String("ttf") || suffix == QLatin1String("otf")) out = reinterpret_cast<const char*>(file);
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return out;
}

// Debian's icon font package installs the font as TrueType, WOFF and WOFF2, and the toolkit's font
// database serves the family from the file it meets last, the WOFF2 one, which FreeType
// decompresses (brotli, then the glyph tables rebuilt) each time it opens it. Registered once as
// the program's own font, the plain TrueType file serves the family instead: the same glyphs.
void prefer_plain_icon_font_file() {
  static const bool done = [] {
    const std::string file = icon_font_sfnt_file();
    // The toolkit adds it to fontconfig's font sets, which the page fonts' lookups on other
    // threads walk meanwhile (a sort beside it read freed memory).
    if (!file.empty()) {
      const std::lock_guard<std::mutex> lock(pdft::PlatformFontMgr::configuration_lock());
      QFontDatabase::addApplicationFont(QString::fromStdString(file));
    }
    return true;
  }();
  (void)done;
}

}  // namespace

QFont icon_font(double pixel_size) {
  prefer_plain_icon_font_file();
  QFont f(QString::fromLatin1(icon_font_family()));
  f.setPixelSize(std::max(1, int(pixel_size + 0.5)));
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

namespace {

constexpr double kGlyphScales[] = {1.0, 1.5, 2.0};

// The glyph on a transparent square, drawn on a pixmap (the window's thread) or an image (a
// helper: pixmaps belong to the window's thread); the same pixels either way.
template <typename Surface>
Surface glyph_surface(const QString& glyph, double size, const QColor& ink, double scale) {
  const int px = int(size * scale + 0.5);
  Surface pm = [px] {
    if constexpr (std::is_same_v<Surface, QImage>)
      return QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    else
      return QPixmap(px, px);
  }();
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(icon_font(px));
  p.setPen(ink);
  p.drawText(QRect(0, 0, px, px), Qt::AlignCenter, glyph);
  p.end();
  pm.setDevicePixelRatio(scale);
  return pm;
}

QPixmap glyph_pixmap(const QString& glyph, double size, const QColor& ink, double scale) {
  return glyph_surface<QPixmap>(glyph, size, ink, scale);
}

// One of an icon's pixmaps a helper may draw ahead: the first to take it (the helper, or the
// window's thread asking for it first) draws it; the window's thread waits only for a draw
// already under way.
struct AheadPixmap {
  std::mutex lock;
  std::condition_variable drawn;
  enum { open, drawing, done, taken } state = open;
  QImage image;
};

// The whole glyph icon's shape: its pixmaps' sizes and scales, each pixmap one plain colour
// that names it. Asked what the whole icon is asked, it answers with the pixmap the toolkit
// would pick, and sizes as the whole icon would, with no glyph drawn.
const QIcon& glyph_icon_shape(double size) {
  static std::map<double, QIcon> shapes;
  QIcon& shape = shapes[size];
  if (shape.isNull())
    for (int k = 0; k < 3; ++k) {
      const int px = int(size * kGlyphScales[k] + 0.5);
      QPixmap pm(px, px);
      pm.fill(QColor(k == 0 ? 255 : 0, k == 1 ? 255 : 0, k == 2 ? 255 : 0));
      pm.setDevicePixelRatio(kGlyphScales[k]);
      shape.addPixmap(pm);
    }
  return shape;
}

// Which of the shape's pixmaps an answer of it was made from (each keeps its colour, scaled).
int shape_pixmap_of(const QImage& answer) {
  if (answer.isNull()) return 0;
  const QRgb c = answer.pixel(answer.width() / 2, answer.height() / 2);
  if (qGreen(c) > qRed(c) && qGreen(c) > qBlue(c)) return 1;
  if (qBlue(c) > qRed(c) && qBlue(c) > qGreen(c)) return 2;
  return 0;
}

}  // namespace

QIcon draw_glyph_icon(const QString& glyph, double size, const QColor& ink) {
  QIcon icon;
  for (double scale : kGlyphScales) icon.addPixmap(glyph_pixmap(glyph, size, ink, scale));
  return icon;
}

namespace {

// A glyph icon drawn when it is first shown: the window sets icons on every item of every menu
// while it opens, most of them seen much later or never. It answers every request as the icon
// drawn at once with its three pixmaps (of scales 1, 1.5 and 2) would, but draws only the pixmap
// that answer is made from: each is a size of the icon font to load and draw, and most requests
// need one (a tab's icon asked a pixel larger than the glyph is the larger pixmap scaled down).
// Which one the toolkit picks, and the sizes it answers, its shape tells.
class GlyphIconEngine final : public QIconEngine {
 public:
  GlyphIconEngine(QString glyph, double size, QColor ink) : glyph_(std::move(glyph)), size_(size), ink_(ink) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter && painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QSize side = rect.size();
    const auto key = std::make_tuple(size_, side.width(), side.height(), dpr, 'p');
    int k = 0;
    if (const auto hit = picked().find(key); hit != picked().end()) {
      k = hit->second;
    } else {
      QImage probe(QSize(std::max(1, int(side.width() * dpr + 0.5)), std::max(1, int(side.height() * dpr + 0.5))),
                   QImage::Format_ARGB32_Premultiplied);
      probe.setDevicePixelRatio(dpr);
      probe.fill(Qt::transparent);
      QPainter p(&probe);
      glyph_icon_shape(size_).paint(&p, QRect(QPoint(0, 0), side), Qt::AlignCenter);
      p.end();
      k = shape_pixmap_of(probe);
      picked().emplace(key, k);
    }
    entry(k).paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return glyph_icon_shape(size_).pixmap(size, 1.0, mode, state).size();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return entry(pick(size, 1.0)).pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    if (!(scale > 1.0)) return pixmap(size, mode, state);
    const QSize plain(qRound(size.width() / scale), qRound(size.height() / scale));
    return entry(pick(plain, scale)).pixmap(plain, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return glyph_icon_shape(size_).availableSizes(mode, state);
  }
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("GlyphIconEngine"); }
  QIconEngine* clone() const override { return new GlyphIconEngine(*this); }

 private:
  // The pixmap picked for a request depends on the glyph's size and the request alone.
  static std::map<std::tuple<double, int, int, qreal, char>, int>& picked() {
    static std::map<std::tuple<double, int, int, qreal, char>, int> known;
    return known;
  }
  int pick(QSize size, qreal scale) const {
    const auto key = std::make_tuple(size_, size.width(), size.height(), scale, 'm');
    if (const auto hit = picked().find(key); hit != picked().end()) return hit->second;
    const int k = shape_pixmap_of(glyph_icon_shape(size_).pixmap(size, scale).toImage());
    picked().emplace(key, k);
    return k;
  }
 public:
  // Pixmap k (that of a request of `size` at `scale`) to be drawn by the helper that calls the
  // returned work; nothing when it is drawn or given out already.
  std::function<void()> ahead(QSize size, qreal scale) {
    const int k = pick(size, scale);
    if (!entries_[k].isNull() || ahead_[k]) return {};
    auto slot = std::make_shared<AheadPixmap>();
    ahead_[k] = slot;
    return [slot, glyph = glyph_, size = size_, ink = ink_, scale = kGlyphScales[k]] {
      {
        std::lock_guard<std::mutex> guard(slot->lock);
        if (slot->state != AheadPixmap::open) return;
        slot->state = AheadPixmap::drawing;
      }
      QImage image;
      try {
        image = glyph_surface<QImage>(glyph, size, ink, scale);
      } catch (const std::bad_alloc&) {
        // None: the icon draws its own when asked.
      }
      std::lock_guard<std::mutex> guard(slot->lock);
      slot->image = std::move(image);
      slot->state = AheadPixmap::done;
      slot->drawn.notify_all();
    };
  }

 private:
  // The whole icon's pixmap k alone, drawn the first time it is needed (or taken from a helper
  // that drew it ahead).
  const QIcon& entry(int k) {
    if (!entries_[k].isNull()) return entries_[k];
    QPixmap pm;
    if (const std::shared_ptr<AheadPixmap> slot = std::move(ahead_[k])) {
      // A copy of the engine (a detached icon) may share the slot: whichever asks first takes it.
      std::unique_lock<std::mutex> guard(slot->lock);
      if (slot->state == AheadPixmap::open || slot->state == AheadPixmap::taken) {
        slot->state = AheadPixmap::taken;
      } else {
        slot->drawn.wait(guard, [&] { return slot->state == AheadPixmap::done; });
        if (!slot->image.isNull()) {
          pm = QPixmap::fromImage(std::move(slot->image));
          pm.setDevicePixelRatio(kGlyphScales[k]);
        }
      }
    }
    if (pm.isNull()) pm = glyph_pixmap(glyph_, size_, ink_, kGlyphScales[k]);
    entries_[k].addPixmap(pm);
    return entries_[k];
  }
  QString glyph_;
  double size_;
  QColor ink_;
  QIcon entries_[3];
  std::shared_ptr<AheadPixmap> ahead_[3];
};

// The glyph icons glyph_icon made, by their cache keys, for the drawing ahead: each lives as
// long as the process.
std::map<qint64, GlyphIconEngine*>& glyph_engines() {
  static std::map<qint64, GlyphIconEngine*> engines;
  return engines;
}

}  // namespace

QIcon glyph_icon(const std::string& glyph, double size, std::uint32_t argb) {
  if (glyph.empty()) return QIcon();
  if (!(size > 0)) size = 16;
  const QColor ink = argb ? to_qcolor(argb) : QApplication::palette().color(QPalette::WindowText);
  // The menu bar is rebuilt several times while a window opens, each item with its icon: an
  // icon is made once per glyph, size and ink (a theme change brings a new ink).
  static std::map<std::tuple<std::string, double, QRgb>, QIcon> made;
  const auto key = std::make_tuple(glyph, size, ink.rgba());
  if (const auto hit = made.find(key); hit != made.end()) return hit->second;
  auto* engine = new GlyphIconEngine(QString::fromUtf8(glyph.c_str()), size, ink);
  QIcon icon(engine);
  made.emplace(key, icon);
  glyph_engines()[icon.cacheKey()] = engine;
  return icon;
}

std::vector<std::function<void()>> glyph_icons_to_draw_ahead(QWidget* window) {
  std::vector<std::function<void()>> work;
  if (!window) return work;
  // The icon font is registered here, on the window's thread, before any helper draws with it.
  (void)icon_font(1);
  const qreal scale = window->devicePixelRatioF();
  const auto add = [&](const QIcon& icon, QSize size) {
    if (icon.isNull() || size.isEmpty()) return;
    const auto hit = glyph_engines().find(icon.cacheKey());
    if (hit == glyph_engines().end()) return;
    if (auto draw = hit->second->ahead(size, scale)) work.push_back(std::move(draw));
  };
  for (QToolButton* button : window->findChildren<QToolButton*>())
    if (button->isVisibleTo(window)) add(button->icon(), button->iconSize());
  for (QTabBar* bar : window->findChildren<QTabBar*>())
    if (bar->isVisibleTo(window))
      for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i)) add(bar->tabIcon(i), bar->iconSize());
  return work;
}

void warm_up_text() {
  if (!QCoreApplication::instance()) return;
  // The caches this fills (the font database, the engines, the shaping) are the calling thread's
  // and the process's: the window's thread calls it.
  // Regular weight only: nothing in the first frame is semibold, and on two busy cores the
  // wait is no idle time, so every face loaded here that the frame does not draw delays it.
  const QString sample = QStringLiteral("Annotate Edit Pages Sign 0123456789");
  for (int px : {0, 12, 13}) {
    QFont f = QApplication::font();
    if (px > 0) f.setPixelSize(px);
    (void)QFontMetricsF(f).horizontalAdvance(sample);
  }
  // The sizes of the icons the first frame draws at the plain scale (the find bar's, of 14, are
  // drawn after it): a glyph icon draws its larger pixmaps only for a scaled screen.
  for (int px : {12, 15, 16}) (void)QFontMetricsF(icon_font(px)).height();
}

void apply_palette(bool dark) {
  if (!QCoreApplication::instance()) return;
  QPalette p;
  const QColor window = theme_qcolor("SolidBackgroundFillColorBaseBrush", dark ? 0xFF202020 : 0xFFF3F3F3);
  const QColor text = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x1A, 0x1A, 0x1A);
  const QColor base = dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xFF, 0xFF, 0xFF);
  const QColor button = dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(0xFB, 0xFB, 0xFB);
  const QColor accent = theme_qcolor("AccentFillColorDefaultBrush", accent_base(dark));
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dark ? QColor(0x9A, 0x9A, 0x9A) : QColor(0x70, 0x70, 0x70));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(0xFF, 0xFF, 0xFF));
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::Light, dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(0xFF, 0xFF, 0xFF));
  p.setColor(QPalette::Midlight, dark ? QColor(0x34, 0x34, 0x34) : QColor(0xE8, 0xE8, 0xE8));
  p.setColor(QPalette::Mid, dark ? QColor(0x28, 0x28, 0x28) : QColor(0xC8, 0xC8, 0xC8));
  p.setColor(QPalette::Dark, dark ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xA0, 0xA0, 0xA0));
  p.setColor(QPalette::Shadow, QColor(0, 0, 0));
  const QColor disabled = dark ? QColor(0x78, 0x78, 0x78) : QColor(0xA0, 0xA0, 0xA0);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  QApplication::setPalette(p);
}

void begin_theme_watch() {
  if (portal()) return;
  portal() = new ColorSchemePortal;
  portal()->begin(portal_timeout_ms());
}

void start_theme_watch() {
  // The toolkit's own palette before ours replaces it.
  const QColor window = QApplication::palette().color(QPalette::Window);
  g_system_dark = window.lightness() < 128;
  begin_theme_watch();
  if (const int v = portal()->take(false); v != 0) g_system_dark = v == 1;
  g_theme_known = true;
  load_accent_colors(dark_theme());
  apply_palette(dark_theme());
}

namespace {

void adopt_portal_answer(bool wait) {
  // Before the start's guess the answer is left for start_theme_watch.
  if (!portal() || !g_theme_known) return;
  if (const int v = portal()->take(wait); v != 0) set_system_dark_theme(v == 1);
}

}  // namespace

void settle_theme_before_show() { adopt_portal_answer(true); }

void end_theme_watch() {
  if (portal()) portal()->finish();
}

bool system_dark_theme() { return g_system_dark; }

void set_system_dark_theme(bool dark) {
  const bool changed = !g_theme_known || dark != g_system_dark;
  g_system_dark = dark;
  g_theme_known = true;
  if (changed) apply_theme();
}

bool dark_theme() {
  ShellHooks& h = shell_hooks();
  if (h.palettes_dark) return h.palettes_dark();
  return g_system_dark;
}

void add_theme_listener(std::function<void(bool dark)> listener) {
  if (listener) theme_listeners().push_back(std::move(listener));
}

void apply_theme() {
  const bool dark = dark_theme();
  load_accent_colors(dark);
  apply_palette(dark);
  const auto listeners = theme_listeners();
  for (const auto& l : listeners) l(dark);
  for (WindowId id : window_ids()) {
    WindowScope scope(id);
    if (shell_hooks().forward_window_message) {
      ShellMessage m;
      m.message = WM_THEMECHANGED;
      m.window = id;
      shell_hooks().forward_window_message(m);
    }
    if (ShellWindow* w = active_window()) {
      if (w->menu_bar) build_menu();
      if (shell_hooks().write_theme_dump) shell_hooks().write_theme_dump();
      refresh_chrome();
      invalidate();
    }
  }
}

ThemeSnapshot theme_snapshot() {
  ThemeSnapshot s;
  s.dark = dark_theme();
  s.icon_font = icon_font_family();
  s.accent = theme_color_hex("SystemAccentColor");
  s.accent_light3 = theme_color_hex("SystemAccentColorLight3");
  s.accent_dark3 = theme_color_hex("SystemAccentColorDark3");
  s.accent_brush = detail::brush_hex("AccentFillColorDefaultBrush");
  s.palette_accent = detail::palette_accent_hex(s.dark);
  s.win10 = force_win10();
  if (ShellWindow* w = active_window()) {
    s.mica = w->mica;
    s.caption_custom = w->custom_title_bar;
    s.right_inset_px = w->caption_inset_px;
    double scale = w->window ? w->window->devicePixelRatioF() : 0;
    if (!(scale > 0)) scale = w->raster_scale > 0 ? w->raster_scale : 1.0;
    s.scale = scale;
    s.dpi = scale * 96;
  }
  return s;
}

}  // namespace velowinui
