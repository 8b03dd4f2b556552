// The picture of a visible signature from a file: the first page of a PDF (drawn without a
// background, at most 4 pixels per point) or a raster image (only ever scaled down), at most
// 1200 pixels on its longer side, as the samples a signature appearance embeds.
#pragma once

#include <string>

#include "edit/signatures/sig_appearance.h"

namespace velo::signing {

// The whole file; false with "the file could not be read" when it does not open or read.
bool read_file(const std::string& path, std::string* bytes, std::string* error);

// The text after the last '.', lower-cased (ASCII); "" when there is no '.' or a '/' or '\'
// follows it.
std::string file_extension(const std::string& path);

// Fills the picture members of `appearance` (size, colour samples, alpha samples or none for an
// opaque picture; fully transparent pixels white). False with the reason in *error.
bool load_signature_picture(const std::string& path, pdfsig::SigAppearance* appearance, std::string* error);

}  // namespace velo::signing
