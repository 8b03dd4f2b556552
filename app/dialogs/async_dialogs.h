// velowin: the four small dialogs of the whole program (an alert, a yes-or-no confirmation, a
// whole-number question and the save-changes question) and the alert hold.
//
// With a dialog host each is a DlgSpec shown through dialog_show_spec_async: the function
// returns at once and the callback runs later, on the user-interface thread, when the dialog
// closes. Without one (early start-up), or when the host refuses the spec, the alert and the
// save-changes question use the frame's message box, the confirmation its own modal window, and
// the number question answers (false, initial); on those paths the callback runs before the
// function returns.
//
// Owners are window ids (0: the current window). Texts come as UTF-16 (null means empty unless a
// default is named) or, in the overloads, as UTF-8. Callbacks are taken by value; an empty one is
// simply not called. Qt-free; user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/frame/shell_message.h"

namespace velowin {

using velowinui::WindowId;

// Save-changes answers (IDYES, IDNO, IDCANCEL).
inline constexpr int kSaveChangesSave = 6;
inline constexpr int kSaveChangesDontSave = 7;
inline constexpr int kSaveChangesCancel = 2;

// One button; an empty or null title becomes "Velomark". `done` runs once the alert is gone.
// While alerts are held (defer_alerts) the alert is queued instead, without its owner. `warning`
// false drops the warning sign: the alert reports something that worked.
void dialog_alert_async(WindowId owner, const char16_t* title, const char16_t* message, std::function<void()> done,
                        bool warning = true);
void dialog_alert_async(WindowId owner, const std::string& title, const std::string& message,
                        std::function<void()> done = {}, bool warning = true);

// `done(true)` when the user chose the OK button. Null labels: "OK" and the translated "Cancel".
// When the host refuses the dialog, the confirmation window answers instead. `warning` false drops
// the warning sign: the card reports something that worked.
void dialog_confirm_async(WindowId owner, const char16_t* title, const char16_t* message, const char16_t* informative,
                          const char16_t* ok_label, const char16_t* cancel_label, bool cancel_is_default,
                          std::function<void(bool)> done, bool warning = true);
// Empty labels take the defaults.
void dialog_confirm_async(WindowId owner, const std::string& title, const std::string& message,
                          const std::string& informative, const std::string& ok_label, const std::string& cancel_label,
                          bool cancel_is_default, std::function<void(bool)> done, bool warning = true);

// The line under a password window's "Enter the password for “NAME”.": the reason the open
// gave, except that a first attempt's "Enter the password to open it." would ask twice, so it
// becomes "This document is password protected.".
std::string password_window_reason(const std::string& message);

// (true, the entered number) or (false, initial); (false, initial) at once without a host or
// when the host refuses the spec.
void dialog_ask_number_async(WindowId owner, const char16_t* title, const char16_t* prompt, int initial,
                             std::function<void(bool, int)> done);
void dialog_ask_number_async(WindowId owner, const std::string& title, const std::string& prompt, int initial,
                             std::function<void(bool, int)> done);

// 6 save, 7 don't save, 2 cancel (also a dismissed or dropped dialog). VELO_SAVE_CHANGES
// ("save", "dontsave" / "don'tsave", "cancel", any case) answers at once, showing nothing. An
// empty name asks about "Untitled".
void dialog_save_changes_async(WindowId owner, const char16_t* document_name, std::function<void(int)> done);
void dialog_save_changes_async(WindowId owner, const std::string& document_name, std::function<void(int)> done);

// -- Alert hold: while the count is above 0 alerts wait in a queue (title, message, done) and are
// replayed, without owner, by flush_queued_alerts (the dialog host posts it when it installs).

void defer_alerts();
void resume_alerts();  // never below 0
inline void hold_alerts() { defer_alerts(); }
inline void release_alerts() { resume_alerts(); }
int alert_hold_count();
int queued_alert_count();
// Moves the queue out and shows each entry in order; alerts raised meanwhile queue again only
// while the count is above 0.
void flush_queued_alerts();

// Holds alerts for the life of the scope.
class AlertHold {
 public:
  AlertHold() { defer_alerts(); }
  ~AlertHold() { resume_alerts(); }
  AlertHold(const AlertHold&) = delete;
  AlertHold& operator=(const AlertHold&) = delete;
};

// -- Pieces of the dialogs, for their callers and tests

// VELO_SAVE_CHANGES as an answer: 6, 7, 2, or 0 for none (unset, 32 characters or more, any
// other text).
int scripted_save_changes_answer();
// The number question's parse: leading blanks, an optional sign, digits up to the first other
// character; 0 without digits. Saturates at the int range.
int parse_leading_int(const std::u16string& text);
// "Do you want to save the changes made to the document “NAME”?" (translated head).
std::u16string save_changes_question(const std::u16string& document_name);

// The confirmation window without a host: modal, with its own event loop; true for OK. False
// when it cannot be made (no window layer).
bool run_confirm_window(WindowId owner, const std::u16string& title, const std::u16string& message,
                        const std::u16string& informative, const std::u16string& ok_label,
                        const std::u16string& cancel_label, bool cancel_is_default);

}  // namespace velowin
