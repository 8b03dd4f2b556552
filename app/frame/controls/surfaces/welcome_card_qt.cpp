// The welcome card on Qt: a frame over the main window's root widget, raised above its content,
// centred across and with half as much room above it as below; its banner, its two columns of
// buttons (each a QPushButton holding labels), the right column's scroll area, and the
// application-wide event filter that turns presses outside the card into a dismissal and wheels
// over it into scrolling.
#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include "app/frame/controls/surfaces/surface_widgets.h"
#include "app/frame/glyphs.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/welcome_card.h"

namespace velowinui {

namespace {

// Built at first use and replaced as a whole by set_welcome_card_hooks. Callers look a hook up at
// the moment of the event and test it first, since an unset one is an empty function that would
// throw when called.
WelcomeCardHooks& card_hooks() {
  static WelcomeCardHooks hooks;
  return hooks;
}

// Writes a theme colour in the form a Qt style sheet reads, with alpha on QColor's scale of 0 to
// 255: opaque black comes out as rgba(0,0,0,255). The colour is fixed in the style sheet's text,
// so a later theme change does not reach it by itself.
QString hex_colour(const char* key, std::uint32_t fallback) {
  const QColor c = theme_qcolor(key, fallback);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// One line cut with an ellipsis at the label's width.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The ignored width keeps a long name from widening the column: the layout gives the label
    // what is left, and paintEvent cuts the text to that.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // Cuts the text afresh at each paint, so a resize or a new text from welcome_card_set_details
  // needs no further step. text() keeps the full string.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }
};

// Wrapped text of at most `lines` lines: what does not fit ends at the last whole word that
// leaves room for "…". The text as drawn is the "shownText" property.
class LinesLabel : public QLabel {
 public:
  LinesLabel(const QString& text, int lines, QWidget* parent) : QLabel(text, parent), lines_(lines) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Room for lines_ lines plus 2 pixels: with a line spacing of 14, two lines ask for 30. Giving
  // the same value as the minimum keeps a layout from squeezing the lines.
  QSize sizeHint() const override { return {0, fontMetrics().lineSpacing() * lines_ + 2}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // The fitting depends on the width, so it is done here and paintEvent draws the stored result. A
  // change of font or text that brings no resize leaves shown_ as it was; tile_button styles its
  // labels before the layout sizes them.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    shown_ = fitted(text());
    setProperty("shownText", shown_);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown_);
  }

 private:
  bool fits(const QString& s) const {
    // One line is a question of its advance: the height of a line that holds "…" from another
    // face can exceed the line spacing the label counts.
    if (lines_ <= 1) return fontMetrics().horizontalAdvance(s) <= width();
    // The tall rectangle lets the text wrap to as many lines as it needs, so the height tells
    // whether they are too many. The width test catches a single word wider than the label, which
    // wrapping cannot break.
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width()), 1 << 20), Qt::TextWordWrap, s);
    return r.height() <= fontMetrics().lineSpacing() * lines_ && r.width() <= width();
  }
  // Drops words from the end until the rest fits with the ellipsis, longest first, so the first
  // hit keeps the most words. "Sign, stamp and send" with room for two words gives "Sign, stamp…",
  // and with room for one "Sign…", as the comma goes. A label without a width yet gets the whole
  // text.
  QString fitted(const QString& full) const {
    if (width() <= 0 || fits(full)) return full;
    const QStringList words = full.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString ellipsis = QString::fromUtf8("\xE2\x80\xA6");
    for (qsizetype n = words.size() - 1; n > 0; --n) {
      QString head = words.mid(0, n).join(QLatin1Char(' '));
      // A cut after a comma or a colon reads better without it.
      while (!head.isEmpty() && (head.back() == QLatin1Char(',') || head.back() == QLatin1Char(':') ||
                                 head.back() == QLatin1Char(';')))
        head.chop(1);
      if (fits(head + ellipsis)) return head + ellipsis;
    }
    // Reached when not even the first word fits with the ellipsis, or when there is a single word:
    // the cut then falls inside a word.
    return fontMetrics().elidedText(full, Qt::ElideRight, width());
  }
  int lines_;
  QString shown_;
};

QLabel* card_text(const QString& text, double size, bool semibold, bool secondary, bool wrap, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Without this QLabel guesses the format, and a string that looks like HTML would be rendered as
  // such.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  style_text(label, size, semibold, secondary);
  return label;
}

