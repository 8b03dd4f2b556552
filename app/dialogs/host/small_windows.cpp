// The program's own small modal windows: the confirmation without a dialog host and the password
// window. Each runs its own event loop, disables the other windows meanwhile and is laid out in
// pixels of the owner's DPI.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_host.h"
#include "app/dialogs/host/host_qt.h"
#include "app/dialogs/host/window_keys.h"
#include "app/dialogs/theming.h"
#include "app/frame/glyphs.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

bool widgets_up() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QFont font_of(const DialogFont& f) {
  QFont q(QString::fromStdString(f.family));
  q.setPixelSize(std::max(1, int(std::lround(f.pixel_size))));
  q.setWeight(f.weight >= 700 ? QFont::Bold : QFont::Normal);
  return q;
}

// A small window with its own loop: Return and Enter press the focused button (the default one
// while the focus is in the box), and so does Space; Escape and the close box answer "no". Modal
// over every other window, so that it takes input whatever else shows (a dialog that has not yet
// gone, a file dialog it was asked from).
class SmallWindow : public QDialog {
 public:
  explicit SmallWindow(QWidget* over) : QDialog(over) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
  }
  bool done_ = false;
  bool answer_ = false;

  void answer(bool yes) {
    done_ = true;
    answer_ = yes;
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    answer(false);
    QDialog::closeEvent(event);
  }
  void reject() override { answer(false); }
  void accept() override { answer(true); }
};

// The window a small window goes over: the modal one in front (it is stacked over that one),
// else the owner.
QWidget* window_to_go_over(QWidget* owner) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() ? modal : owner;
}

// The window lives on the heap: a window over it that closes meanwhile (the quit of a scripted
// run) takes it along, and the guard tells.
struct OwnedWindow {
  QPointer<SmallWindow> window;
  explicit OwnedWindow(QWidget* over) : window(new SmallWindow(over)) {}
  ~OwnedWindow() { delete window.data(); }
  OwnedWindow(const OwnedWindow&) = delete;
  OwnedWindow& operator=(const OwnedWindow&) = delete;
};

// The buttons that answer: OK yes, the other no.
void connect_answers(SmallWindow* w, QPushButton* yes, QPushButton* no) {
  QObject::connect(yes, &QPushButton::clicked, w, [w] { w->answer(true); });
  QObject::connect(no, &QPushButton::clicked, w, [w] { w->answer(false); });
}

// Places the window (its client size in the owner's pixels) and runs it until answered, in the
// dialog host's dump meanwhile.
bool run_small_window(const QPointer<SmallWindow>& w, WindowId owner, QWidget* focus, int client_w, int client_h,
                      const velowinui::SmallWindowShown& shown) {
  QScreen* screen = w->parentWidget() ? w->parentWidget()->screen() : QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  // Screen pixels to the toolkit's device-independent ones.
  const int dw = int(std::lround(client_w / ratio)), dh = int(std::lround(client_h / ratio));
  w->setFixedSize(dw, dh);
  int x = 0, y = 0;
  dialog_position(owner, client_w, client_h, &x, &y);
  w->move(int(std::lround(x / ratio)), int(std::lround(y / ratio)));
  w->show();
  w->raise();
  w->activateWindow();
  apply_dark_title_bar(std::uint64_t(w->winId()));
  ModalScope scope;
  scope.disable_thread_windows(std::uint64_t(w->winId()));
  if (focus) focus->setFocus(Qt::OtherFocusReason);
  {
    const velowinui::SmallWindowScope listed(shown);
    while (w && !w->done_) {
      // Blocks until something happens (the form with a time limit never waits: it would spin).
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      // The program is going away (its last window closed, or the loop was told to quit).
      if (QCoreApplication::closingDown()) break;
    }
    // Gone from the screen before the dump says so, and before the caller goes on.
    if (w) w->hide();
  }
  scope.restore();
  const bool answer = w && w->answer_;
  if (QWidget* o = velowinui::window_widget(owner != 0 ? owner : velowinui::current_window_id())) o->activateWindow();
  return answer;
}

std::string utf8_of(const std::u16string& s) { return s.empty() ? std::string() : velo::utf16_to_utf8(s); }

// The dump of a window with these texts and buttons (those not empty, OK first).
velowinui::SmallWindowShown shown_as(const std::u16string& title, const std::u16string& message,
                                     const std::u16string& informative, const std::u16string& ok_label,
                                     const std::u16string& cancel_label) {
  velowinui::SmallWindowShown shown;
  shown.dump.open = true;
  shown.dump.title = utf8_of(title);
  shown.dump.message = utf8_of(message);
  shown.dump.informative = utf8_of(informative);
  for (const std::u16string* label : {&ok_label, &cancel_label})
    if (!label->empty()) shown.dump.buttons.push_back(utf8_of(*label));
  shown.dump.primary_enabled = !ok_label.empty();
  return shown;
}

