// velowin::log_error: problems that deserve a record but not a dialog go to the Errors window.
// Each entry is stamped with the local time, framed with rules, its line breaks made single
// carriage returns, and a quick repeat of the same message is dropped.
//
// Qt-free. User-interface thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace velowin {

// Hands the finished entry to the Errors window (HostHooks::append_error); without that hook
// the entry is lost, but the repeat check still remembers it. The same message within 1000 ms
// of the last accepted one is dropped (and does not renew the time).
void log_error(const std::string& message);

// The same with the clock given: milliseconds of a steady clock and the local time.
void log_error_at(const std::string& message, std::uint64_t now_ms, const std::tm& local);

// "———————————————————————— 2026-03-02 09:05:03 ————————————————————————\r" + the message with
// CR LF, lone CR and lone LF each turned into one CR + "\r" (UTF-8).
std::string error_log_entry(const std::string& message, const std::tm& local);

// Forgets the last entry (tests).
void reset_error_log();

}  // namespace velowin
