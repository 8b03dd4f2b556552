#include "app/shell/dump_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/atomic_file.h"
#include "foundation/small_text.h"
#include "foundation/utf.h"

std::string json_quote_escape(const std::string& text) {
  const std::string sanitized = velo::utf8_is_valid(text) ? std::string() : velo::utf8_sanitize(text);
  const std::string& in = sanitized.empty() ? text : sanitized;
  std::string out;
  out.reserve(in.size() + 8);
  for (const char ch : in) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

std::string json_quoted(const std::string& text) { return "\"" + json_quote_escape(text) + "\""; }

std::string json_fixed2(double value) { return velo::fixed_text(value, 2); }
std::string json_fixed4(double value) { return velo::fixed_text(value, 4); }

std::string json_argb_hex(std::uint32_t argb) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, "%08X", unsigned(argb));
  return buffer;
}

std::string json_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += json_quoted(items[i]);
  }
  out += ']';
  return out;
}

bool write_dump_file(const std::string& path, const std::string& json) {
  if (path.empty()) return false;
  return velo::write_file_atomically(path, json, nullptr);
}

std::string dump_target(const char* variable) {
  const char* v = variable ? std::getenv(variable) : nullptr;
  if (!v) return {};
  const std::size_t n = std::strlen(v);
  return n >= 1 && n <= 1023 ? std::string(v, n) : std::string();
}