ElidedLabel* elided(const QString& text, double size, bool secondary, QWidget* parent) {
  auto* label = new ElidedLabel(text, parent);
  style_text(label, size, false, secondary);
  return label;
}

QLabel* glyph_label(const std::string& glyph, double size, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(qstr8(glyph), parent);
  label->setFont(icon_font(size));
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The colour goes in through WindowText, the palette role QLabel draws its text with.
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

// Expects rows packed without gaps, one premultiplied 0xAARRGGBB value per pixel. A size below 1
// or too few pixels gives a null pixmap, which both callers take as the sign to leave their widget
// as it is.
QPixmap pixmap_of(const std::vector<std::uint32_t>& pixels, int width, int height) {
  if (width < 1 || height < 1 || pixels.size() < std::size_t(width) * std::size_t(height)) return {};
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // Copied row by row through scanLine, since QImage decides the number of bytes per line itself.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * std::size_t(width), std::size_t(width) * 4);
  return QPixmap::fromImage(image);
}

// The one card's widgets and state. The widgets belong to their Qt parents; a QPointer turns null
// when its widget is deleted, for example along with the main window, so it must be tested before
// use. recent, thumbs, details and previewed are filled together by left_column and share one
// index.
struct Card {
  QPointer<QWidget> room;  // the main window's root, which the card lies over
  QPointer<QFrame> card;
  QPointer<QLabel> banner;
  QPointer<QWidget> body;
  QPointer<QScrollArea> scroller;
  QPointer<QPushButton> open;
  std::vector<QPointer<QPushButton>> recent, samples, tiles;
  std::vector<QPointer<QLabel>> thumbs, details;
  std::vector<bool> previewed;
  WindowId window = kNoWindow;
  // Size of the banner picture in its own pixels, 0 until one is set. The label stretches the
  // picture, so its size on screen differs.
  int banner_w = 0, banner_h = 0;
};

Card& the_card() {
  static Card c;
  return c;
}

// Tested before c.card or c.room is touched, as the main window may have taken both down since the
// last call.
bool card_alive() { return the_card().card && the_card().room; }

// Positions are in the room's own coordinates. In a room of 1000 by 820, a card of 700 by 520
// lands at x 150 and y 100, with 200 left below.
void place_card() {
  Card& c = the_card();
  if (!card_alive()) return;
  const QSize room = c.room->size();
  const QSize size = c.card->size();
  // Rows of 1*, the card, 2*: half as much room above the card as below it.
  const int x = (room.width() - size.width()) / 2;
  // In a room lower than the card, this keeps the card's top edge in view.
  const int y = std::max(0, (room.height() - size.height()) / 3);
  c.card->move(x, y);
  // Widgets added to the room after the card would otherwise lie above it.
  c.card->raise();
}

void notify_changed() {
  if (const auto& f = card_hooks().changed) f();
}

// Scales the global position and size to device pixels: a widget 700 wide at 100 with a ratio of
// 1.5 gives left 150 and right 1200. A null or hidden widget gives a default PixelRect.
PixelRect screen_rect(QWidget* w) {
  if (!w || !w->isVisible()) return {};
  const QPoint origin = w->mapToGlobal(QPoint(0, 0));
  const double s = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  return PixelRect{int(std::lround(origin.x() * s)), int(std::lround(origin.y() * s)),
                   int(std::lround((origin.x() + w->width()) * s)), int(std::lround((origin.y() + w->height()) * s))};
}

// Presses and wheels anywhere while the card shows; the room's size changes.
class CardFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Only the kinds it acts on, before the card is looked at: a card or room on its way out
    // (its children leaving) must not be read as the widget it no longer fully is.
    const QEvent::Type t = e->type();
    if (t != QEvent::Resize && t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::Wheel)
      return false;
    Card& c = the_card();
    if (!card_alive()) return false;
    // The hook may pick a new card size, so it runs before place_card centres the card. This
    // branch comes before the visibility test, so a hidden card follows the room as well.
    if (watched == c.room && t == QEvent::Resize) {
      if (const auto& f = card_hooks().resized) f(c.room->width(), c.room->height());
      place_card();
      notify_changed();
      return false;
    }
    // The application filter also sees events sent to QWindow objects. Taken for a widget, such an
    // object would fail the ancestor test and count as outside the card.
    if (t == QEvent::Resize || !c.card->isVisible() || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // An event a widget passes on to its parent comes by again: a wheel over the card is taken
    // the first time, and a press outside hides the card, so neither is seen twice.
    const bool on_card = c.card->isAncestorOf(w) || w == c.card;
    // The banner belongs to the card, but a press on it dismisses the card like one outside.
    const bool on_banner = c.banner && (w == c.banner || c.banner->isAncestorOf(w));
    if (t == QEvent::Wheel && on_card) {
      // Qt gives angleDelta in eighths of a degree, so a common wheel notch is 120 or -120.
      // Returning true keeps the event from the scroll area under the pointer, which leaves the
      // scrolling to the hook.
      const QPoint delta = static_cast<QWheelEvent*>(e)->angleDelta();
      if (const auto& f = card_hooks().wheel) f(delta.y());
      return true;
    }
    if (on_card && !on_banner) return false;
    // Reached by a press outside the card or on its banner, and by a wheel outside it. The event
    // is passed on, so the widget under the pointer gets it too.
    if (const auto& f = card_hooks().press_outside) f();
    return false;
  }
};

