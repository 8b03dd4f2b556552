#include "services/feedback/helpers.h"

#include <sys/random.h>

#include <charconv>
#include <chrono>
#include <cstdio>

#include "foundation/settings.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velofeedback {

namespace {

// The translated form of `english` with its one printf conversion `spec` replaced by `number`
// (formatted here, so the text never depends on the locale); the English form when the
// translation lost the conversion.
std::string with_number(const char* english, const char* spec, const std::string& number) {
  std::string text = veloui::tr(english);
  std::size_t at = text.find(spec);
  if (at == std::string::npos) {
    text = english;
    at = text.find(spec);
  }
  text.replace(at, std::char_traits<char>::length(spec), number);
  return text;
}

std::string fixed_text(double value, int precision) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  return std::string(buf, r.ptr);
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double next_message_id(double previous) {
  const double now = double(now_ms());
  const double next = previous + 0.001;
  return next > now ? next : now;
}

std::string short_tag() {
  std::uint32_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value))
    value = std::uint32_t(now_ms());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

std::string format_byte_size(std::uint64_t n) {
  if (n < 1000) return veloui::tr_count("%d byte", "%d bytes", static_cast<long long>(n));
  if (n < 1000000) return with_number("%.0f KB", "%.0f", fixed_text(double(n) / 1000.0, 0));
  if (n < 1000000000) {
    std::string mb = fixed_text(double(n) / 1000000.0, 1);
    if (mb.size() > 2 && mb.compare(mb.size() - 2, 2, ".0") == 0) mb.resize(mb.size() - 2);
    return with_number("%.1f MB", "%.1f", mb);
  }
  return with_number("%.2f GB", "%.2f", fixed_text(double(n) / 1000000000.0, 2));
}

std::string file_extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return velo::to_lower(velo::utf8_sanitize(path.substr(dot + 1)));
}

std::string file_name_utf8(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return velo::utf8_sanitize(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool is_convertible_image_extension(const std::string& extension) {
  for (const char* e : {"tiff", "tif", "heic", "heif", "bmp", "ico", "jp2", "jpe", "pict"})
    if (extension == e) return true;
  return false;
}

void json_put_nonempty(velowin::JsonValue& object, const char* key, const std::string& text) {
  if (!text.empty()) velowin::json_set_member(object, key, velowin::JsonValue(text));
}

std::string crash_headline(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t b = start, e = end;
    while (e > b && (text[e - 1] == '\r' || text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    if (b < e) return text.substr(b, e - b);
    start = end + 1;
  }
  return veloui::tr("native crash");
}

bool diagnostics_allowed() {
  const auto value = settings_read_number("velo_send_diagnostic_logs");
  return value && *value != 0;
}

}  // namespace velofeedback
