// Typed signatures in the handwriting faces installed here, and signer-profile cards: the face
// list, the text rasteriser both share and their PNG pictures.
//
// Faces come from fontconfig through the program's font manager; a face counts as installed
// only when the family fontconfig answers is the one asked for (it always answers something).
// The face lists are probed once per process. Rendering may run on any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/signatures/photo_image.h"
#include "app/signatures/signature_types.h"
#include "platform/gfx/typeface.h"

namespace pdft {
class PlatformFontMgr;
}

namespace veloui {

struct ScriptFace {
  std::string family;  // asked of the font manager
  std::string label;   // shown to the user
  bool bold = false;
  bool operator==(const ScriptFace&) const = default;
};

// The seventeen candidates in order: the thirteen handwriting faces of Windows and Office, then
// Dancing Script, Kaushan Script, Kristi and Z003 (labelled "Chancery"), which Debian packages.
const std::vector<ScriptFace>& script_face_candidates();
// The candidates that resolve here, in candidate order; a face's position is its index.
const std::vector<ScriptFace>& installed_script_faces();
// The installed face of exactly this family (byte for byte), or null.
const ScriptFace* find_installed_face(const std::string& family);
// The Debian packages that bring the free candidates, for the alert shown when none is installed.
const char* script_face_packages();

// The process-wide font manager; null when fontconfig lists no font.
std::shared_ptr<pdft::PlatformFontMgr> signature_font_manager();
// The family at weight 700 (bold) or 400, upright, normal width; null for an empty family, no
// answer, or an answer of another family (compared without regard to ASCII case).
gfx::TypefacePtr match_installed_typeface(const std::string& family, bool bold);

// Draws one run of the text (no shaping, no fallback) in the colour on a transparent block of
// `margin` around it, at `size` times `scale`, and crops it to the ink grown by one pixel.
// False for no typeface or output, a block not above 1 unit, or a block whose scaled width or
// height reaches `limit` pixels, or no visible ink.
bool render_text_pixels(const std::string& text, const gfx::TypefacePtr& typeface, double size, double scale,
                        double margin, std::uint32_t argb, double limit, PhotoImage* out);
// The trimmed text in an installed family, black, margin = size, as PNG (limit 8000 pixels).
bool render_typed_png(const std::string& text, const std::string& family, double size, double scale, std::string* png);
// The same at scale 1 with margin size / 4, as pixels (the type sheet's previews).
bool render_typed_pixels(const std::string& text, const std::string& family, double size, PhotoImage* out);

// -- Signer-profile cards

struct ProfileLine {
  std::string text;
  gfx::TypefacePtr typeface;
  double size = 0;
  std::uint32_t argb = 0;  // opaque grey
  double width = 0;        // advance of the text
  double height = 0;       // descent - ascent
};

// The card's lines: the trimmed name, title and company when not empty, then (with includeDate)
// `date` when not empty, else today's long date.
std::vector<std::string> profile_lines(const SignerProfile& profile, const std::string& date);
// Appends a line in the card's regular or semibold face at `size` in grey `level` (0 to 1).
void add_profile_line(std::vector<ProfileLine>& lines, const std::string& text, double size, bool semibold, double level);
// The card as PNG at `scale`: name 22 semibold, title and company 14, date 12, in greys, 8 units
// of margin, 5 between lines, cropped to the ink. False when there is no line, the scale is not
// positive, no face is found or the card reaches 6000 pixels a side.
bool render_profile_png(const SignerProfile& profile, const std::string& date, double scale, std::string* png);
// The trimmed name, else the trimmed company, else "Signer Profile".
std::string profile_display_name(const SignerProfile& profile);
// Name, title and company all blank after trimming (the date line does not count).
bool profile_is_empty(const SignerProfile& profile);

}  // namespace veloui
