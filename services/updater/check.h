// The updater's front inside the running editor: when the feed is read (once at start-up under
// a set of rules, or on the user's command), the read on a worker thread, and exactly one outcome
// on the user-interface thread: silence, the up-to-date notice, an error, the reason updates are
// off, or the offer with the release notes. Everything the worker says to the user-interface
// thread goes through the updater message (kUpdaterMessage), which on_message dispatches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/updater/appcast.h"
#include "services/updater/ui.h"

namespace veloupdate {

// The last finished check, replaced whole by each one; guarded by updater_mutex.
struct CheckResult {
  bool ok = false;
  std::string error;
  std::vector<AppcastItem> items;
};
extern CheckResult check_result;

// The feed address: VELO_UPDATE_FEED when it holds 1 to 2047 bytes (taken as it stands), else the
// build's.
std::string feed_url();
// Reads and parses the feed at the address: ok with the items, or an error text (the transport's,
// "HTTP " and the status, or "the update feed could not be read").
CheckResult read_feed(const std::string& url);

// Start-up, once the main window exists: cleans the updates folder and posts the automatic check
// (unless VELO_NO_SPLASH is set to a value not starting with '0').
void post_start_check(WindowId window);
// The menu command (manual true): reads the feed whatever the automatic-check rules say.
void check_for_updates(WindowId window, bool manual);
// The window procedure's handler of kUpdaterMessage.
void on_message(WindowId window, std::uint64_t wparam, std::int64_t lparam);

// The automatic-check rules: never on the very first launch, not when switched off or without an
// update key, not within 600 seconds of the last successful read, not while staging runs.
void auto_check(WindowId window);
// What the automatic-check rules decide, given the settings (auto_setting -1 unset, 0 off, 1 on)
// and the times in seconds since 1970.
enum class AutoCheck { first_launch, switched_off, no_key, too_soon, staging, run };
AutoCheck auto_check_decision(bool launched_before, int auto_setting, bool have_key, long long last_check,
                              long long now, bool staging);
// The check thread's body.
void check_worker(WindowId window, bool manual);

// The offer: with release notes as a dialog with the notes field, else a plain question.
void offer_update(WindowId window, const AppcastItem& item, std::function<void(bool install)> done);
// "Velomark 26.15 is now available — you have 26.14." and the download size when known.
std::string available_text(const AppcastItem& item);
void say_updates_disabled(WindowId window, const AppcastItem& item, const std::string& reason);
void say_up_to_date(WindowId window);

// A translated text with a printf-style number in it ("%llu KB", "%.1f MB") filled in without
// the locale's decimal separator.
std::string size_text(std::uint64_t length);

}  // namespace veloupdate
