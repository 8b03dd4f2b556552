#include "edit/objects/font_embed.h"

#include <cmath>
#include <utility>

#include "edit/objects/authoring.h"

namespace pdfw {

namespace {

// Nearest integer, halves away from zero.
std::string rounded(double v) { return std::to_string(std::llround(std::isfinite(v) ? v : 0)); }

bool refuse(int32_t* reason, std::string* error, int32_t code, std::string text) {
  if (reason) *reason = code;
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

bool load_system_face(const std::string& family, EmbeddedFace* out, int32_t* reason, std::string* error) {
  const InstalledFontLookup& lookup = installed_font_lookup();
  if (!lookup)
    return refuse(reason, error, kNoFontLookup,
                  "this build cannot read the font programs installed on the machine, so it cannot be embedded");
  std::string program, face_name, why;
  if (!lookup(family, &program, &face_name, &why))
    return refuse(reason, error, kNoFontProgram,
                  why.empty() ? "the system did not hand over a font program for that family" : why);
  EmbeddedFace face;
  if (!validate_font_program(program, &face.info, &why)) return refuse(reason, error, kFontProgramInvalid, why);
  const std::string& raw = !face.info.postscript_name.empty() ? face.info.postscript_name
                           : !face_name.empty()               ? face_name
                                                              : family;
  face.name = embedded_base_name(raw);
  face.info.postscript_name = face.name;
  *out = std::move(face);
  if (reason) *reason = kFaceLoaded;
  return true;
}

void write_font_objects(const FontProgramInfo& info, const std::string& name, int64_t program_object,
                        int64_t descriptor_object, std::string* program_dict, std::string* program_bytes,
                        std::string* descriptor_dict, std::string* font_dict) {
  const std::string n = std::to_string(info.program.size());
  *program_dict = "<< /Length " + n + (info.is_cff ? " /Subtype /OpenType" : " /Length1 " + n) + " >>";
  *program_bytes = info.program;
  *descriptor_dict =
      "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(info.flags) + " /FontBBox [ " +
      rounded(info.bbox[0]) + " " + rounded(info.bbox[1]) + " " + rounded(info.bbox[2]) + " " + rounded(info.bbox[3]) +
      " ] /ItalicAngle " + rounded(info.italic_angle) + " /Ascent " + rounded(info.ascent) + " /Descent " +
      rounded(info.descent) + " /CapHeight " + rounded(info.cap_height) + " /StemV " + rounded(info.stem_v) +
      (info.is_cff ? " /FontFile3 " : " /FontFile2 ") + std::to_string(program_object) + " 0 R >>";
  std::string f = "<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /FirstChar " +
                  std::to_string(info.first_char) + " /LastChar " + std::to_string(info.last_char) + " /Widths [";
  for (int32_t w : info.widths) f += " " + std::to_string(w);
  f += " ] /Encoding /WinAnsiEncoding /FontDescriptor " + std::to_string(descriptor_object) + " 0 R >>";
  *font_dict = std::move(f);
}

}  // namespace pdfw
