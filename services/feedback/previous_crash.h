// The crash of the previous launch: its pending text is read once, deleted, and turned into an
// error report of the channel "native-crash" when the user allows diagnostics to be sent.
#pragma once

#include <filesystem>
#include <string>

namespace velofeedback {

class Sender;

struct PreviousCrash {
  bool found = false;       // a pending crash text of this program was read (and deleted)
  std::string text;         // the file as stored
  bool would_send = false;  // diagnostics are allowed: payload and report_id were built
  std::string payload;      // the report JSON
  double report_id = 0;     // now_ms() when the report was built
};

// Largest pending file read (a crash text is a few kilobytes; the rest is left unread).
inline constexpr std::size_t kPendingCrashMaxBytes = 1 << 20;

// Reads velomark-pending-crash.txt in `folder` (the working folder when empty); when its first
// line that holds more than blanks names the program, deletes it and returns its content (true
// when not empty). A file of another origin stays where it is.
bool read_pending_crash(const std::filesystem::path& folder, std::string* text);

PreviousCrash previous_launch_crash_report(const std::filesystem::path& folder, bool diagnostics_allowed);

// What the start does with it: the crash text to the developers' log, the replay file named by
// VELO_CRASH_REPLAY_OUT (the payload, or {"wouldSend":false,"reason":"diagnostics are off"}),
// and the report submitted to `sender` when it runs.
PreviousCrash take_previous_launch_crash(const std::filesystem::path& folder, bool diagnostics_allowed,
                                         Sender& sender);

}  // namespace velofeedback
