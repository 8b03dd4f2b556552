// The program's log sink and small string helpers.
#pragma once

#include <string>
#include <vector>

namespace velo {

// Writes one line to standard error (a line feed is appended when missing; an empty message
// gives a bare line feed). Safe from any thread: each line is a single fputs.
void log_line(const std::string& message);

// printf-style formatting into a std::string. A null format, a format error or an empty result
// gives an empty string. Locale-dependent like printf: never use it for numbers in file text.
std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The parts in order with `separator` between neighbours.
std::string join_strings(const std::vector<std::string>& parts, const std::string& separator);

// Display name of the user running the process (the author of new annotations): the full name
// from the password database's GECOS field, else the login name, else empty. Valid UTF-8,
// trimmed of ASCII white space. Worked out once per process; thread-safe.
std::string user_display_name();

// Seconds of the steady clock since the first call in the process (the first call gives ~0).
double steady_seconds();

}  // namespace velo
