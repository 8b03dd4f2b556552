// The error log: time-stamped, framed entries for the Errors window, quick repeats dropped.
#include "app/dialogs/error_log.h"

#include <chrono>
#include <cstdio>

#include "app/canvas/host_hooks.h"

namespace velowin {

namespace {

// Turns a message into a framed entry and passes it on unless it quickly repeats the last one.
// log_error reads both clocks and calls log_error_at, which checks and updates the one remembered
// entry before calling append_error. The gap is measured on the steady clock, so a change of
// system time does not disturb it.
struct LastEntry {
  std::string message;
  std::uint64_t tick = 0;
  bool any = false;
};

LastEntry& last_entry() {
  static LastEntry last;
  return last;
}

// 24 EM DASHes.
std::string rule() {
  std::string r;
  for (int i = 0; i < 24; ++i) r += "\xE2\x80\x94";
  return r;
}

}  // namespace

std::string error_log_entry(const std::string& message, const std::tm& local) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string body;
  body.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r') {
      body += '\r';
      // Skips the LF of a pair so that it counts as one break: "a\r\n\nb" becomes "a\r\rb".
      if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      body += '\r';
    } else {
      body += c;
    }
  }
  const std::string r = rule();
  return r + " " + stamp + " " + r + "\r" + body + "\r";
}

void log_error_at(const std::string& message, std::uint64_t now_ms, const std::tm& local) {
  LastEntry& last = last_entry();
  // After an entry at 4000, a repeat at 4999 is dropped and one at 5000 is logged. Only the last
  // message is compared, so A, B, A in quick succession gives three entries.
  if (last.any && message == last.message && now_ms - last.tick < 1000) return;
  last.message = message;
  last.tick = now_ms;
  last.any = true;
  append_error(error_log_entry(message, local));
}

void log_error(const std::string& message) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const std::uint64_t ms = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  log_error_at(message, ms, local);
}

void reset_error_log() { last_entry() = LastEntry{}; }

}  // namespace velowin
