// The dialog window: a window-modal QDialog over the main window with its title, up to three
// buttons, the card in a scroll area, the warning glyph, drops and Ctrl+V, the tick timer, and
// the close that calls the completion exactly once.
#include "app/dialogs/host/dialog_window.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/dialogs/dialog_rules.h"
#include "app/dialogs/host/window_keys.h"
#include "app/frame/glyphs.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

std::vector<std::u16string> local_paths(const QMimeData* mime) {
  std::vector<std::u16string> out;
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out.push_back(u16(url.toLocalFile()));
  return out;
}

// Typing runs at a key every few tenths of a second at most; one who reads a window before
// answering it pauses longer.
constexpr unsigned long kBurstGapMs = 600;

// Whether a key is part of typing: it writes a character (a space among them), or ends a line.
bool typing_key(const QKeyEvent* key) {
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
  const QString text = key->text();
  return !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F &&
         !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The last key press the program received, by the window system's clock (0 before any), and
// whether it was typing.
unsigned long g_last_key_press = 0, g_key_press_before = 0;
bool g_last_key_typed = false;
int g_last_key_code = 0;

class KeyPressClock : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // One press is seen once for each widget it travels up through; a modifier and its key may
      // share a millisecond.
      if (key->timestamp() != 0 && (key->timestamp() != g_last_key_press || key->key() != g_last_key_code)) {
        g_last_key_code = key->key();
        g_key_press_before = g_last_key_press;
        g_last_key_press = key->timestamp();
        // A Return answers the window it went to; only characters make the typing that goes on
        // into a window it opened (the next question after an answer takes its Return at once).
        g_last_key_typed = typing_key(key) && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter;
      }
    } else if (event->type() == QEvent::MouseButtonPress) {
      // A window opened by a click was not opened by typing, whatever keys came before.
      g_last_key_typed = false;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void watch_key_presses() {
  static KeyPressClock* clock = nullptr;
  if (clock || !qApp) return;
  clock = new KeyPressClock();
  clock->setParent(qApp);
  qApp->installEventFilter(clock);
}

void HostDialog::hold_typing_burst() {
  // Only an X server's events carry the times the burst is told by; elsewhere keys pass.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  holding_ = true;
  in_burst_ = g_last_key_press != 0 && g_last_key_typed;
  burst_last_ = g_last_key_press;
  qApp->installEventFilter(this);
}

HostDialog::HostDialog(QWidget* parent, std::weak_ptr<OpenDialog> state) : QDialog(parent), state_(std::move(state)) {
  setObjectName("DialogHost");
  setWindowModality(Qt::WindowModal);
}

void HostDialog::set_drop_target(bool on) {
  drop_target_ = on;
  setAcceptDrops(on);
  if (on) qApp->installEventFilter(this);
}

void HostDialog::dragEnterEvent(QDragEnterEvent* event) {
  if (drop_target_) event->acceptProposedAction();
}

void HostDialog::dragMoveEvent(QDragMoveEvent* event) {
  if (drop_target_) event->acceptProposedAction();
}

void HostDialog::dropEvent(QDropEvent* event) {
  const std::shared_ptr<OpenDialog> d = state_.lock();
  if (!d || d->closed || !d->spec.on_drop) return;
  const std::vector<std::u16string> paths = local_paths(event->mimeData());
  event->acceptProposedAction();
  if (!paths.empty()) d->spec.on_drop(paths);
}

void HostDialog::keep_card_whole(QScrollArea* scroller, QWidget* card, int most) {
  scroller_ = scroller;
  card_ = card;
  most_ = most;
  // A bar shown for a moment while the window is first laid out would narrow the card, whose
  // wrapped lines would then keep it: none unless the card is taller than the screen allows.
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // As tall as the card, not as the area's own hint (the card's lines at a narrower width).
  scroller->setMaximumHeight(std::max(scroller->minimumHeight(), 1));
  card->installEventFilter(this);
}

void HostDialog::refit_card() {
  if (!scroller_ || !card_) return;
  const int w = scroller_->viewport()->width();
  const int hfw = card_->hasHeightForWidth() ? card_->heightForWidth(w) : -1;
  const int need = hfw > 0 ? hfw : card_->sizeHint().height();
  if (need > most_) {
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller_->setMaximumHeight(most_);
    scroller_->setMinimumHeight(most_);
  } else if (need > scroller_->viewport()->height()) {
    scroller_->setMaximumHeight(std::max(scroller_->minimumHeight(), need));
    scroller_->setMinimumHeight(std::max(scroller_->minimumHeight(), need));
  }
}

bool HostDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && card_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
    refit_card();
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && holding_) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (w && (w == this || isAncestorOf(w))) {
      if (event->type() == QEvent::KeyRelease) {
        const auto held = std::find(held_keys_.begin(), held_keys_.end(), key->key());
        if (held == held_keys_.end()) return QDialog::eventFilter(watched, event);
        if (!key->isAutoRepeat()) held_keys_.erase(held);
        return true;
      }
      const unsigned long t = key->timestamp();
      // Keys the window behind took before this one showed go on with the burst as well (the
      // clock may have seen this very key already).
      const unsigned long before = g_last_key_press == t ? g_key_press_before : g_last_key_press;
      if (in_burst_ && before > burst_last_) burst_last_ = before;
      // Return and Enter always answer: one who means to answer must never find a key lost.
      const bool typing = typing_key(key) && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter;
      const bool space = key->key() == Qt::Key_Space;
      // A letter answers nothing here: it is dropped, and goes on with the typing that opened the
      // window. A space within a typing gap of that typing's key before it (keys queued before
      // the window showed among them) belongs to it, not to the window's focused button.
      if (typing && t != 0 && (!space || (in_burst_ && t - burst_last_ < kBurstGapMs))) {
        if (in_burst_) burst_last_ = t;
        if (std::find(held_keys_.begin(), held_keys_.end(), key->key()) == held_keys_.end())
          held_keys_.push_back(key->key());
        return true;
      }
      in_burst_ = false;
    }
  }
  if (event->type() == QEvent::KeyPress && drop_target_) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (w && (w == this || isAncestorOf(w)) && key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier) &&
        !key->isAutoRepeat()) {
      const std::shared_ptr<OpenDialog> d = state_.lock();
      // The key still goes on to the focused control (a text box pastes as well).
      if (d && !d->closed && d->spec.on_drop) {
        d->paste_announced = true;
        // Only this key's own paste counts as announced.
        QTimer::singleShot(0, this, [w = std::weak_ptr<OpenDialog>(d)] {
          if (const std::shared_ptr<OpenDialog> o = w.lock()) o->paste_announced = false;
        });
        d->spec.on_drop({});
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void HostDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (focused_once_) return;
  focused_once_ = true;
  const std::shared_ptr<OpenDialog> d = state_.lock();
  if (!d) return;
  if (!d->spec.fields.empty()) {
    const velowin::DlgField& first = d->spec.fields.front();
    if (first.enabled &&
        (first.kind == velowin::kDlgText || first.kind == velowin::kDlgPassword || first.kind == velowin::kDlgNumber)) {
      if (QWidget* c = d->control(first.id)) {
        c->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(c); line && first.kind != velowin::kDlgPassword) line->selectAll();
        return;
      }
    }
  }
  // A question with nothing to fill in starts on its default button, as a message box does.
  if (!d->scroller || d->scroller->focusPolicy() != Qt::NoFocus) return;
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->isDefault() && b->isEnabled()) {
      b->setFocus(Qt::OtherFocusReason);
      return;
    }
}

