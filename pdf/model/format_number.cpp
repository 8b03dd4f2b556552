#include "pdf/model/format_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pdfc {

std::string format_number(double value) {
  if (!std::isfinite(value)) return "0";
  // Fixed notation of the largest double has 309 integer digits; the smallest subnormal needs
  // 1074 decimals in the worst case, but the shortest round-trip form never comes near that.
  char buf[1152];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) {
    // Cannot happen with this buffer; fall back to the exact expansion.
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1074);
    if (res.ec != std::errc()) return "0";
  }
  std::string out(buf, res.ptr);
  // to_chars already gives the shortest digits; this keeps the contract explicit.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace pdfc
