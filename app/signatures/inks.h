// Ink colours of signature pictures: their names and keys, the single-colour test that decides
// whether a picture may be recoloured, the recolouring and the refusal sentences.
#pragma once

#include <cstdint>
#include <string>

#include "app/signatures/signature_types.h"

namespace veloui {

// "Original", "Black", "Blue", "Dark Red"; inks outside 1 to 3 are "Original".
std::string ink_display_name(SignatureInk ink);
// "original", "black", "blue", "darkRed" (the stored form); inks outside 1 to 3 are "original".
std::string ink_key(SignatureInk ink);
// True for inks 1 to 3, with the opaque ARGB colour written when `argb` is given; false and
// nothing written for every other value.
bool ink_colour(SignatureInk ink, std::uint32_t* argb);

// 1 when the picture is one colour (grey or black ink with some fringe, or one hue), 0 when it
// holds several, -1 when its pixels cannot be read or none is opaque.
int signature_single_colour(const std::string& bytes);

// The picture with every pixel's colour replaced by `argb` (its alpha ignored) under the pixel's
// own alpha, as PNG into `png`. False (png untouched) when the picture cannot be decoded or is
// wholly transparent.
bool recolour_png(const std::string& bytes, std::uint32_t argb, std::string* png);

// Empty when a picture with this verdict may be recoloured; otherwise the sentence that says why
// not (a PDF picture is always refused).
std::string recolour_refusal(int verdict, bool is_pdf);

}  // namespace veloui
