// The dialog host's Qt side: the record of the shown dialog, the queue of waiting requests, and
// the steps, controls, card, synchronisation and collection that work on them. Private to this
// folder and its tests.
//
// One dialog shows at a time, as a window-modal QDialog over the main window that asked. Event
// handlers hold only weak references (std::weak_ptr) to the dialog's record; the host's
// `shown` is the only lasting strong one, so a handler that runs after the dialog closed finds
// it gone or `closed` and does nothing.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace velowinui {

struct ShellWindow;

// The dialog window: a QDialog whose key and drop events reach the host.
class HostDialog;

struct OpenDialog {
  velowin::DlgSpec spec;
  velowin::DlgDone done;
  QPointer<HostDialog> dialog;
  QPointer<QPushButton> primary, secondary, close;
  std::vector<std::pair<std::string, QPointer<QWidget>>> controls;
  std::vector<std::pair<std::string, QPointer<QWidget>>> cells;
  std::vector<QPointer<QWidget>> rows;
  QPointer<QScrollArea> scroller;
  int last_segment = -1;
  bool syncing = false;
  bool closed = false;
  bool primary_enabled = true;
  QPointer<QTimer> tick_timer;
  // Set once the user edited a password box: only then is its text collected.
  std::vector<std::string> edited_passwords;
  // Ctrl+V was announced to on_drop and its paste into a multiline box is still to come: the
  // paste is not announced a second time.
  bool paste_announced = false;

  QWidget* control(const std::string& id) const;
  QWidget* cell(const std::string& id) const;
  bool password_edited(const std::string& id) const;
};

struct PendingDialog {
  velowin::DlgSpec spec;
  velowin::DlgDone done;
  WindowId window_id = kNoWindow;
  // Set for a file dialog's place in the line: the queue sets it true when its turn comes.
  std::shared_ptr<bool> file_turn;
};

enum class OpenResult { opened = 0, root_not_ready = 1, failed = 2 };

// One of the program's own small windows (a confirmation, the password window) while its loop
// runs: what the dump shows of it. A password box's text is read only as the dump is made.
struct SmallWindowShown {
  velowin::DlgDump dump;
  QPointer<QLineEdit> password;
  // The window, and its buttons and box as the dump names them.
  QPointer<QWidget> window;
  std::vector<std::pair<std::string, QPointer<QWidget>>> named;
};

// -- Host state and turns (host_state.cpp)

struct HostState {
  bool installed = false;
  std::shared_ptr<OpenDialog> shown;
  std::vector<PendingDialog> pending;
  bool turn_pending = false;
  int root_wait_rounds = 0;
  QPointer<QTimer> root_wait_timer;
  // File dialogs running their own loop: host requests made meanwhile wait behind them.
  int file_dialogs_open = 0;
  // Inside a dialog's own code (its actions, changes, ticks and completion): a file dialog it
  // asks for opens at once, over it.
  int dialog_code_depth = 0;
  // The small windows whose loops run, innermost last: the dump shows the innermost, and host
  // dialogs asked meanwhile wait until the last has closed.
  std::vector<const SmallWindowShown*> small_windows;
};
// Registers a small window with the host for as long as it lives, the dump written as it comes
// and goes.
class SmallWindowScope {
 public:
  explicit SmallWindowScope(const SmallWindowShown& shown);
  ~SmallWindowScope();
  SmallWindowScope(const SmallWindowScope&) = delete;
  SmallWindowScope& operator=(const SmallWindowScope&) = delete;

 private:
  const SmallWindowShown* shown_;
};
// Counts the dialog's own code for as long as it lives.
struct DialogCodeScope {
  DialogCodeScope();
  ~DialogCodeScope();
  DialogCodeScope(const DialogCodeScope&) = delete;
  DialogCodeScope& operator=(const DialogCodeScope&) = delete;
};
HostState& host_state();

