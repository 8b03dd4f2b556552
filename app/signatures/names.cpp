/*
 * Looks up the fixed texts and widths of signature kinds and sources in two small tables. Each
 * kind function reads a row picked by the enum's number, and only the two name functions translate
 * what they find. Source keys convert both ways through one array, so its order must match the
 * enum's numbers.
 */
#include "app/signatures/names.h"

#include "foundation/translations.h"

namespace veloui {

namespace {

struct KindRow {
  const char* display;
  const char* plural;
  const char* key;
  double width;
};

const KindRow& kind_row(SignatureAssetKind kind) {
  static const KindRow rows[] = {{"Signature", "Signatures", "signature", 160},
                                 {"Initials", "Initials", "initials", 44},
                                 {"Signer Profile", "Signer Profiles", "profile", 180}};
  const auto v = static_cast<std::int32_t>(kind);
  return rows[v >= 0 && v <= 2 ? v : 0];
}

const char* const kSourceKeys[] = {"drawn", "typed", "photo", "imported", "unknown"};

}  // namespace

std::string kind_display_name(SignatureAssetKind kind) { return tr(kind_row(kind).display); }
std::string kind_plural_name(SignatureAssetKind kind) { return tr(kind_row(kind).plural); }
std::string kind_key(SignatureAssetKind kind) { return kind_row(kind).key; }
double kind_default_width(SignatureAssetKind kind) { return kind_row(kind).width; }

std::string source_key(SignatureSource source) {
  const auto v = static_cast<std::int32_t>(source);
  return kSourceKeys[v >= 0 && v <= 3 ? v : 4];
}

SignatureSource source_from_key(const std::string& key) {
  // Stops before the last entry: the text "unknown" gets its result from the fallback, like any
  // unmatched text.
  for (int i = 0; i < 4; ++i)
    if (key == kSourceKeys[i]) return static_cast<SignatureSource>(i);
  return SignatureSource::unknown;
}

}  // namespace veloui
