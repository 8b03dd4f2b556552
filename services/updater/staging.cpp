/*
 * Runs one update from offer to checked staging folder. start_staging claims staging_busy on the
 * user-interface thread and starts stage_worker, which calls stage_update for the download,
 * verification, unpacking and manifest checks. The worker writes its progress to atomics and posts
 * messages; the interface side turns the atomics into a ProgressView when the sheet refreshes.
 * Cancelling goes the other way, through cancel_requested, which the download's progress callback
 * polls. The outcome is copied into stage_outcome_slot before staging_busy is cleared, and the
 * final message follows both.
 */
#include "services/updater/staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

#include "services/feedback/http_client.h"
#include "services/updater/build_info.h"
#include "services/updater/limits.h"
#include "services/updater/manifest.h"
#include "services/updater/package.h"
#include "services/updater/state.h"
#include "services/updater/unpack.h"

namespace veloupdate {

std::atomic<bool> cancel_requested{false};
std::atomic<int> progress_phase{0};
std::atomic<std::uint64_t> bytes_done{0};
std::atomic<std::uint64_t> bytes_total{0};
StageOutcome stage_outcome_slot;
bool sheet_shown = false;

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link does not count, even one that points at a regular file.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// to_chars ignores the locale, so the decimal separator is a point everywhere: 12345678 bytes give
// "12.3".
std::string megabytes(std::uint64_t bytes) {
  char buffer[64];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1e6, std::chars_format::fixed, 1);
  return std::string(buffer, r.ptr);
}

// The version between the prefix and the suffix of an entry name; empty when the name does not
// end with the suffix or nothing lies between.
std::string strip_prefix_and_suffix(const std::string& name, size_t prefix, const std::string& suffix) {
  // The length test comes first so that the subtraction in compare cannot wrap. "update-2.0.1.zip"
  // with prefix 7 has 16 characters and leaves 16 - 7 - 4 = 5, "2.0.1"; "update-.zip" leaves
  // nothing and gives an empty string.
  if (name.size() <= prefix + suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return {};
  return name.substr(prefix, name.size() - prefix - suffix.size());
}

}  // namespace

void start_staging(WindowId owner, const AppcastItem& item, bool accepted) {
  if (!accepted) {
    log_update("update " + display_version(item) + " offered; Later");
    return;
  }
  bool idle = false;
  // A second acceptance during a run stops here, before it can reset that run's counters.
  if (!staging_busy.compare_exchange_strong(idle, true)) return;
  // Assigning to a std::thread that is still joinable ends the program, so the thread left in the
  // slot is joined first.
  if (worker_thread.joinable()) worker_thread.join();
  cancel_requested = false;
  progress_phase = 0;
  bytes_done = 0;
  bytes_total = item.length;
  show_progress(owner);
  try {
    // std::thread copies the owner and the item, so the caller's item may go away once this
    // returns.
    worker_thread = std::thread(stage_worker, owner, item);
  } catch (...) {
    // Without this a failed thread start would block every later run. It comes before
    // close_progress because the sheet's closed callback takes a closing while staging_busy is set
    // for a cancellation by the user.
    staging_busy = false;
    close_progress();
  }
}

void stage_worker(WindowId owner, AppcastItem item) { stage_update(owner, item, {update_public_key(), {}}); }

