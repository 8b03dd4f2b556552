// The result of every page-object edit: success with the label of the one journal step it
// committed, or a numbered refusal whose message is the code's name, ": " and a detail.
#pragma once

#include <cstdint>
#include <string>

namespace pdfw {

enum class Refusal : int32_t {
  none = 0,
  page_invalid = 1,
  oid_not_found = 2,
  not_selectable = 3,
  clip_installer = 4,
  mc_crossing = 5,
  unbalanced_range = 6,
  singular_matrix = 7,
  target_invalid = 8,
  gstate_mismatch = 9,
  verify_failed = 10,
  unsupported_paint = 11,
  resource_missing = 12,
  not_a_path = 13,
  bad_geometry = 14,
  not_text = 15,
  text_unsupported = 16,
  glyph_missing = 17,
  text_range_invalid = 18,
  font_mint_unavailable = 19,
  image_unsupported = 20,
  vector_unsupported = 21,
  text_would_overlap = 22,
  face_unavailable = 23,
};

// "none", "page-invalid", ... "face-unavailable"; "?" for a value outside the codes.
const char* refusal_name(Refusal code);

struct WbResult {
  bool ok = false;
  Refusal code = Refusal::none;
  std::string message;  // refusals: name ": " detail; empty on success
  std::string label;    // success: the committed journal step's label
  bool aux_flag = false;
  std::string new_oid;    // the object an insertion or duplicate created
  int32_t state_edit = 0;  // placement of state operators: 1 replaced, 2 inserted before, 3 wrapped
  std::string font_name;  // font resource a text edit used
  bool minted = false;    // the edit minted a font
  int32_t fit_mode = 0;   // text replacement compensation: 0 none, 1 spread, 2 one adjustment
  int32_t fit_amount = 0;  // spaces a mode-1 compensation was spread over

  WbResult() = default;
  WbResult(const WbResult&) = default;
  WbResult& operator=(const WbResult&) = default;
  // Moving leaves the source's strings empty.
  WbResult(WbResult&& other) noexcept;
  WbResult& operator=(WbResult&& other) noexcept;

  static WbResult refused(Refusal code, const std::string& detail);
  static WbResult success(const std::string& label);
};

}  // namespace pdfw
