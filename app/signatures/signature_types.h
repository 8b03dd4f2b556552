// The kinds, sources and inks of signature assets, and the signer profile record. Plain values;
// the stored keys and display names are in names.h and inks.h.
#pragma once

#include <cstdint>
#include <string>

namespace veloui {

// Values outside the named ones occur (read from files, passed by callers): every function
// taking one says what it does with them.
enum class SignatureAssetKind : std::int32_t { signature = 0, initials = 1, profile = 2 };
enum class SignatureSource : std::int32_t { drawn = 0, typed = 1, photo = 2, imported = 3, unknown = 4 };
enum class SignatureInk : std::int32_t { original = 0, black = 1, blue = 2, dark_red = 3 };

// A signer profile card's lines; the date is that of the day the card is placed.
struct SignerProfile {
  std::string name;
  std::string title;
  std::string company;
  bool includeDate = true;
  bool operator==(const SignerProfile&) const = default;
};

}  // namespace veloui
