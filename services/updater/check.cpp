#include "services/updater/check.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

#include "foundation/settings.h"
#include "services/updater/build_info.h"
#include "services/updater/handoff.h"
#include "services/updater/limits.h"
#include "services/updater/package.h"
#include "services/updater/staging.h"
#include "services/updater/state.h"

namespace veloupdate {

CheckResult check_result;

namespace {

constexpr const char* kLaunchedBefore = "velo_update_launched_before";
constexpr const char* kAutoCheck = "velo_auto_check_updates";
constexpr const char* kLastCheck = "velo_update_last_check";

long long now_seconds() { return static_cast<long long>(std::time(nullptr)); }

std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, r.ptr);
}

// The translated format with its one printf directive replaced by the text.
std::string fill(const std::string& format, const char* directive, const std::string& text) {
  const size_t at = format.find(directive);
  if (at == std::string::npos) return format;
  return format.substr(0, at) + text + format.substr(at + std::char_traits<char>::length(directive));
}

long long read_decimal(const std::string& text) {
  long long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() ? value : 0;
}

// Starts the check thread in the worker slot, joining what was left there.
void start_check_thread(WindowId window, bool manual) {
  if (worker_thread.joinable()) worker_thread.join();
  try {
    worker_thread = std::thread(check_worker, window, manual);
  } catch (...) {
    // No thread to be had: the check is dropped and the next one may run.
    check_busy = false;
  }
}

void on_check_finished(WindowId window, bool manual) {
  CheckResult result;
  {
    std::lock_guard<std::mutex> lock(updater_mutex);
    result = check_result;
  }
  join_finished_worker();
  if (!result.ok) {
    if (manual) {
      std::string text =
          ui_text("Update Error!\n\nAn error occurred while retrieving update information. Please try again later.");
      if (!result.error.empty()) text += "\n\n(" + result.error + ")";
      show_alert(window, "Velomark", text);
    }
    return;
  }
  settings_write_string(kLastCheck, std::to_string(now_seconds()));
  // A copy of this program is never a platform package: only zip items are offered.
  const AppcastItem* chosen = select_item(result.items, kBuildNumber, kDisplayVersion, false, kFeedOs);
  if (!chosen) {
    if (manual) say_up_to_date(window);
    return;
  }
  std::string reason;
  if (!updates_enabled(&reason)) {
    log_update("update available but " + reason);
    say_updates_disabled(window, *chosen, reason);
    return;
  }
  const AppcastItem item = *chosen;
  offer_update(window, item, [window, item](bool install) { start_staging(window, item, install); });
}

void on_staging_finished(WindowId window) {
  StageOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(updater_mutex);
    outcome = stage_outcome_slot;
  }
  join_finished_worker();
  close_progress();
  if (outcome.cancelled) return;
  if (outcome.ok) {
    offer_install(window, outcome);
    return;
  }
  std::string text = outcome.message;
  if (!outcome.detail.empty()) text += "\n\n(" + outcome.detail + ")";
  show_alert(window, "Velomark", text);
}

}  // namespace

std::string feed_url() {
  const char* env = std::getenv("VELO_UPDATE_FEED");
  if (env && *env && std::char_traits<char>::length(env) <= limits::kMaxFeedVariableBytes) return env;
  return built_in_feed_url();
}

void post_start_check(WindowId window) {
  clean_up_updates_folder();
  if (window == 0) return;
  const char* no_splash = std::getenv("VELO_NO_SPLASH");
  if (no_splash && *no_splash && *no_splash != '0') return;
  post_updater_message(window, 0, 0);
}

AutoCheck auto_check_decision(bool launched_before, int auto_setting, bool have_key, long long last_check,
                              long long now, bool staging) {
  if (!launched_before) return AutoCheck::first_launch;
  if (auto_setting == 0) return AutoCheck::switched_off;
  if (!have_key) return AutoCheck::no_key;
  // A last check later than now (a clock that was once set ahead) would hold every check off
  // until that time comes: it counts as none.
  if (last_check <= now && now - last_check < limits::kAutoCheckIntervalSeconds) return AutoCheck::too_soon;
  if (staging) return AutoCheck::staging;
  return AutoCheck::run;
}