// A QPointer, so that deleting the filter in welcome_card_destroy empties the slot and the next
// welcome_card_ensure builds a new one.
QPointer<CardFilter>& filter_slot() {
  static QPointer<CardFilter> f;
  return f;
}

// Builds the tile and leaves the click to the caller. id and index together make the object name,
// such as welcome_tile_3.
QPushButton* tile_button(const WelcomeCardTile& tile, const char* id, int index, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(id) + QString::number(index));
  button->setFixedHeight(52);
  button->setEnabled(tile.enabled);
  button->setAccessibleName(qstr8(tile.title));
  button->setAccessibleDescription(qstr8(tile.help));
  button->setToolTip(qstr8(tile.help));
  button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:0;border-radius:6px;padding:6px 10px;text-align:left;}"
                                       "QPushButton:hover{background:%2;}")
                            .arg(hex_colour("SubtleFillColorSecondaryBrush", 0x09000000),
                                 hex_colour("SubtleFillColorTertiaryBrush", 0x06000000)));
  // The style sheet has no rule for the disabled state, so the fading comes from an effect that
  // covers the button and its children. The button owns the effect.
  if (!tile.enabled) {
    auto* faded = new QGraphicsOpacityEffect(button);
    faded->setOpacity(0.45);
    button->setGraphicsEffect(faded);
  }
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(10);
  auto* badge = new QFrame(button);
  badge->setFixedSize(28, 28);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;").arg(hex_colour("AccentFillColorDefaultBrush", 0xFFC4140A)));
  auto* badge_layout = new QHBoxLayout(badge);
  badge_layout->setContentsMargins(0, 0, 0, 0);
  badge_layout->addWidget(
      glyph_label(welcome_symbol_glyph(tile.symbol), 15, theme_qcolor("TextOnAccentFillColorPrimaryBrush", 0xFFFFFFFF), badge));
  row->addWidget(badge, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  // A title too long for the tile ends at its last whole word, as the description does.
  auto* title = new LinesLabel(qstr8(tile.title), 1, button);
  title->setObjectName("WelcomeTileTitle");
  style_text(title, 12.5, true, false);
  texts->addWidget(title);
  auto* description = new LinesLabel(qstr8(tile.description), 2, button);
  description->setObjectName("WelcomeTileDescription");
  style_text(description, 10.5, false, true);
  texts->addWidget(description);
  row->addLayout(texts, 1);
  // The two lines of the description stay whole under the title: the tile grows when the fonts ask.
  button->setFixedHeight(std::max(52, 12 + title->fontMetrics().height() + 1 + description->sizeHint().height()));
  return button;
}

QGridLayout* tile_grid() {
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // Equal stretch, together with the labels' ignored widths, keeps both columns equally wide
  // whatever the texts.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return grid;
}

// Fills two columns row by row: n = 0 goes to row 0, column 0, and n = 3 to row 1, column 1.
void place_in_grid(QGridLayout* grid, QWidget* element, int n) { grid->addWidget(element, n / 2, n % 2); }