// Each return goes through publish, directly or by way of fail, so the owner hears of success,
// failure and cancellation alike. On success both the package and the staging folder stay on disk,
// under the paths in the outcome.
StageOutcome stage_update(WindowId owner, const AppcastItem& item, const StageOptions& options) {
  StageOutcome outcome;
  outcome.item = item;
  // The order matters: whoever receives message 3 must find the outcome in the slot and
  // staging_busy already clear, so that the worker can be joined or a new run started. The lock
  // covers only the copy.
  const auto publish = [&]() {
    {
      std::lock_guard<std::mutex> lock(updater_mutex);
      stage_outcome_slot = outcome;
    }
    staging_busy = false;
    post_updater_message(owner, 3, 0);
    return outcome;
  };
  // Records, logs and publishes a failure but deletes nothing; callers remove the package or the
  // staging folder first, as the step requires.
  const auto fail = [&](const std::string& message, const std::string& detail) {
    outcome.ok = false;
    outcome.message = message;
    outcome.detail = detail;
    log_update("FAILED: " + message + (detail.empty() ? "" : " (" + detail + ")"));
    return publish();
  };
  const auto remove_staging = [&]() {
    std::error_code ec;
    fs::remove_all(outcome.staging_dir, ec);
  };

  const std::string folder = ensure_updates_folder();
  if (folder.empty()) return fail(ui_text("The update folder could not be created."), updates_folder());
  outcome.package_path = folder + "/" + package_zip_name(item.version);
  outcome.staging_dir = folder + "/" + staging_folder_name(item.version);
  log_update("update " + display_version(item) + " (build " + item.version + ") from " + item.url);

  // A package left by an earlier run is used only after the same length and signature checks as a
  // fresh download; one that fails them is deleted and fetched again.
  bool reuse = false;
  if (is_regular_file(outcome.package_path)) {
    const VerifyResult stale =
        verify_update_file(outcome.package_path, item.length, item.ed_signature, options.public_key);
    if (stale.code == VerifyCode::ok) {
      log_update("reusing the verified package already downloaded");
      reuse = true;
    } else {
      log_update(ui_text("discarding the stale package: ") + stale.detail);
      ::unlink(outcome.package_path.c_str());
    }
  }

  if (!reuse) {
    progress_phase = 0;
    bytes_done = 0;
    bytes_total = item.length;
    std::chrono::steady_clock::time_point last_post{};
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
      bytes_done = done;
      // A total of 0 means the server gave none; the length from the feed then stays in place.
      if (total != 0) bytes_total = total;
      const auto now = std::chrono::steady_clock::now();
      // The counters change at every report, but messages are spaced by kProgressPostMs so that a
      // fast download does not flood the window's queue.
      if (now - last_post > std::chrono::milliseconds(limits::kProgressPostMs) && owner != 0) {
        last_post = now;
        post_updater_message(owner, 2, 0);
      }
      if (options.on_progress) options.on_progress(done, total);
      // False asks the download to stop. Nothing later in the run looks at cancel_requested, so
      // verification and unpacking run to their end.
      return !cancel_requested;
    };
    const velofeedback::DownloadResult download =
        velofeedback::http_download(item.url, outcome.package_path, limits::kDownloadTimeoutMs, progress);
    if (!download.ok) {
      ::unlink(outcome.package_path.c_str());
      // A cancellation is published with ok false and no message, which keeps it apart from a
      // failure.
      if (download.cancelled) {
        outcome.cancelled = true;
        log_update("download cancelled by the user");
        return publish();
      }
      return fail(ui_text("An error occurred while downloading the update. Please try again later."), download.error);
    }
    log_update("downloaded " + std::to_string(download.bytes) + " bytes");
    // The phase is stored before the message is posted, so the refresh it causes already shows the
    // new phase.
    progress_phase = 1;
    post_updater_message(owner, 2, 0);
    // Reads the file back from disk, so the check covers what was actually written and will be
    // unpacked.
    const VerifyResult verified =
        verify_update_file(outcome.package_path, item.length, item.ed_signature, options.public_key);
    if (verified.code != VerifyCode::ok) {
      ::unlink(outcome.package_path.c_str());
      return fail(verify_status_text(verified.code), verified.detail);
    }
    log_update("signature OK (Ed25519, " + std::to_string(download.bytes) + " bytes)");
  }

  progress_phase = 2;
  post_updater_message(owner, 2, 0);
  // Unpacking writes into an existing folder without emptying it, so files of an earlier run would
  // otherwise mix with the new ones. From here on failures remove the staging folder but keep the
  // verified package.
  remove_staging();
  UnpackResult unpacked;
  if (!unpack_update_package(outcome.package_path, outcome.staging_dir, &unpacked)) {
    remove_staging();
    return fail(ui_text("The update could not be extracted and will not be installed."), unpacked.error);
  }
  log_update("extracted " + std::to_string(unpacked.files) + " files" +
             (unpacked.top_folder.empty() ? "" : " from " + unpacked.top_folder));

  // The program must lie directly in the staging folder, after any common top folder has been
  // stripped, and must not be a link.
  if (!is_regular_file(outcome.staging_dir + "/" + kProgramName)) {
    remove_staging();
    return fail(ui_text("The update package does not contain velomark and will not be installed."), "");
  }
  // The manifest lies inside the signed bytes: it binds the package to the version the item
  // promised, so an older signed package cannot come back as a new one.
  Manifest manifest;
  std::string why;
  if (!read_manifest(outcome.staging_dir, &manifest, &why)) {
    remove_staging();
    return fail(ui_text("The update package does not match its manifest and will not be installed."), why);
  }
  std::string found;
  if (!package_version_matches(manifest.version, manifest.build, item, &found)) {
    remove_staging();
    return fail(ui_text("The downloaded update reports version ") + found + ui_text(", not ") + display_version(item) +
                    ui_text(" (build ") + item.version + ui_text("), and will not be installed."),
                ui_text("version manifest mismatch"));
  }
  // Comes last because it compares the unpacked files with a manifest whose version has already
  // been accepted.
  if (!staged_files_match(outcome.staging_dir, manifest, &why)) {
    remove_staging();
    return fail(ui_text("The update package does not match its manifest and will not be installed."), why);
  }
  outcome.ok = true;
  log_update("ready to install: " + outcome.staging_dir);
  return publish();
}

