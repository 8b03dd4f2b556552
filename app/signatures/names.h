// Display names, stored keys and default widths of signature kinds, and the keys of sources.
#pragma once

#include <string>

#include "app/signatures/signature_types.h"

namespace veloui {

// Translated "Signature", "Initials", "Signer Profile"; any other kind counts as a signature.
std::string kind_display_name(SignatureAssetKind kind);
// Translated "Signatures", "Initials", "Signer Profiles" (the palette's section headings).
std::string kind_plural_name(SignatureAssetKind kind);
// "signature", "initials", "profile" (never translated: setting names and the index use it).
std::string kind_key(SignatureAssetKind kind);
// 160, 44 or 180 page points.
double kind_default_width(SignatureAssetKind kind);
// "drawn", "typed", "photo", "imported"; "unknown" for every other value.
std::string source_key(SignatureSource source);
// Exact, case-sensitive: the four keys above give their source, every other text unknown.
SignatureSource source_from_key(const std::string& key);

}  // namespace veloui
