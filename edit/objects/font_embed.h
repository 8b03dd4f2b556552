// Fonts that text edits add to a page: a standard face (Helvetica, Times or Courier over
// WinAnsiEncoding, no program) or a face installed on the machine, fetched through the
// installed-font lookup, validated and embedded as a simple TrueType font over WinAnsiEncoding.
// Both are minted objects plus a new /LM_F<n> Font resource, staged as journal entries that the
// edit commits together with its operators; a refused edit leaves them dormant.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edit/objects/font_validate.h"
#include "edit/objects/prepare.h"
#include "edit/objects/wb_result.h"
#include "pdf/model/journal.h"
#include "pdf/text/text_font.h"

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

// A font chosen for new text: its page resource name (with its slash), the font as loaded for
// text, and the new text encoded in it, one byte per character.
struct FontChoice {
  std::string resource;
  std::shared_ptr<pdft::TextFont> font;
  std::string bytes;
};

// The font-mint-unavailable refusal for a character no font can spell; `context` is the caller's
// reason, put in parentheses.
WbResult& coverage_refusal(WbResult& out, int32_t code_point, const std::string& context);

// Whether a font loaded for text can be written with: simple, horizontal, and either with a
// known glyph set and widths or a standard face with built-in metrics.
bool authorable_font(const pdft::TextFont& font);

// Mints a standard face (`base_font`, a name with its slash; /Helvetica when empty) over
// WinAnsiEncoding for the page and encodes `code_points` in it. With `check_metrics` every
// character must have a width. True with `out` filled and two entries appended (the minted font
// and its resource name); false with `refusal` set and nothing appended.
bool mint_standard_font(pdfm::Doc& doc, int page, const Prepared& prep, const std::vector<int32_t>& code_points,
                        bool check_metrics, const std::string& context, const std::string& base_font,
                        FontChoice* out, std::vector<pdfm::JournalEntry>* entries, WbResult* refusal);

// Embeds the installed face of `family` for the page: program stream, descriptor and TrueType
// font dictionary minted, and a resource name. True with `out->name` the resource name and four
// entries appended; false with face-unavailable or verify-failed in `refusal`.
bool embed_system_face(pdfm::Doc& doc, int page, const Prepared& prep, const std::string& family, EmbeddedFace* out,
                       std::vector<pdfm::JournalEntry>* entries, WbResult* refusal);

// Fonts minted by committed text edits are announced here, so that whoever draws the page (the
// document facade registers faces with the renderer) can take them up: the document, the page,
// the resource name and the in-memory font object. Called after the step is committed; callers
// that redo a step call announce_minted_fonts for it.
using MintedFontListener =
    std::function<void(pdfm::Doc& doc, int page, const std::string& resource, QPDFObjectHandle font)>;
void set_minted_font_listener(MintedFontListener listener);
// Announces every Font resource that `step` adds (after the step has been applied or redone);
// returns how many were announced (0 without a listener).
int announce_minted_fonts(pdfm::Doc& doc, const pdfm::JournalStep& step);

}  // namespace pdfw