void join_finished_worker() {
  // Does nothing while either flag is set, so the interface never waits here for a running check
  // or download. Once publish has cleared the flag, only the posting of the message may remain to
  // wait for.
  if (worker_thread.joinable() && !check_busy && !staging_busy) worker_thread.join();
}

void clean_up_updates_folder() {
  const std::string folder = updates_folder();
  std::error_code ec;
  // symlink_status does not follow links: if the updates folder is itself a link, nothing behind
  // it is touched.
  if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec))) return;
  fs::remove(folder + "/apply", ec);
  // Names are collected first and deleted afterwards, so the folder does not change while it is
  // being iterated.
  std::vector<std::pair<std::string, bool>> gone;  // name, folder
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Links match neither branch below and are left alone.
    const fs::file_status st = it->symlink_status(ec);
    std::string version;
    if (fs::is_regular_file(st) && name.compare(0, 7, "update-") == 0) {
      version = strip_prefix_and_suffix(name, 7, ".zip");
      if (version.empty()) version = strip_prefix_and_suffix(name, 7, ".msixbundle");
    } else if (fs::is_directory(st) && name.compare(0, 8, "staging-") == 0) {
      version = name.substr(8);
    }
    if (version.empty()) continue;
    AppcastItem item;
    item.version = version;
    // A package newer than the running program stays, so that stage_update can reuse it.
    if (!is_newer(item, kBuildNumber, kDisplayVersion)) gone.emplace_back(name, fs::is_directory(st));
  }
  for (const auto& [name, is_folder] : gone) {
    std::error_code rc;
    if (is_folder)
      fs::remove_all(folder + "/" + name, rc);
    else
      fs::remove(folder + "/" + name, rc);
    log_update("cleaned up " + name);
  }
}

void shutdown() {
  // Set before the join; otherwise the exit would wait for the whole download. The sheet closes
  // after the join, when staging_busy is clear, so its closing is not logged as a cancellation.
  cancel_requested = true;
  if (worker_thread.joinable()) worker_thread.join();
  close_progress();
}

ProgressSheet progress_sheet() {
  ProgressSheet sheet;
  sheet.title = ui_text("Velomark Update");
  sheet.message = ui_text("Downloading update\xE2\x80\xA6");
  sheet.cancel_label = ui_text("Cancel");
  sheet.progress_id = "update_progress";
  sheet.line_id = "update_progress_line";
  return sheet;
}

ProgressView progress_view() {
  ProgressView view;
  const int phase = progress_phase;
  // Each counter is read once, so the test for a total above 0 and the division use the same value
  // even while the worker writes.
  const std::uint64_t done = bytes_done, total = bytes_total;
  if (phase == 0 && total > 0) {
    // Thousandths of the total: 25000000 of 100000000 bytes give 250. The min keeps the bar at
    // 1000 when more arrives than was announced. With no total both fields stay 0.
    view.value = static_cast<double>(std::min<std::uint64_t>(done, total) * 1000 / total);
    view.maximum = 1000;
  } else if (phase != 0) {
    view.value = 1000;
    view.maximum = 1000;
  }
  if (phase == 1)
    view.line = ui_text("Verifying update\xE2\x80\xA6");
  else if (phase == 2)
    view.line = ui_text("Extracting update\xE2\x80\xA6");
  else if (cancel_requested)
    view.line = ui_text("Cancelling\xE2\x80\xA6");
  else
    view.line = format_megabytes(done, total);
  return view;
}

std::string format_megabytes(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return megabytes(done) + " MB";
  return megabytes(done) + " MB of " + megabytes(total) + " MB";
}

void show_progress(WindowId owner) {
  if (sheet_shown || !updater_ui().show_progress) return;
  // The callback runs for every closing, by the user or by dismiss_progress; staging_busy tells
  // the two apart.
  sheet_shown = updater_ui().show_progress(owner, progress_sheet(), [] {
    sheet_shown = false;
    if (staging_busy) {
      cancel_requested = true;
      log_update("download cancelled by the user (sheet)");
    }
  });
}

void refresh_progress() {
  if (sheet_shown && updater_ui().refresh_progress) updater_ui().refresh_progress();
}

void raise_progress() {
  if (sheet_shown && updater_ui().raise_progress) updater_ui().raise_progress();
}

void close_progress() {
  if (!sheet_shown) return;
  // Cleared before the dismissal, so a further call made meanwhile returns at once.
  sheet_shown = false;
  if (updater_ui().dismiss_progress) updater_ui().dismiss_progress();
}

}  // namespace veloupdate
