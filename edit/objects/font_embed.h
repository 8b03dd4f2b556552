// Installed faces for edits: fetching a face's program through the installed-font lookup,
// validating and naming it, and writing the three objects that embed it (font program,
// descriptor, simple TrueType font over WinAnsiEncoding) as PDF text.
#pragma once

#include <cstdint>
#include <string>

#include "edit/objects/font_validate.h"

namespace pdfw {

struct EmbeddedFace {
  // The font's base name while the face is loaded (a page resource name once embedded).
  std::string name;
  FontProgramInfo info;
};

// Why a face could not be loaded.
enum LoadFaceReason : int32_t {
  kFaceLoaded = 0,
  kNoFontLookup = 1,        // no installed-font lookup is available
  kNoFontProgram = 2,       // the lookup handed over no program
  kFontProgramInvalid = 3,  // the program failed validation
};

// Fetches and validates the program of an installed family into `out`. Its base name is the
// program's PostScript name, else the lookup's face name, else the family, reduced to the bytes
// an embedded font's name may hold; it is stored in `out->name` and `out->info.postscript_name`.
// False with `reason` and the lookup's or the validation's sentence in `error`.
bool load_system_face(const std::string& family, EmbeddedFace* out, int32_t* reason, std::string* error);

// The texts of an embedded face's objects: the program stream's dictionary and bytes, the font
// descriptor (naming the program as object `program_object`) and the font dictionary (naming the
// descriptor as object `descriptor_object`).
void write_font_objects(const FontProgramInfo& info, const std::string& name, int64_t program_object,
                        int64_t descriptor_object, std::string* program_dict, std::string* program_bytes,
                        std::string* descriptor_dict, std::string* font_dict);

}  // namespace pdfw
