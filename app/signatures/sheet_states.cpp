/*
 * Supplies a new profile sheet's default name and decides when the photo sheet's slider calls for
 * another extraction, judged against the steady clock.
 */
#include "app/signatures/sheet_states.h"

#include <algorithm>
#include <chrono>

#include "app/signatures/text_helpers.h"

namespace veloui {

SigProfileSheetState SigProfileSheetState::starting() {
  SigProfileSheetState state;
  state.profile.name = user_display_name();
  if (state.profile.name.empty()) state.profile.name = "Signer";
  return state;
}

double SigPhotoSheetState::pickup_factor() const { return std::clamp(pickup / 100.0, 0.5, 1.5); }

bool SigPhotoSheetState::extraction_due(std::uint64_t now_ms) const {
  if (pickup == applied_pickup) return false;
  // A change stamped at 1000 is due from 1180 on; each newer stamp restarts the wait.
  return pickup_changed_at == 0 || now_ms >= pickup_changed_at + 180;
}

std::uint64_t steady_milliseconds() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace veloui
