/*
 * Builds the answers edits return: refused() sets a code and a message led by that code's name,
 * success() sets ok and the label, and moving a result empties the source's strings.
 */
#include "edit/objects/wb_result.h"

#include <utility>

namespace pdfw {

const char* refusal_name(Refusal code) {
  // Indexed by the numeric value of Refusal, so the order must follow the enum; a value outside
  // the table gives "?".
  static const char* const kNames[] = {
      "none",           "page-invalid",      "oid-not-found",   "not-selectable",        "clip-installer",
      "mc-crossing",    "unbalanced-range",  "singular-matrix", "target-invalid",        "gstate-mismatch",
      "verify-failed",  "unsupported-paint", "resource-missing", "not-a-path",           "bad-geometry",
      "not-text",       "text-unsupported",  "glyph-missing",   "text-range-invalid",    "font-mint-unavailable",
      "image-unsupported", "vector-unsupported", "text-would-overlap", "face-unavailable"};
  const auto i = static_cast<int32_t>(code);
  if (i < 0 || i >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return "?";
  return kNames[i];
}

WbResult::WbResult(WbResult&& o) noexcept { *this = std::move(o); }

WbResult& WbResult::operator=(WbResult&& o) noexcept {
  if (this == &o) return *this;
  // Members are moved by hand, so a new field must be added here or moves will drop it. Plain
  // values such as ok and code stay set in the source.
  ok = o.ok;
  code = o.code;
  message = std::exchange(o.message, {});
  label = std::exchange(o.label, {});
  aux_flag = o.aux_flag;
  new_oid = std::exchange(o.new_oid, {});
  state_edit = o.state_edit;
  font_name = std::exchange(o.font_name, {});
  minted = o.minted;
  fit_mode = o.fit_mode;
  fit_amount = o.fit_amount;
  return *this;
}

WbResult WbResult::refused(Refusal code, const std::string& detail) {
  WbResult r;
  r.code = code;
  r.message = std::string(refusal_name(code)) + ": " + detail;
  return r;
}

WbResult WbResult::success(const std::string& label) {
  WbResult r;
  r.ok = true;
  r.label = label;
  return r;
}

}  // namespace pdfw
