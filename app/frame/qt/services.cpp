// Small services of the window layer: message boxes, the beep, desktop metrics, breadcrumbs,
// handler failure reports, text conversion, the program's folder and the floating windows'
// enable switch.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleHints>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/canvas/backend.h"
#include "app/frame/qt/frame_qt.h"
#include "app/canvas/host_hooks.h"
#include "foundation/utf.h"

namespace velowinui {

namespace {

// Keeps the caller's pointer and copies no text, so a name must stay readable for as long as the
// ring may be read; a string literal does.
struct Breadcrumb {
  const char* name = nullptr;
  WindowId window = 0;
};
constexpr std::size_t kBreadcrumbRing = 128;
std::array<Breadcrumb, kBreadcrumbRing> g_ring;
// Counts breadcrumbs since the start and never wraps to the ring's size itself; the remainder by
// 128 picks the slot. Count 129 lands in slot 1, over the entry written at count 1.
std::atomic<std::uint64_t> g_ring_next{0};

// The list is made on first call, so a listener can register while other globals are still being
// constructed.
std::vector<std::function<void(bool)>>& floating_listeners() {
  static std::vector<std::function<void(bool)>> list;
  return list;
}

}  // namespace

int message_box(WindowId owner, const std::string& caption, const std::string& text, unsigned type) {
  const std::string title = caption.empty() ? std::string("Velomark") : caption;
  const unsigned buttons = type & 0xF;
  // Without a widget application no box can be shown: the text goes to stderr and the caller gets
  // the agreeing answer, Yes or OK, even when Cancel was among the choices.
  if (!QCoreApplication::instance() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
  }
  QWidget* parent = window_widget(owner != kNoWindow ? owner : current_window_id());
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(title));
  box.setText(QString::fromStdString(text));
  switch (type & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  // Buttons that are not offered stay null, and the mapping after the box closes relies on that.
  QAbstractButton *yes = nullptr, *no = nullptr, *ok = nullptr, *cancel = nullptr;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    yes = box.addButton(QMessageBox::Yes);
    no = box.addButton(QMessageBox::No);
    if (buttons == MB_YESNOCANCEL) cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(static_cast<QPushButton*>(yes));
  } else {
    ok = box.addButton(QMessageBox::Ok);
    if (buttons == MB_OKCANCEL) cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(static_cast<QPushButton*>(ok));
  }
  // Escape and the title bar's close then count as Cancel.
  if (cancel) box.setEscapeButton(cancel);
  // exec() runs a nested event loop in which other windows still get events, so the floating
  // windows are switched off around it.
  set_floating_windows_enabled(false);
  box.exec();
  set_floating_windows_enabled(true);
  QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == yes) return IDYES;
  if (clicked && clicked == no) return IDNO;
  if (clicked && clicked == ok) return IDOK;
  // Reached for Cancel and for a box closed without a button. The mildest choice on offer is
  // returned: Cancel if there is one, else No, else OK.
  if (cancel) return IDCANCEL;
  return yes ? IDNO : IDOK;
}

void message_beep(unsigned) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

int wheel_scroll_lines() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 3;
  const int lines = QApplication::wheelScrollLines();
  // A zero or negative setting would stop scrolling, so it falls back to 3, the same value as
  // without an application.
  return lines > 0 ? lines : 3;
}

unsigned double_click_time_ms() {
  if (!QGuiApplication::instance()) return 500;
  const int t = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  return t > 0 ? unsigned(t) : 500;
}

int double_click_distance() {
  if (!QGuiApplication::instance()) return 4;
  const int d = QGuiApplication::styleHints()->mouseDoubleClickDistance();
  return d > 0 ? d : 4;
}

std::atomic<void (*)(const char*, int)> g_breadcrumb_sink{nullptr};

// A null sink turns forwarding off; the ring goes on recording.
void set_breadcrumb_sink(void (*sink)(const char* what, int window)) { g_breadcrumb_sink = sink; }

void breadcrumb(const char* what) {
  if (!what || !*what) return;
  // The atomic increment gives concurrent callers different counts.
  const std::uint64_t slot = g_ring_next.fetch_add(1) % kBreadcrumbRing;
  const WindowId window = current_window_id();
  g_ring[slot] = Breadcrumb{what, window};
  if (const auto sink = g_breadcrumb_sink.load()) sink(what, int(window));
}

// Returns the names oldest first. With 130 recorded, first is 2, and the walk reads slots 2 to
// 127, then 0 and 1.
std::vector<std::string> breadcrumbs() {
  std::vector<std::string> out;
  const std::uint64_t next = g_ring_next.load();
  const std::uint64_t first = next > kBreadcrumbRing ? next - kBreadcrumbRing : 0;
  for (std::uint64_t i = first; i < next; ++i)
    if (const char* n = g_ring[i % kBreadcrumbRing].name) out.emplace_back(n);
  return out;
}

// Call it from inside a catch block: the bare throw rethrows the exception being handled, and with
// none active it ends the process. False means it was no WindowError and nothing was reported.
bool report_handler_exception(const char* where) {
  std::string message;
  try {
    throw;
  } catch (const WindowError& e) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", e.code());
    message = std::string(code) + " " + e.what();
  } catch (...) {
    return false;
  }
  // A failure while reporting is swallowed, so it can't escape from the handler that is already
  // dealing with one; the exception still counts as reported.
  try {
    breadcrumb("handler failed");
    const std::string text = std::string(where ? where : "?") + ": " + message;
    veloui::canvas_log("WinUI: handler failed: " + text);
    velowin::append_error("The action could not be completed (" + text + ").");
  } catch (...) {
  }
  return true;
}

std::u16string to_wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  return velo::utf8_decode_to_utf16(utf8);
}

std::string to_narrow(const std::u16string& text) {
  if (text.empty()) return {};
  return velo::utf16_to_utf8(text);
}

std::string exe_dir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link can't be read the result is ".", which makes paths built on it relative to the
  // working directory.
  if (ec || !self.has_parent_path()) return ".";
  return self.parent_path().string();
}

void set_floating_windows_enabled(bool enabled) {
  // Iterates over a copy, so a listener that registers another one doesn't invalidate the loop;
  // the new one is first called at the next switch.
  const auto listeners = floating_listeners();
  for (const auto& l : listeners) l(enabled);
}

void add_floating_windows_listener(std::function<void(bool enabled)> listener) {
  // Empty functions are dropped because calling one would throw. Nothing here removes a listener,
  // so what it captures must outlive the use of the switch.
  if (listener) floating_listeners().push_back(std::move(listener));
}

}  // namespace velowinui
