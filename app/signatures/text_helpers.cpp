/*
 * Formats numbers and dates and derives names for the signature sheets. Long dates follow the
 * environment's time locale through ICU and fall back to the ISO form whenever the locale or an
 * ICU step fails. That form goes through the C-locale formatter, which switches the calling
 * thread's locale for one call and restores it.
 */
#include "app/signatures/text_helpers.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <memory>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/small_text.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

// The POSIX name of the locale LC_TIME follows, without its codeset and modifier; empty for
// the C locale.
std::string lc_time_locale_name() {
  std::string name;
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    // A variable set to nothing counts as unset, so the next one is tried.
    const char* v = std::getenv(var);
    if (v && *v) {
      name = v;
      break;
    }
  }
  // "de_DE.UTF-8" becomes "de_DE"; a name with neither mark is kept whole.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") name.clear();
  return name;
}

// Compares the language alone, so a known language with an unlisted region still passes. ICU
// itself would quietly fall back to other locale data for an unknown language.
bool icu_has_locale(const icu::Locale& wanted) {
  std::int32_t count = 0;
  const icu::Locale* available = icu::DateFormat::getAvailableLocales(count);
  for (std::int32_t i = 0; i < count; ++i)
    if (std::string(available[i].getLanguage()) == wanted.getLanguage()) return true;
  return false;
}

std::string iso_date(int year, int month, int day) { return format_c_locale(32, "%04d-%02d-%02d", year, month, day); }

}  // namespace

std::string format_c_locale(std::size_t buffer, const char* format, ...) {
  if (!format || buffer == 0) return {};
  std::vector<char> text(buffer, '\0');
  locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  // uselocale affects this thread only. The previous locale must be back in place before the new
  // one is freed.
  locale_t previous = c ? uselocale(c) : locale_t(0);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text.data(), buffer, format, args);
  va_end(args);
  if (c) {
    uselocale(previous);
    freelocale(c);
  }
  if (n < 0) return {};
  // vsnprintf returns the length the full text would have had; the smaller value cuts it to what
  // was written, at most 31 characters for a buffer of 32.
  return std::string(text.data(), std::min<std::size_t>(std::size_t(n), buffer - 1));
}

std::string trim_ascii_space(const std::string& text) { return velo::trim_white_space(text); }

std::string long_date_text(int year, int month, int day) {
  const std::string name = lc_time_locale_name();
  if (name.empty()) return iso_date(year, month, day);
  const icu::Locale locale(name.c_str());
  if (locale.isBogus() || !icu_has_locale(locale)) return iso_date(year, month, day);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
  // Calendar and formatter both use GMT; with differing zones, midnight of one could print as the
  // neighbouring day. The calendar takes ownership of the cloned zone.
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
  if (!format || !calendar || U_FAILURE(status)) return iso_date(year, month, day);
  format->setTimeZone(*icu::TimeZone::getGMT());
  calendar->clear();
  // ICU counts months from 0. The clear before it removes the current time of day.
  calendar->set(year, month - 1, day);
  const UDate when = calendar->getTime(status);
  if (U_FAILURE(status)) return iso_date(year, month, day);
  icu::UnicodeString text;
  format->format(when, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8.empty() ? iso_date(year, month, day) : utf8;
}

std::string today_long_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  return long_date_text(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string user_display_name() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for no fixed limit; that and implausible sizes give way to 16384 bytes.
  if (size < 1024 || size > (1 << 20)) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  if (found->pw_gecos) {
    std::string gecos = found->pw_gecos;
    // The full name ends at the first comma: "Full Name,Room 4" gives "Full Name". If nothing is
    // left, the login name is used.
    gecos = trim_ascii_space(gecos.substr(0, gecos.find(',')));
    if (!gecos.empty()) return gecos;
  }
  return found->pw_name ? trim_ascii_space(found->pw_name) : std::string();
}

std::string initials_from_name(const std::string& name) {
  std::string out;
  bool in_word = false, taken = false;
  for (std::size_t at = 0; at < name.size() && out.size() < 4;) {
    char32_t cp = 0;
    const std::size_t used = velo::utf8_decode_at(name, at, cp);
    // Moves on by at least one byte, so undecodable input cannot stall the loop.
    at += used ? used : 1;
    if (cp == U' ' || cp == U'\t' || cp == U'-') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      taken = false;
    }
    // A word gives its first letter, not its first character: "mary-ann 3rd" yields "MAR", the
    // digit being passed over.
    if (taken || cp > 0xFFFF || !u_isalpha(UChar32(cp))) continue;
    velo::utf8_append(out, char32_t(u_toupper(UChar32(cp))));
    taken = true;
  }
  return out;
}

}  // namespace veloui