// Fills c.open and the vectors of the recent rows while it builds, and returns the scroll area
// around the column. That area is not c.scroller, so the scroll functions below leave it alone.
QWidget* left_column(Card& c, const WelcomeCardContent& content, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* v = new QVBoxLayout(column);
  v->setSpacing(0);
  v->setContentsMargins(16, 14, 12, 14);
  auto* title = new QHBoxLayout();
  title->setSpacing(6);
  title->addWidget(card_text(qstr8(content.product), 19, true, false, false, column), 0, Qt::AlignBottom);
  QLabel* version = card_text(qstr8(content.version), 16, false, false, false, column);
  QPalette accent = version->palette();
  accent.setColor(QPalette::WindowText, theme_qcolor("AccentTextFillColorPrimaryBrush", 0xFF9E0F08));
  version->setPalette(accent);
  title->addWidget(version, 0, Qt::AlignBottom);
  title->addStretch(1);
  v->addLayout(title);
  v->addWidget(card_text(qstr8(content.version_line), 11.5, false, true, false, column));
  QLabel* release = card_text(qstr8(content.release_line), 11, false, true, true, column);
  release->setObjectName("welcome_release");
  v->addWidget(release);
  v->addSpacing(12);
  c.open = new QPushButton(qstr8(content.open_label), column);
  c.open->setObjectName("welcome_open");
  c.open->setFixedSize(110, 30);
  c.open->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:0;border-radius:4px;}")
                            .arg(hex_colour("AccentFillColorDefaultBrush", 0xFFC4140A),
                                 hex_colour("TextOnAccentFillColorPrimaryBrush", 0xFFFFFFFF)));
  // The button as context ends the connection when it is deleted. The hook is looked up at the
  // click, so one set after the card was built is used.
  QObject::connect(c.open, &QPushButton::clicked, c.open, [] {
    guarded_click("Welcome.Click", [] {
      if (const auto& f = card_hooks().open) f();
    });
  });
  v->addWidget(c.open, 0, Qt::AlignLeft);
  v->addSpacing(12);
  v->addWidget(card_text(qstr8(content.recent_heading), 12.5, true, true, false, column));
  // The vectors are indexed by row, so entries of an earlier content must go before the new rows
  // are added.
  c.recent.clear();
  c.thumbs.clear();
  c.details.clear();
  c.previewed.clear();
  if (content.recent.empty()) {
    QLabel* none = card_text(qstr8(content.no_recent), 12.5, false, true, false, column);
    none->setContentsMargins(0, 6, 0, 0);
    v->addWidget(none);
  }
  const QString plain = QStringLiteral("QPushButton{background:transparent;border:0;padding:4px;text-align:left;}"
                                       "QPushButton:hover{background:%1;border-radius:4px;}")
                            .arg(hex_colour("SubtleFillColorSecondaryBrush", 0x09000000));
  for (std::size_t i = 0; i < content.recent.size(); ++i) {
    const WelcomeCardRecent& r = content.recent[i];
    auto* row = new QPushButton(column);
    row->setObjectName(QStringLiteral("welcome_recent_") + QString::number(int(i)));
    row->setStyleSheet(plain);
    row->setAccessibleName(qstr8(r.name));
    row->setAccessibleDescription(qstr8(r.path));
    row->setToolTip(qstr8(r.path));
    row->setMinimumHeight(48);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(10);
    // The document glyph shows until welcome_card_set_preview puts a picture in this label. The
    // fixed 40 by 40 keeps the row from moving when that happens.
    QLabel* thumb = glyph_label(welcome_symbol_glyph("doc.text"), 14, theme_qcolor("TextFillColorSecondaryBrush", 0x9E000000), row);
    thumb->setFixedSize(40, 40);
    thumb->setAutoFillBackground(false);
    thumb->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(hex_colour("SubtleFillColorSecondaryBrush", 0x09000000)));
    h->addWidget(thumb, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(elided(qstr8(r.name), 12.5, false, row));
    ElidedLabel* meta = elided(qstr8(r.details), 10.5, true, row);
    texts->addWidget(meta);
    h->addLayout(texts, 1);
    // Copied into the lambdas, as the loop variable is gone by the time of a click.
    const int index = int(i);
    QObject::connect(row, &QPushButton::clicked, row, [index] {
      guarded_click("Welcome.Click", [index] {
        if (const auto& f = card_hooks().recent) f(index);
      });
    });
    v->addWidget(row);
    c.recent.push_back(row);
    c.thumbs.push_back(thumb);
    c.details.push_back(meta);
    c.previewed.push_back(false);
  }
  // Takes the spare height, so that a few rows stay packed at the top.
  v->addStretch(1);
  auto* area = new QScrollArea(parent);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(column);
  area->viewport()->setAutoFillBackground(false);
  // Comes after setWidget, which turns this property on for the widget it is given. Set earlier,
  // it would be undone and the column would paint over the card's background.
  column->setAutoFillBackground(false);
  return area;
}