void auto_check(WindowId window) {
  const std::string launched = settings_read_string(kLaunchedBefore, "");
  const bool launched_before = !launched.empty() && launched != "0";
  AppSettings settings = AppSettings::load();
  std::string reason;
  const bool have_key = updates_enabled(&reason);
  const AutoCheck decision =
      auto_check_decision(launched_before, settings.auto_check_updates, have_key,
                          read_decimal(settings_read_string(kLastCheck, "0")), now_seconds(), staging_busy);
  if (decision == AutoCheck::first_launch) {
    settings_write_string(kLaunchedBefore, "1");
    return;
  }
  // The first decision after the first launch turns an unset switch on.
  if (settings.auto_check_updates < 0) settings_write_string(kAutoCheck, "1");
  if (decision == AutoCheck::no_key) log_update("automatic check skipped: " + reason);
  if (decision == AutoCheck::staging) raise_progress();
  if (decision != AutoCheck::run) return;
  bool idle = false;
  if (!check_busy.compare_exchange_strong(idle, true)) return;
  start_check_thread(window, false);
}

void check_for_updates(WindowId window, bool manual) {
  // The run in flight is the answer: its sheet comes forward.
  if (staging_busy) {
    raise_progress();
    return;
  }
  bool idle = false;
  if (!check_busy.compare_exchange_strong(idle, true)) return;
  start_check_thread(window, manual);
}

void check_worker(WindowId window, bool manual) {
  CheckResult result = read_feed(feed_url());
  {
    std::lock_guard<std::mutex> lock(updater_mutex);
    check_result = std::move(result);
  }
  check_busy = false;
  post_updater_message(window, 1, manual ? 1 : 0);
}

void on_message(WindowId window, std::uint64_t wparam, std::int64_t lparam) {
  switch (wparam) {
    case 0:
      auto_check(window);
      return;
    case 2:
      refresh_progress();
      return;
    case 3:
      on_staging_finished(window);
      return;
    default:
      on_check_finished(window, lparam == 1);
      return;
  }
}

std::string size_text(std::uint64_t length) {
  if (length < 1048576) return fill(ui_text("%llu KB"), "%llu", std::to_string((length + 512) / 1024));
  const double x = static_cast<double>(length) / 1048576.0;
  if (x < 10) return fill(ui_text("%.1f MB"), "%.1f", fixed(x, 1));
  return fill(ui_text("%.0f MB"), "%.0f", fixed(x, 0));
}

std::string available_text(const AppcastItem& item) {
  std::string text =
      ui_text("Velomark ") + display_version(item) + " is now available \xE2\x80\x94 you have " + kDisplayVersion + ".";
  if (item.length != 0) text += ui_text(" Download size: ") + size_text(item.length) + ".";
  return text;
}

void offer_update(WindowId window, const AppcastItem& item, std::function<void(bool install)> done) {
  ConfirmRequest request;
  request.title = "Velomark";
  request.message = ui_text("A new version of Velomark is available!");
  request.informative = available_text(item) + ui_text("\nWould you like to install it now?");
  request.ok_label = ui_text("Install Update");
  request.cancel_label = ui_text("Later");
  const std::string notes = release_notes_text(item);
  if (notes.empty() && !item.release_notes_link.empty())
    request.informative += ui_text("\n\nRelease notes: ") + item.release_notes_link;
  if (!notes.empty() && updater_ui().show_notes) {
    NotesDialog dialog;
    dialog.texts = request;
    dialog.field_id = "release_notes";
    dialog.field_label = ui_text("What\xE2\x80\x99s new:");
    for (const char c : notes) {
      if (c == '\r') continue;
      if (c == '\n') dialog.notes += '\r';
      dialog.notes += c;
    }
    if (updater_ui().show_notes(window, dialog, done)) return;
  }
  ask_confirm(window, request, std::move(done));
}

void say_updates_disabled(WindowId window, const AppcastItem& item, const std::string& reason) {
  show_alert(window, "Velomark",
             ui_text("A new version of Velomark is available!\n\n") + available_text(item) + "\n\n" + reason);
}

void say_up_to_date(WindowId window) {
  show_alert(window, "Velomark",
             ui_text("You're up to date!\n\n") + "Velomark " + kDisplayVersion +
                 " is currently the newest version available.");
}

}  // namespace veloupdate