// The two fonts at the owner's DPI, in the toolkit's device-independent pixels.
std::pair<QFont, QFont> window_fonts(const DpiInfo& dpi, double ratio) {
  const DialogFont normal = dialog_font(dpi, 400), bold = dialog_font(dpi, 700);
  QFont qnormal = font_of(normal), qbold = font_of(bold);
  qnormal.setPixelSize(std::max(1, int(std::lround(normal.pixel_size / ratio))));
  qbold.setPixelSize(std::max(1, int(std::lround(bold.pixel_size / ratio))));
  return {qnormal, qbold};
}

QLabel* static_text(QWidget* parent, const QString& text, const QFont& font, int x, int y, int w, int h, double r) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setText(text);
  l->setFont(font);
  l->setGeometry(int(std::lround(x / r)), int(std::lround(y / r)), int(std::lround(w / r)), int(std::lround(h / r)));
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QPushButton* push_button(QWidget* parent, const std::u16string& text, const QFont& font, int x, int y, int w, int h,
                         double r) {
  // Ampersands show literally, not as mnemonics.
  auto* b = new QPushButton(velowinui::qstr(escape_ampersands(text)), parent);
  b->setFont(font);
  b->setGeometry(int(std::lround(x / r)), int(std::lround(y / r)), int(std::lround(w / r)), int(std::lround(h / r)));
  return b;
}

}  // namespace

bool run_confirm_window(WindowId owner, const std::u16string& title, const std::u16string& message,
                        const std::u16string& informative, const std::u16string& ok_label,
                        const std::u16string& cancel_label, bool cancel_is_default) {
  if (!widgets_up()) return false;
  QWidget* owner_widget = velowinui::window_widget(owner != 0 ? owner : velowinui::current_window_id());
  return velowinui::confirm_over(owner_widget, owner, title, message, informative, ok_label, cancel_label,
                                 cancel_is_default);
}

bool ask_password_window(velowinui::WindowId owner, const std::string& file_name, const std::string& message,
                         std::string* password) {
  if (!widgets_up()) return false;
  QWidget* owner_widget = velowinui::window_widget(owner != 0 ? owner : velowinui::current_window_id());
  if (!owner_widget) return false;
  const DpiInfo dpi = window_dpi(owner);
  auto px = [&](double v) { return dpi.px(v); };
  const int m = px(18), W = px(340), h = px(22);
  // The window's own texts are not translated; the buttons are.
  const QString heading = QString::fromUtf8("Enter the password for \xE2\x80\x9C") + QString::fromStdString(file_name) +
                          QString::fromUtf8("\xE2\x80\x9D.");
  const QString reason = QString::fromStdString(password_window_reason(message));
  // A long file name or reason wraps: its box grows by the lines it takes, and what is below
  // moves down with it.
  const int heading_h = std::max(h, measure_text_height(dialog_font(dpi, 700), velowinui::u16(heading), W));
  const int reason_h = std::max(h, measure_text_height(dialog_font(dpi, 400), velowinui::u16(reason), W));
  const int grown = heading_h + reason_h - 2 * h;
  const int client_w = 2 * m + W;
  const int client_h = 2 * m + px(18) + 3 * h + px(10) + px(6) + px(24) + grown;
  const OwnedWindow owned(window_to_go_over(owner_widget));
  SmallWindow* w = owned.window;
  w->setObjectName("VELOPasswordDialog");
  w->setWindowTitle("Velomark");
  QScreen* screen = owner_widget->screen();
  const double r = screen ? screen->devicePixelRatio() : 1.0;
  const auto [qnormal, qbold] = window_fonts(dpi, r);
  static_text(w, heading, qbold, m, m, W, heading_h, r)->setObjectName("PasswordHeading");
  static_text(w, reason, qnormal, m, m + heading_h + px(6), W, reason_h, r)->setObjectName("PasswordMessage");
  auto* edit = new QLineEdit(w);
  edit->setObjectName("PasswordEdit");
  edit->setEchoMode(QLineEdit::Password);
  edit->setFont(qnormal);
  edit->setMaxLength(511);
  edit->setGeometry(int(std::lround(m / r)), int(std::lround((m + 2 * h + grown + px(16)) / r)),
                    int(std::lround(W / r)), int(std::lround(h / r)));
  const int by = m + 3 * h + grown + px(16) + px(18);
  const std::u16string cancel_label = velo::utf8_decode_to_utf16(veloui::tr("Cancel"));
  const std::u16string open_label = velo::utf8_decode_to_utf16(veloui::tr("Open"));
  QPushButton* cancel = push_button(w, cancel_label, qnormal, 2 * m + W - 2 * px(90) - px(8) - m, by, px(90), px(24), r);
  cancel->setObjectName("PasswordCancel");
  QPushButton* open = push_button(w, open_label, qnormal, 2 * m + W - px(90) - m, by, px(90), px(24), r);
  open->setObjectName("PasswordOpen");
  new velowinui::DefaultFollowsFocus(w, open, [] { velowinui::call_dump_hook(); });
  // Tab never leaves the box.
  cancel->setFocusPolicy(Qt::NoFocus);
  open->setFocusPolicy(Qt::NoFocus);
  connect_answers(w, open, cancel);
  velowinui::SmallWindowShown shown =
      shown_as(u"Velomark", velowinui::u16(heading), velowinui::u16(reason), open_label, cancel_label);
  velowin::DlgField box;
  box.kind = kDlgPassword;
  box.id = "password";
  shown.dump.fields.push_back(dump_field(box));
  shown.password = edit;
  shown.window = w;
  shown.named = {{"primary", open}, {"close", cancel}, {"password", edit}};
  // What the dump shows follows the typing (as stars).
  QObject::connect(edit, &QLineEdit::textEdited, w, [] { velowinui::call_dump_hook(); });
  velowinui::set_floating_windows_enabled(false);
  const bool accepted = run_small_window(owned.window, owner, edit, client_w, client_h, shown);
  if (owned.window) {
    if (accepted && password) *password = edit->text().toStdString();
    // The typed text goes no further than the caller's string.
    QString typed = edit->text();
    typed.fill(QChar(0));
    edit->clear();
  }
  velowinui::set_floating_windows_enabled(true);
  return accepted;
}

}  // namespace velowin