QScrollArea* right_column(Card& c, const WelcomeCardContent& content, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* v = new QVBoxLayout(column);
  v->setSpacing(6);
  v->setContentsMargins(16, 12, 16, 16);
  v->addWidget(card_text(qstr8(content.tools_heading), 16, true, false, false, column));
  v->addWidget(card_text(qstr8(content.samples_heading), 12.5, true, true, false, column));
  c.samples.clear();
  c.tiles.clear();
  QGridLayout* samples = tile_grid();
  for (std::size_t i = 0; i < content.samples.size(); ++i) {
    QPushButton* b = tile_button(content.samples[i], "welcome_sample_", int(i), column);
    const int index = int(i);
    QObject::connect(b, &QPushButton::clicked, b, [index] {
      guarded_click("Welcome.Click", [index] {
        if (const auto& f = card_hooks().sample) f(index);
      });
    });
    place_in_grid(samples, b, int(i));
    c.samples.push_back(b);
  }
  v->addLayout(samples);
  int t = 0;
  for (const WelcomeCardGroup& g : content.groups) {
    v->addWidget(card_text(qstr8(g.heading), 12.5, true, true, false, column));
    QGridLayout* grid = tile_grid();
    // i restarts in each group and picks the grid cell, while t runs on and is what the hook gets:
    // after a first group of 4 tiles, the second group's first tile sits at row 0, column 0 of its
    // own grid with index 4.
    for (std::size_t i = 0; i < g.tiles.size(); ++i, ++t) {
      QPushButton* b = tile_button(g.tiles[i], "welcome_tile_", t, column);
      const int index = t;
      QObject::connect(b, &QPushButton::clicked, b, [index] {
        guarded_click("Welcome.Click", [index] {
          if (const auto& f = card_hooks().tile) f(index);
        });
      });
      place_in_grid(grid, b, int(i));
      c.tiles.push_back(b);
    }
    v->addLayout(grid);
  }
  v->addStretch(1);
  auto* area = new QScrollArea(parent);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(column);
  area->viewport()->setAutoFillBackground(false);
  column->setAutoFillBackground(false);
  // Scrolling moves the buttons, so rectangles from an earlier welcome_card_geometry no longer
  // hold; the changed hook passes that on.
  QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, [](int) { notify_changed(); });
  return area;
}

}  // namespace

// Replaces the whole set, so a hook left empty in the new one is switched off. It needs no card,
// and the hooks stay set after welcome_card_destroy.
void set_welcome_card_hooks(WelcomeCardHooks hooks) { card_hooks() = std::move(hooks); }

bool welcome_card_exists() { return card_alive(); }

// Builds the card hidden, with an empty banner and body; welcome_card_set_content fills it and
// welcome_card_set_visible shows it. A second call keeps the card that is there. False means there
// is no QApplication, or no active window with a root to lie over.
bool welcome_card_ensure() {
  if (card_alive()) return true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  ShellWindow* w = active_window();
  if (!w || !w->root) return false;
  Card& c = the_card();
  // An earlier card may have gone with its window, so its sizes and vectors are dropped before the
  // new pointers go in.
  c = Card();
  c.window = w->id;
  c.room = w->root;
  c.card = new QFrame(w->root);
  c.card->setObjectName("welcome_card");
  // The selector names the card by its object name, so the background and border do not spread to
  // the frames and labels inside it.
  c.card->setStyleSheet(QStringLiteral("QFrame#welcome_card{background:%1;border:1px solid %2;border-radius:10px;}")
                            .arg(hex_colour("SolidBackgroundFillColorBaseBrush", 0xFFF3F3F3),
                                 hex_colour("DividerStrokeColorDefaultBrush", 0x0F000000)));
  auto* shadow = new QGraphicsDropShadowEffect(c.card);
  shadow->setBlurRadius(32);
  shadow->setOffset(0, 8);
  shadow->setColor(QColor(0, 0, 0, 90));
  c.card->setGraphicsEffect(shadow);
  c.card->resize(700, 520);
  auto* rows = new QVBoxLayout(c.card);
  // Leaves the 1 pixel border uncovered by the banner and the body.
  rows->setContentsMargins(1, 1, 1, 1);
  rows->setSpacing(0);
  c.banner = new QLabel(c.card);
  c.banner->setScaledContents(true);
  c.banner->setFixedHeight(130);
  // Without the ignored width, the picture's own width would count in the layout and could widen
  // the card.
  c.banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  rows->addWidget(c.banner);
  c.body = new QWidget(c.card);
  rows->addWidget(c.body, 1);
  c.card->hide();
  // The filter sits on the application, so it may still be there after a card went with its
  // window. A second one would report the same press twice.
  if (!filter_slot()) {
    filter_slot() = new CardFilter();
    qApp->installEventFilter(filter_slot());
  }
  place_card();
  return true;
}

