/*
 * Writes log lines to standard error, formats and joins strings, finds the user's display name and
 * measures elapsed time. The functions work independently of each other; the name and the clock's
 * origin are fixed on first use in function-local statics, whose initialisation is thread-safe.
 */
#include "foundation/log.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "foundation/limits.h"
#include "foundation/utf.h"

namespace velo {

void log_line(const std::string& message) {
  std::string line = message;
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::string string_printf(const char* format, ...) {
  if (!format) return {};
  va_list args;
  va_start(args, format);
  // A va_list cannot be read twice, so the measuring pass uses a copy and the writing pass the
  // original.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<size_t>(length));
    // The extra byte is the terminator, which lands on the string's own final null.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

std::string join_strings(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

namespace {

std::string trim_ascii_space(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

std::string lookup_display_name() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to suggest.
  size_t size = hint > 0 ? static_cast<size_t>(hint) : 4096;
  for (;;) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // Doubles the buffer while the entry does not fit. From 4096 it takes eight doublings to reach
    // the ceiling, where ERANGE ends the search with an empty name.
    if (rc == ERANGE && size < limits::kPasswdBufferMax) {
      size *= 2;
      continue;
    }
    // A zero result with a null `found` means the user has no entry.
    if (rc != 0 || !found) return {};
    // GECOS is "full name,room,work phone,home phone,other"; only the first field is the name.
    std::string name;
    if (entry.pw_gecos) {
      name = entry.pw_gecos;
      const size_t comma = name.find(',');
      if (comma != std::string::npos) name.resize(comma);
      name = trim_ascii_space(name);
    }
    // Also covers a full-name field that holds only white space or starts with a comma.
    if (name.empty() && entry.pw_name) name = trim_ascii_space(entry.pw_name);
    // The database holds bytes; the author field needs valid UTF-8.
    return utf8_sanitize(name);
  }
}

}  // namespace

std::string user_display_name() {
  static const std::string name = lookup_display_name();
  return name;
}

double steady_seconds() {
  static const auto origin = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - origin;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
}

}  // namespace velo