int scroll_max_height(const QWidget* owner) {
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return kScrollMaxHeight;
  // The title bar, the dialog's margins and its row of buttons.
  constexpr int kAround = 200;
  return std::max(kScrollMaxHeight, screen->availableGeometry().height() - kAround);
}

constexpr int kScrollBarGap = 8;

// The widest a dialog may grow for its texts: three quarters of the screen it opens on.
int screen_share_width(const QWidget* owner) {
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return kDialogWideMaxWidth;
  return std::max(kDialogMaxWidth / 2, screen->availableGeometry().width() * 3 / 4);
}

// The widest line the card's wrapped texts would take unwrapped, in the fonts they are drawn
// with (characters the font lacks measured in the face that stands in for them), with the
// labels' own margins.
int unwrapped_text_width(const QWidget* card) {
  int widest = 0;
  for (const QLabel* l : card->findChildren<QLabel*>()) {
    if (!l->wordWrap() || l->isHidden()) continue;
    const QFontMetrics fm(l->font());
    const QMargins m = l->contentsMargins();
    for (const QString& line : l->text().split(QLatin1Char('\n')))
      widest = std::max(widest, fm.horizontalAdvance(line) + m.left() + m.right() + 2 * l->margin() + 2);
  }
  return widest;
}

OpenResult open_now_unguarded(const velowin::DlgSpec& spec_in, const velowin::DlgDone& done_in,
                              std::shared_ptr<OpenDialog>& out) {
  HostState& h = host_state();
  ShellWindow* window = active_window();
  auto d = std::make_shared<OpenDialog>();
  out = d;
  d->spec = spec_in;
  d->done = done_in;
  const velowin::DlgSpec& spec = d->spec;
  std::weak_ptr<OpenDialog> weak = d;

  auto* dialog = new HostDialog(window ? window->window.data() : nullptr, weak);
  dialog->setWindowTitle(qstr(spec.title));
  d->dialog = dialog;
  // A window of text and buttons alone (an alert, a question), shown while the user types (a
  // refused edit's reason): the rest of that typing must not answer it.
  if (spec.fields.empty()) dialog->hold_typing_burst();

  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(24, 20, 24, 20);
  outer->setSpacing(16);
  auto* body = new QHBoxLayout();
  body->setSpacing(14);
  outer->addLayout(body, 1);

  QWidget* card = build_card(d);
  const bool wide = velowin::spec_is_wide(spec);
  const bool tall = velowin::spec_is_tall(spec);
  dialog->setMaximumWidth(wide ? kDialogWideMaxWidth : kDialogMaxWidth);
  dialog->setProperty("velo_max_width", wide ? kDialogWideMaxWidth : kDialogMaxWidth);

  auto* scroller = new QScrollArea(dialog);
  scroller->setObjectName("DialogScroller");
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller->setWidget(card);
  const int most = scroll_max_height(window ? window->window.data() : nullptr);
  scroller->setMaximumHeight(most);
  if (tall) scroller->setMinimumHeight(kScrollMaxHeight);
  {
    // Measured in the fonts the texts are drawn with: the style's, which the card takes only
    // when polished.
    dialog->ensurePolished();
    card->ensurePolished();
    // As wide as the card wants (it never scrolls sideways) and as its texts run unwrapped,
    // within the dialog's maximum and a share of the screen.
    const int icon = spec.warning_icon ? 28 + 14 : 0;
    const int room = std::min((wide ? kDialogWideMaxWidth : kDialogMaxWidth) - 48 - icon,
                              screen_share_width(window ? window->window.data() : nullptr) - 48 - icon);
    const int natural = std::max({card->minimumWidth(), card->minimumSizeHint().width(), card->sizeHint().width(),
                                  unwrapped_text_width(card)});
    // The card's own layout at that width (its hint counts the lines at a width of its own).
    const auto height_at = [card](int w) {
      const int h = card->hasHeightForWidth() ? card->heightForWidth(w) : -1;
      return h > 0 ? h : card->sizeHint().height();
    };
    // A scroll bar only when the texts at the widest they may be are taller than the screen holds.
    const bool scrolls = height_at(std::min(room, natural)) > most;
    const int bar = scrolls ? scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    // A card that scrolls keeps a gap before the bar: a unit ending a row stays clear of it.
    if (scrolls && card->layout()) card->layout()->setContentsMargins(0, 0, kScrollBarGap, 0);
    const int width = std::min(room, natural + bar + (scrolls ? kScrollBarGap : 0));
    scroller->setMinimumWidth(width);
    // The area is as tall as the card wants at that width (wrapped notes take more lines than
    // the card's own hint counts), up to its maximum.
    int height = height_at(width - bar);
    // A note laid out narrower than the hint assumed wraps onto lines the hint does not count:
    // room for two more, where the screen has it, rather than a scroll bar for a line or two.
    if (height > kScrollMaxHeight) height += 2 * card->fontMetrics().height() + 8;
    scroller->setMinimumHeight(std::min(most, std::max(tall ? kScrollMaxHeight : 0, height)));
  }
  d->scroller = scroller;
  {
    // A card with no control to take the keys (a question, a message) makes no stop of Tab.
    bool controls_take_keys = false;
    for (const QWidget* w : card->findChildren<QWidget*>())
      if (w->focusPolicy() & Qt::TabFocus) controls_take_keys = true;
    if (!controls_take_keys) scroller->setFocusPolicy(Qt::NoFocus);
  }
  if (scroller->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !velowin::spec_is_tall(spec) &&
      scroller->minimumHeight() < most)
    dialog->keep_card_whole(scroller, card, most);

  if (spec.warning_icon) {
    auto* icon = new QLabel(dialog);
    icon->setObjectName("DialogWarningIcon");
    icon->setFont(icon_font(28));
    icon->setText(QString::fromStdString(glyph_text(0xE7BA)));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    body->addWidget(icon, 0, Qt::AlignTop);
  }
  body->addWidget(scroller, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  outer->addLayout(buttons);
  auto make_button = [&](const std::u16string& label, const char* name) {
    auto* b = new QPushButton(qstr(label), dialog);
    b->setObjectName(name);
    b->setAccessibleName(qstr(label));
    b->setMinimumWidth(96);
    buttons->addWidget(b);
    return b;
  };
  // An empty caption shows no primary button.
  if (!spec.ok_label.empty()) d->primary = make_button(spec.ok_label, "DialogPrimary");
  if (!spec.other_label.empty()) d->secondary = make_button(spec.other_label, "DialogSecondary");
  if (!spec.cancel_label.empty()) d->close = make_button(spec.cancel_label, "DialogClose");
  // The dialog's own default; a push button that has the focus takes it over meanwhile.
  QPushButton* own_default = spec.cancel_is_default && d->close ? d->close.data() : d->primary.data();
  new DefaultFollowsFocus(dialog, own_default, [] { call_dump_hook(); });

  if (spec.on_drop) {
    dialog->set_drop_target(true);
    // Pastes into multiline text boxes are reported by their controls (controls.cpp).
  }

  if (spec.update) d->spec.update(d->spec.fields, &d->primary_enabled);
  if (d->primary) d->primary->setEnabled(d->primary_enabled);
  // Pictures are drawn once as the dialog opens, so that it never shows empty frames.
  for (const velowin::DlgField& f : d->spec.fields)
    if (f.kind == velowin::kDlgPreview || f.kind == velowin::kDlgCanvas) render_field_picture(d, f);

  h.shown = d;
  set_floating_windows_enabled(false);

  if (d->primary)
    QObject::connect(d->primary, &QPushButton::clicked, dialog, [weak] {
      const std::shared_ptr<OpenDialog> s = weak.lock();
      if (!s || s->closed) return;
      if (s->spec.on_accept) {
        collect_values(s);
        const DialogCodeScope own;
        if (!s->spec.on_accept(s->spec.fields)) {
          if (s->spec.update) s->spec.update(s->spec.fields, &s->primary_enabled);
          sync_controls(s);
          call_dump_hook();
          return;
        }
      }
      QPointer<HostDialog> dlg = s->dialog;
      finish_dialog(s, velowin::DlgButton::primary);
      if (dlg) dlg->done(QDialog::Accepted);
    });
  // The other two buttons finish at once.
  auto finish_on_click = [&](QPushButton* button, velowin::DlgButton as, int code) {
    if (!button) return;
    QObject::connect(button, &QPushButton::clicked, dialog, [weak, as, code] {
      const std::shared_ptr<OpenDialog> s = weak.lock();
      if (!s || s->closed) return;
      QPointer<HostDialog> dlg = s->dialog;
      finish_dialog(s, as);
      if (dlg) dlg->done(code);
    });
  };
  finish_on_click(d->secondary, velowin::DlgButton::secondary, QDialog::Accepted);
  finish_on_click(d->close, velowin::DlgButton::close, QDialog::Rejected);
  // Escape, the close box, dismiss and every other ending.
  QObject::connect(dialog, &QDialog::finished, dialog, [weak, dialog](int) {
    const std::shared_ptr<OpenDialog> s = weak.lock();
    if (s) finish_dialog(s, velowin::DlgButton::close);
    dialog->deleteLater();
  });

  if (spec.tick_ms >= 1 && spec.on_tick) {
    auto* timer = new QTimer(dialog);
    timer->setInterval(spec.tick_ms);
    QObject::connect(timer, &QTimer::timeout, dialog, [weak] {
      const std::shared_ptr<OpenDialog> s = weak.lock();
      if (!s || s->closed) return;
      const DialogCodeScope own;
      s->spec.on_tick(s->spec.fields);
      if (s->spec.update) s->spec.update(s->spec.fields, &s->primary_enabled);
      sync_controls(s);
      call_dump_hook();
    });
    timer->start();
    d->tick_timer = timer;
  }

  call_dump_hook();
  dialog->adjustSize();
  dialog->open();
  return OpenResult::opened;
}

void finish_dialog(const std::shared_ptr<OpenDialog>& d, velowin::DlgButton button) {
  if (!d || d->closed) return;
  HostState& h = host_state();
  d->closed = true;
  if (d->tick_timer) {
    d->tick_timer->stop();
    d->tick_timer->deleteLater();
    d->tick_timer = nullptr;
  }
  collect_values(d);
  velowin::DlgValues values;
  values.fields = d->spec.fields;
  const velowin::DlgDone done = d->done;
  const std::function<void(velowin::DlgButton)> on_closed = d->spec.on_closed;
  if (h.shown == d) {
    h.shown.reset();
    h.turn_pending = true;
  }
  // Off the screen before its continuation runs: a window-modal dialog still up would hold every
  // window the continuation opens (a question, a file dialog) behind it, and none would take input.
  if (d->dialog) d->dialog->hide();
  call_dump_hook();
  {
    const DialogCodeScope own;
    if (done) run_guarded("dialog continuation", [&] { done(button, values); });
    if (on_closed) run_guarded("dialog closed", [&] { on_closed(button); });
  }
  if (ShellWindow* w = active_window())
    if (QWidget* canvas = canvas_widget(w->id)) canvas->setFocus(Qt::OtherFocusReason);
  if (h.pending.empty()) set_floating_windows_enabled(true);
  post_turn(&drain_turn);
}

}  // namespace velowinui
