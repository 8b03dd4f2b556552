// Small text helpers of the signature workflow: C-locale formatting for texts shown in fields,
// trimming, the long date of profile cards, the user's display name and initials from a name.
#pragma once

#include <cstddef>
#include <string>

namespace veloui {

// printf-style formatting in the C locale (a user's LC_NUMERIC never turns 12.5 into 12,5),
// cut to `buffer` - 1 bytes as a fixed buffer of that size would be.
std::string format_c_locale(std::size_t buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text without leading and trailing spaces, tabs, carriage returns, line feeds, form feeds
// and vertical tabs.
std::string trim_ascii_space(const std::string& text);

// The date in the long style of LC_TIME's locale (LC_ALL, then LC_TIME, then LANG), through
// ICU ("5. Januar 2026" for de_DE); "yyyy-mm-dd" when the environment names no locale ("C",
// "POSIX" or nothing) or one ICU has no data for.
std::string long_date_text(int year, int month, int day);
// long_date_text of today's local date.
std::string today_long_date();

// The user's full name from the password database (the GECOS field up to its first comma),
// else the login name; trimmed; empty when neither is known.
std::string user_display_name();

// The first letter of each word (words split at spaces, tabs and hyphens), upper-cased, until
// the result holds four or more bytes: "alpha-beta gamma" gives "ABG"; digits give nothing.
// Letters beyond the Basic Multilingual Plane are not taken.
std::string initials_from_name(const std::string& name);

}  // namespace veloui