void welcome_card_destroy() {
  Card& c = the_card();
  // The filter goes first: the card's own teardown sends events the filter would take for the card's.
  if (filter_slot()) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(filter_slot());
    delete filter_slot().data();
  }
  // Null when the window has already taken the card along.
  if (c.card) delete c.card.data();
  c = Card();
}

// Rebuilds the two columns. The rows get new labels, so previews and details set earlier are lost,
// welcome_card_has_preview is false again, and the new right column starts at the top. Without a
// card it does nothing.
void welcome_card_set_content(const WelcomeCardContent& content) {
  Card& c = the_card();
  if (!card_alive() || !c.body) return;
  // A widget holds one layout, and Qt refuses a second while the old one is there.
  delete c.body->layout();
  for (QObject* child : c.body->children())
    if (child->isWidgetType()) delete child;
  auto* columns = new QHBoxLayout(c.body);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  QWidget* left = left_column(c, content, c.body);
  // At the card's initial width of 700 this leaves 700 - 2 - 240 - 1 = 457 for the right column,
  // which also takes up later changes of width.
  left->setFixedWidth(240);
  columns->addWidget(left);
  auto* line = new QFrame(c.body);
  line->setFixedWidth(1);
  line->setStyleSheet(QStringLiteral("background:%1;").arg(hex_colour("DividerStrokeColorDefaultBrush", 0x0F000000)));
  columns->addWidget(line);
  c.scroller = right_column(c, content, c.body);
  columns->addWidget(c.scroller, 1);
}

void welcome_card_set_banner(const std::vector<std::uint32_t>& pixels, int width, int height) {
  Card& c = the_card();
  if (!card_alive() || !c.banner) return;
  QPixmap pixmap = pixmap_of(pixels, width, height);
  // An unusable picture leaves the old one and its recorded size in place.
  if (pixmap.isNull()) return;
  c.banner->setPixmap(pixmap);
  c.banner_w = width;
  c.banner_h = height;
}

int welcome_card_banner_width() { return card_alive() ? the_card().banner_w : 0; }
int welcome_card_banner_height() { return card_alive() ? the_card().banner_h : 0; }

void welcome_card_set_size(double width, double height) {
  Card& c = the_card();
  if (!card_alive()) return;
  // Rounded before the comparison, so 699.6 on a card 700 wide causes no resize. The card is
  // placed again either way.
  const QSize want(int(std::lround(width)), int(std::lround(height)));
  if (c.card->size() != want) c.card->resize(want);
  place_card();
}

void welcome_card_size(double* width, double* height) {
  Card& c = the_card();
  // Without a card QSize() is invalid, and both values come back as -1. Either pointer may be
  // null.
  const QSize s = card_alive() ? c.card->size() : QSize();
  if (width) *width = s.width();
  if (height) *height = s.height();
}

void welcome_card_set_visible(bool visible) {
  Card& c = the_card();
  if (!card_alive()) return;
  c.card->setVisible(visible);
  // Placing after showing also raises the card over what was added to the room while it was
  // hidden.
  if (visible) place_card();
  notify_changed();
}

// False as well while the main window itself is hidden, since isVisible counts the ancestors.
bool welcome_card_visible() { return card_alive() && the_card().card->isVisible(); }

void welcome_card_room(double* width, double* height) {
  Card& c = the_card();
  const QSize s = card_alive() ? c.room->size() : QSize();
  if (width) *width = s.width();
  if (height) *height = s.height();
}

