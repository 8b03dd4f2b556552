/*
 * Takes the crash text that the previous launch left in a file and reports it at the next start.
 * Control runs inwards from take_previous_launch_crash: previous_launch_crash_report builds the
 * payload from what read_pending_crash reads and deletes, and the outer call then logs, writes the
 * replay file and submits. Once the file is deleted, a later call finds nothing, so the returned
 * struct must be kept by whoever needs the text.
 */
#include "services/feedback/previous_crash.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/atomic_file.h"
#include "foundation/log.h"
#include "foundation/translations.h"
#include "services/feedback/build_info.h"
#include "services/feedback/file_read.h"
#include "services/feedback/helpers.h"
#include "services/feedback/payload.h"
#include "services/feedback/sender.h"

namespace velofeedback {

namespace fs = std::filesystem;

bool read_pending_crash(const fs::path& folder, std::string* text) {
  const fs::path path = folder.empty() ? fs::path("velomark-pending-crash.txt") : folder / "velomark-pending-crash.txt";
  std::string content;
  if (!read_regular_file(path, kPendingCrashMaxBytes, false, &content, nullptr, OverBound::keep_prefix)) return false;
  if (crash_headline(content).find(kProductName) == std::string::npos) return false;
  ::unlink(path.c_str());
  if (text) *text = content;
  return !content.empty();
}

PreviousCrash previous_launch_crash_report(const fs::path& folder, bool diagnostics_allowed) {
  PreviousCrash c;
  std::string text;
  if (!read_pending_crash(folder, &text)) return c;
  c.found = true;
  c.text = text;
  // With diagnostics off the file has been consumed all the same, and its text is still returned
  // for the log; just the payload is not built.
  if (!diagnostics_allowed) return c;
  c.would_send = true;
  const Report report =
      make_error_report(std::string(veloui::tr("native crash: ")) + crash_headline(text), text, "native-crash");
  c.payload = build_feedback_payload(report);
  c.report_id = double(now_ms());
  return c;
}

PreviousCrash take_previous_launch_crash(const fs::path& folder, bool diagnostics_allowed, Sender& sender) {
  PreviousCrash c = previous_launch_crash_report(folder, diagnostics_allowed);
  if (!c.found) return c;
  velo::log_line(std::string(veloui::tr("PREVIOUS-LAUNCH CRASH\n")) + c.text);
  const char* replay = std::getenv("VELO_CRASH_REPLAY_OUT");
  if (replay && *replay && std::strlen(replay) < 4096) {
    std::string why;
    // Replaced whole or not at all; a failure keeps the old file and is logged.
    if (!velo::write_file_atomically(replay,
                                     c.would_send ? c.payload : "{\"wouldSend\":false,\"reason\":\"diagnostics are off\"}",
                                     &why))
      velo::log_line(std::string("VELO_CRASH_REPLAY_OUT: ") + replay + " could not be written: " + why);
  }
  // Submission needs a running sender. Without one the payload is merely returned, and the pending
  // file has already been consumed.
  if (c.would_send && sender.running()) sender.submit(c.report_id, c.payload);
  return c;
}

}  // namespace velofeedback