namespace velowinui {

bool confirm_over(QWidget* over, WindowId owner, const std::u16string& title, const std::u16string& message,
                  const std::u16string& informative, const std::u16string& ok_label, const std::u16string& cancel_label,
                  bool cancel_is_default) {
  using namespace velowin;
  if (!widgets_up()) return false;
  const DpiInfo dpi = window_dpi(owner);
  auto px = [&](double v) { return dpi.px(v); };
  const DialogFont normal = dialog_font(dpi, 400), bold = dialog_font(dpi, 700);
  int bw = px(90);
  for (const std::u16string* label : {&ok_label, &cancel_label})
    if (!label->empty()) bw = std::max(bw, measure_text_width(normal, *label) + px(28));
  const int L = measure_text_height(bold, message, px(340));
  const int M = measure_text_height(normal, informative, px(340));
  const int G = M > 0 ? px(8) : 0;
  const int C = std::max(px(32), L + G + M);
  const int W = px(340) + 2 * px(18) + px(14) + px(32);
  const int H = C + px(18) + 2 * px(18) + px(24);

  const OwnedWindow owned(window_to_go_over(over));
  SmallWindow* w = owned.window;
  w->setObjectName("VELOConfirmDialog");
  w->setWindowTitle(qstr(title));
  QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
  const double r = screen ? screen->devicePixelRatio() : 1.0;
  const auto [qnormal, qbold] = window_fonts(dpi, r);

  auto* icon = new QLabel(w);
  icon->setFont(icon_font(px(32) / r));
  icon->setText(QString::fromStdString(glyph_text(0xE7BA)));
  icon->setGeometry(int(std::lround(px(18) / r)), int(std::lround(px(18) / r)), int(std::lround(px(32) / r)),
                    int(std::lround(px(32) / r)));
  const int text_x = px(18) + px(32) + px(14);
  QLabel* m = static_text(w, qstr(message), qbold, text_x, px(18), px(340), L, r);
  m->setObjectName("ConfirmMessage");
  if (M > 0)
    static_text(w, qstr(informative), qnormal, text_x, px(18) + L + G, px(340), M, r)->setObjectName("ConfirmInformative");
  const int Y = px(18) + C + px(18);
  QPushButton* cancel = push_button(w, cancel_label, qnormal, W - 2 * bw - px(8) - px(18), Y, bw, px(24), r);
  cancel->setObjectName("ConfirmCancel");
  QPushButton* ok = push_button(w, ok_label, qnormal, W - bw - px(18), Y, bw, px(24), r);
  ok->setObjectName("ConfirmOk");
  // Without a cancel label it is an alert: OK alone (Escape still closes it).
  if (cancel_label.empty()) {
    cancel->hide();
    cancel_is_default = false;
  }
  new DefaultFollowsFocus(w, cancel_is_default ? cancel : ok, [] { call_dump_hook(); });
  connect_answers(w, ok, cancel);
  set_floating_windows_enabled(false);
  SmallWindowShown shown = shown_as(title, message, informative, ok_label, cancel_label);
  shown.window = w;
  shown.named = {{"primary", ok}, {"close", cancel}};
  const bool answer = run_small_window(owned.window, owner, cancel_is_default ? cancel : ok, W, H, shown);
  set_floating_windows_enabled(true);
  return answer;
}

}  // namespace velowinui