double welcome_card_scale() {
  Card& c = the_card();
  const double s = card_alive() ? c.room->devicePixelRatioF() : 1.0;
  // The result is positive in every case, so a caller may divide by it.
  return s > 0 ? s : 1.0;
}

double welcome_card_scroll() {
  Card& c = the_card();
  return card_alive() && c.scroller ? c.scroller->verticalScrollBar()->value() : 0.0;
}

double welcome_card_scroll_max() {
  Card& c = the_card();
  return card_alive() && c.scroller ? c.scroller->verticalScrollBar()->maximum() : 0.0;
}

void welcome_card_set_scroll(double offset) {
  Card& c = the_card();
  if (!card_alive() || !c.scroller) return;
  // QScrollBar clamps the value: with a maximum of 300, 412.6 rounds to 413 and ends at 300. A
  // real change reaches notify_changed through the connection made in right_column.
  c.scroller->verticalScrollBar()->setValue(int(std::lround(offset)));
}

// Puts a picture in place of the document glyph of a recent row. An index out of range or an
// unusable picture changes nothing, so the glyph stays and welcome_card_has_preview keeps its
// answer.
void welcome_card_set_preview(int index, const std::vector<std::uint32_t>& pixels, int width, int height) {
  Card& c = the_card();
  if (!card_alive() || index < 0 || std::size_t(index) >= c.thumbs.size() || !c.thumbs[std::size_t(index)]) return;
  QPixmap pixmap = pixmap_of(pixels, width, height);
  if (pixmap.isNull()) return;
  QLabel* thumb = c.thumbs[std::size_t(index)];
  const double dpr = thumb->devicePixelRatioF() > 0 ? thumb->devicePixelRatioF() : 1.0;
  // 40 is the label's side in DIPs. At a ratio of 1.5 the box is 60 pixels, so a 300 by 600
  // picture becomes 30 by 60 and, with the ratio set on it, shows as 20 by 40.
  QPixmap fitted = pixmap.scaled(QSize(int(40 * dpr), int(40 * dpr)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  fitted.setDevicePixelRatio(dpr);
  thumb->setStyleSheet(QString());
  thumb->setFont(QFont());
  // The text is cleared before the pixmap is set: QLabel holds one or the other, and setText
  // afterwards would drop the picture.
  thumb->setText(QString());
  thumb->setPixmap(fitted);
  c.previewed[std::size_t(index)] = true;
}

bool welcome_card_has_preview(int index) {
  Card& c = the_card();
  return card_alive() && index >= 0 && std::size_t(index) < c.previewed.size() && c.previewed[std::size_t(index)];
}

void welcome_card_set_details(int index, const std::string& text) {
  Card& c = the_card();
  if (!card_alive() || index < 0 || std::size_t(index) >= c.details.size() || !c.details[std::size_t(index)]) return;
  // The label behind this pointer is an ElidedLabel, which cuts the new text at its width when it
  // repaints.
  c.details[std::size_t(index)]->setText(qstr8(text));
}

// Takes device pixels, the unit of screen_rect. Points on the right and bottom edges count as
// inside, and a hidden card contains nothing.
bool welcome_card_contains(int screen_x, int screen_y) {
  const PixelRect r = screen_rect(welcome_card_visible() ? the_card().card.data() : nullptr);
  return !r.empty() && screen_x >= r.left && screen_x <= r.right && screen_y >= r.top && screen_y <= r.bottom;
}

std::int32_t welcome_card_window() { return card_alive() ? the_card().window : kNoWindow; }

// The vectors keep the order of the buttons, so entry n belongs to the index n that the click
// hooks get. A tile scrolled out of view is still visible to Qt, so its rectangle may lie outside
// the card. A hidden card gives the default geometry.
WelcomeCardGeometry welcome_card_geometry() {
  WelcomeCardGeometry g;
  if (!welcome_card_visible()) return g;
  Card& c = the_card();
  g.card = screen_rect(c.card);
  g.open_button = screen_rect(c.open);
  for (const auto& b : c.recent) g.recent.push_back(screen_rect(b));
  for (const auto& b : c.samples) g.samples.push_back(screen_rect(b));
  for (const auto& b : c.tiles) g.tiles.push_back(screen_rect(b));
  return g;
}

}  // namespace velowinui
