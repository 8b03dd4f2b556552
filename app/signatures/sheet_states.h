// The working records of the creation sheets, each held by shared ownership by the callbacks of
// one open sheet. Plain values; the sheets' flows fill and read them on the user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/signatures/photo_image.h"
#include "app/signatures/signature_types.h"
#include "app/signatures/strokes.h"

namespace veloui {

struct SigDrawSheetState {
  SignatureAssetKind kind = SignatureAssetKind::signature;
  std::vector<Stroke> strokes;  // finished strokes in drawing order
  Stroke current;               // the stroke being drawn
  bool drawing = false;         // a pointer is down on the pad
};

struct SigTypeSheetState {
  SignatureAssetKind kind = SignatureAssetKind::signature;
  std::string text;  // trimmed, as last read by the sheet's update
  std::int32_t face = 0;  // index into installed_script_faces()
};

struct SigProfileSheetState {
  SignerProfile profile;
  // The user's display name, or "Signer" when there is none; title and company empty; the
  // date line on.
  static SigProfileSheetState starting();
};

struct SigPhotoSheetState {
  PhotoImage photo;  // the photo handed in, never changed
  PhotoImage ink;    // the last extraction's picture
  bool has_ink = false;
  std::int32_t pickup = 100;          // the slider, percent
  std::int32_t applied_pickup = -1;   // pickup of the last extraction
  std::uint64_t pickup_changed_at = 0;  // steady milliseconds of the last slider change; 0 none
  std::string ledger;                 // ledger line of the last successful extraction
  std::string name;                   // name of the entry to create
  bool keep_as_is = false;            // the user asked for the unchanged photo

  // pickup / 100, clamped to 0.5 to 1.5.
  double pickup_factor() const;
  // True when the slider moved off the applied value and has settled for 180 ms (or was never
  // stamped): a burst of slider steps gives one extraction after the last of them.
  bool extraction_due(std::uint64_t now_ms) const;
};

struct SigCameraSheetState {
  std::vector<std::string> cameras;  // friendly names in list order
  std::int32_t selected = 0;
  bool has_frame = false;
};

// Milliseconds of the steady clock, the time base of pickup_changed_at.
std::uint64_t steady_milliseconds();

}  // namespace veloui
