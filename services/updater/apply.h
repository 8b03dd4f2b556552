// The apply step: `velomark --apply-update STAGING PID APP_DIR [DOCUMENT]`, run by the update
// helper (a copy of the new program in the updates folder) after the old program was told to
// quit. It checks the request, waits for the old process, copies the staged files over the
// installation with ".bak" roll-back, and starts the program again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/updater/limits.h"

namespace veloupdate {

struct ApplyArgs {
  std::string staging;
  std::uint32_t pid = 0;  // 0: none
  std::string app_dir;
  std::string document;  // empty: none
};

struct ApplyOptions {
  // Copies one file (UTF-8 paths); empty means copy_file_with_retry.
  std::function<bool(const std::string& source, const std::string& destination, std::string* error)> copy_file;
  // Receives each log line; empty logs nothing.
  std::function<void(const std::string& line)> log;
};

// How one run meets the world; every member has a default.
struct ApplyEnvironment {
  int wait_ms = limits::kApplyWaitMs;                                                     // for the old process
  std::function<void(const std::string& title, const std::string& text)> alert;           // empty: show_alert
  std::function<void(const std::string& app_dir, const std::string& document)> relaunch;  // empty: relaunch_app
};

// The request in the argument vector (program at index 0): the first "--apply-update" from index
// 1 on, followed by at least three arguments, the staging folder and the installation folder not
// empty. The process id reads as the C library's unsigned reading of it, in 32 bits.
bool parse_apply_update_args(int argc, const char* const* argv, ApplyArgs* out);

// The program entry's first call: true when the vector held a valid request, which has then run
// to its end with its exit code in *exit_code; false, exit code untouched, otherwise.
bool handle_command_line(int argc, const char* const* argv, int* exit_code);

// Performs the request: 0 installed and relaunched; 1 refused, the old program still running, or
// rolled back.
int run_apply_update(const ApplyArgs& args, const ApplyEnvironment& environment = {});

// The checks made before anything is touched: the staging folder is a "staging-" folder directly
// in the updates folder, reached through no link; the installation holds a regular program file;
// every staged file is in the package's manifest with the hash it has now. False with the reason.
bool check_apply_request(const ApplyArgs& args, const std::string& updates, std::string* reason);

// Copies every staged file (the manifest aside) over the installation, each replaced file set
// aside as NAME.bak first; on the first failure everything is put back. False with the reason.
bool apply_staged_update(const std::string& staging, const std::string& app_dir, const ApplyOptions& options,
                         std::string* error);

// Copies a file with its mode, replacing the destination. A failure that may pass (a busy file)
// is tried again, up to 20 times, 300 ms apart; others fail at once.
bool copy_file_with_retry(const std::string& source, const std::string& destination, std::string* error);

// Starts APP_DIR/velomark detached from this process (its own session, standard streams on
// /dev/null, working folder APP_DIR), with the document as its only argument when the document
// is an absolute path.
void relaunch_app(const std::string& app_dir, const std::string& document);

// Appends the line to apply.log.
void log_apply_line(const std::string& line);

}  // namespace veloupdate
