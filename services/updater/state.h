// What the updater's parts share: the single worker-thread slot with its busy flags and mutex,
// the per-user updates folder, the log writer behind updater.log and apply.log, and the program's
// own path.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace veloupdate {

// The updater's one worker slot: it holds the check thread or the staging thread, never both;
// whoever starts a thread first joins the one left in it. User-interface thread only.
extern std::thread worker_thread;
// A check is in flight (taken by compare-and-exchange, cleared by the check thread).
extern std::atomic<bool> check_busy;
// A staging run is in flight; while it is set no check starts.
extern std::atomic<bool> staging_busy;
// Guards the check result and the staging outcome slot, only while they are copied.
extern std::mutex updater_mutex;

// The updates folder, $XDG_DATA_HOME/velomark/updates; empty when there is no data folder.
std::string updates_folder();
// The updates folder, made (mode 0700, missing parents too) when it does not exist; empty when
// there is none or it cannot be made.
std::string ensure_updates_folder();
// Full path of the running program file; empty on failure.
std::string module_path();
// The text before the last '/', or "." when there is none.
std::string parent_folder(const std::string& path);
// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads when it
// exists; empty when neither names a folder.
std::string downloads_folder();

// Appends one line to the log of that name in the updates folder: local time
// "%Y-%m-%d %H:%M:%S", two spaces, the text, CR LF. Line breaks inside the text become spaces,
// so nothing a feed or a server says can forge a line. A line that cannot be written is lost.
void append_log(const std::string& file_name, const std::string& line);
// Appends the line to updater.log.
void log_update(const std::string& line);
// The log line as append_log writes it, at a given time (seconds since 1970).
std::string format_log_line(long long unix_seconds, const std::string& line);

}  // namespace veloupdate