// Work on a later turn of the event loop, guarded as "dialog_post_ui"; at once without a window.
void post_to_dispatcher(std::function<void()> work);
// The host's own turns: later when a window exists, else at once.
void post_turn(void (*fn)());
// Calls fn; a WindowError is reported under the label and contained (false); any other
// exception propagates.
bool run_guarded(const char* label, const std::function<void()>& fn);
// The shell's dialog-dump hook (ShellHooks member 24) when set.
void call_dump_hook();

void change_step(const std::weak_ptr<OpenDialog>& weak);
void action_step(const std::weak_ptr<OpenDialog>& weak, const std::string& id);
void refresh_step();
void dismiss_dialog();
void bring_dialog_forward();

// -- Requests and the queue (queue.cpp)

bool request_dialog(const velowin::DlgSpec& spec, velowin::DlgDone done);
OpenResult try_open(const velowin::DlgSpec& spec, const velowin::DlgDone& done);
// The window's root when it can host a dialog (built and shown), else null.
QWidget* xaml_root_of(ShellWindow* window);
bool arm_root_wait();
void drain_queue();
void drain_turn();
// A file dialog asked while a host dialog shows or waits, by other code than that dialog's own,
// waits for its turn in the queue in a loop of its own (modal over `owner`); false when the wait
// ended otherwise (the queue dropped, the owner closing, the program quitting). Every true is
// followed by end_file_dialog_turn once the file dialog has closed.
bool wait_file_dialog_turn(WindowId owner);
void end_file_dialog_turn();
inline constexpr int kRootWaitMs = 50;
inline constexpr int kRootWaitRounds = 200;

// -- The dialog window (dialog_window.cpp)

OpenResult open_now_unguarded(const velowin::DlgSpec& spec, const velowin::DlgDone& done,
                              std::shared_ptr<OpenDialog>& out);
void finish_dialog(const std::shared_ptr<OpenDialog>& dialog, velowin::DlgButton button);
inline constexpr int kDialogWideMaxWidth = 760;
inline constexpr int kDialogMaxWidth = 548;
inline constexpr int kScrollMaxHeight = 460;
// The scroll area's greatest height for a dialog over that window: kScrollMaxHeight, or more on a
// screen with room for the whole card (its free height less the title, margins and buttons).
int scroll_max_height(const QWidget* owner);
inline constexpr int kWidePreviewWidth = 480;

// -- The small windows (small_windows.cpp)

// The confirmation window over `over` (a window of the program, or a file dialog open over one),
// modal over every other window; true for OK. run_confirm_window puts it over its owner. An empty
// cancel label makes it an alert with OK alone.
bool confirm_over(QWidget* over, WindowId owner, const std::u16string& title, const std::u16string& message,
                  const std::u16string& informative, const std::u16string& ok_label, const std::u16string& cancel_label,
                  bool cancel_is_default);

// -- Controls (controls.cpp)

struct BuiltField {
  QWidget* outer = nullptr;    // what the cell holds (the control, or the control under its header)
  QWidget* control = nullptr;  // the input control itself; null when the kind makes none
  bool label_above = false;    // the label is shown as a header above the control
};
BuiltField build_field(const std::shared_ptr<OpenDialog>& dialog, const velowin::DlgField& field, QWidget* parent);
QLabel* make_text_block(const std::u16string& text, bool secondary, QWidget* parent);
// The colour's brush as a style sheet for a colour well.
QString color_well_style(std::uint32_t argb);
QString qstr(const std::u16string& text);
std::u16string u16(const QString& text);
std::string utf8(const std::u16string& text);

// -- Card, synchronisation, collection (card.cpp, sync.cpp, collect.cpp)

QWidget* build_card(const std::shared_ptr<OpenDialog>& dialog);
void sync_controls(const std::shared_ptr<OpenDialog>& dialog);
void render_picture(const std::shared_ptr<OpenDialog>& dialog, const velowin::DlgField& field, QLabel* image);
// The picture of a preview or canvas field, through its control.
void render_field_picture(const std::shared_ptr<OpenDialog>& dialog, const velowin::DlgField& field);
void collect_values(const std::shared_ptr<OpenDialog>& dialog);
velowin::DlgDump dump_dialog();

// The display scale pictures are rendered at (the active window's, in 1..3).
double picture_scale();

}  // namespace velowinui
