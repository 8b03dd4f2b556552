// Staging an accepted update on one background thread: download the package into the updates
// folder, prove it genuine (length and Ed25519 signature), unpack it into a staging folder and
// check what it holds against its signed manifest. The user sees a progress sheet; the outcome
// travels back in a shared slot and the updater message (wparam 3). Also the start-up clean-up
// of the updates folder and the updater's shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "services/updater/appcast.h"
#include "services/updater/ui.h"

namespace veloupdate {

struct StageOutcome {
  bool ok = false;         // staged; may be installed
  bool cancelled = false;  // the user cancelled the download; nothing is shown
  std::string message;     // for the user (translated)
  std::string detail;      // technical, may be empty
  std::string package_path;
  std::string staging_dir;
  AppcastItem item;
};

// Process-wide staging state.
extern std::atomic<bool> cancel_requested;
extern std::atomic<int> progress_phase;  // 0 downloading, 1 verifying, 2 extracting
extern std::atomic<std::uint64_t> bytes_done;
extern std::atomic<std::uint64_t> bytes_total;
extern StageOutcome stage_outcome_slot;  // guarded by updater_mutex
extern bool sheet_shown;                 // user-interface thread only

struct StageOptions {
  std::string public_key;  // base64
  // Called on the worker thread with each progress report of the download.
  std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;
};

// The completion of the offer, on the user-interface thread: accepted starts a run (unless one
// is in flight), declined logs it.
void start_staging(WindowId owner, const AppcastItem& item, bool accepted);
// The worker thread's body: stage_update with the build's key.
void stage_worker(WindowId owner, AppcastItem item);
// One staging run: publishes the outcome in the slot, clears staging_busy, then posts wparam 3
// to the owner (when there is one), and returns the outcome.
StageOutcome stage_update(WindowId owner, const AppcastItem& item, const StageOptions& options);

// When the worker slot holds a finished thread, joins it.
void join_finished_worker();
// Removes what an earlier run left that is no longer newer than this program, and the helper.
void clean_up_updates_folder();
// At exit: cancels a download, joins the worker, closes the progress sheet.
void shutdown();

void show_progress(WindowId owner);
void refresh_progress();
void close_progress();
// Brings the progress sheet forward when it is shown (a check asked for while staging runs).
void raise_progress();
// The sheet's description, and its fields' values now.
ProgressSheet progress_sheet();
ProgressView progress_view();
// "%.1f MB of %.1f MB" (decimal megabytes), or "%.1f MB" when the total is unknown.
std::string format_megabytes(std::uint64_t done, std::uint64_t total);

}  // namespace veloupdate
