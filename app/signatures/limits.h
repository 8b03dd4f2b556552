// Budgets of the signature workflow's pictures, each checked before any pixel memory is taken.
#pragma once

#include <cstdint>

namespace veloui::limits {

// Largest picture a signature is made from or decoded to: 160 MB of RGBA, far above any photo
// a phone takes, and low enough that a hostile header cannot exhaust memory.
inline constexpr std::uint64_t kSignatureMaxPixels = 40'000'000;
// Longest side of a photo once decoded for use as a signature; ink extraction works on it.
inline constexpr int kPhotoLongSide = 1600;
// Typed signatures and profile cards: pixels per side after scaling.
inline constexpr double kTypedSideLimit = 8000;
inline constexpr double kProfileSideLimit = 6000;

}  // namespace veloui::limits
