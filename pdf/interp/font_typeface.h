// Typefaces for PDF fonts: embedded font programs turned into typefaces (TrueType and
// OpenType directly, bare CFF wrapped into OpenType, Type 1 converted to CFF and wrapped),
// and installed typefaces chosen by font name and style when a font has no usable program.
//
// Thread safety: every function may run on several threads at once. The font manager and the
// Type 1 conversion cache lock themselves; the name cache below has its own mutex. Typefaces
// are immutable and shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interp/font_ref.h"
#include "pdf/interp/otf_assembly.h"
#include "pdf/text/cff_reader.h"
#include "pdf/text/font_program.h"
#include "pdf/text/platform_font_mgr.h"
#include "platform/gfx/typeface.h"

namespace pdfi {

using FontMgrPtr = std::shared_ptr<pdft::PlatformFontMgr>;

// -- Font manager

// The interpreter's font manager: the process-wide platform font manager (null when the
// machine has no usable font configuration).
FontMgrPtr interp_font_manager();

// A typeface from complete sfnt font bytes (TrueType, OpenType, collections: face 0). Bare
// CFF, Type 1 and anything else FreeType would open are refused (null), so the routes below
// wrap them the way the font manager of the drawing platform needs. Embedded programs need no
// font configuration: none is loaded for them.
gfx::TypefacePtr typeface_from_sfnt(const std::vector<std::uint8_t>& bytes);

// -- Embedded programs

// The program's typeface; null when nothing could be loaded. `expected` (may be null): which
// glyph each code point must reach; `strict` only matters for TrueType; `cff_out` receives
// the converted CFF of a Type 1 program.
gfx::TypefacePtr typeface_from_program(const pdfp::FontProgram& program, const std::string& name,
                                       const UnicodeToGlyph* expected, bool strict, std::vector<std::uint8_t>* cff_out);
gfx::TypefacePtr typeface_from_cff(const std::vector<std::uint8_t>& cff, const std::string& name,
                                   const UnicodeToGlyph* expected);
gfx::TypefacePtr typeface_from_type1(const std::vector<std::uint8_t>& program, const std::string& name,
                                     const UnicodeToGlyph* expected, std::vector<std::uint8_t>* cff_out);
// Code points of the glyph names of a (not CID-keyed) CFF program.
UnicodeToGlyph cff_unicode_map(const pdft::CffGlyphMap& tables);
// Whether the typeface maps at least one code point (1..0xFFFF) of the map to a glyph.
bool maps_any_code_point(const gfx::TypefacePtr& face, const UnicodeToGlyph& map);

// -- Installed typefaces

// The installed typeface for a PDF base-font name (no slash) and its descriptor (a null
// handle is allowed): the standard aliases in order, then "Helvetica". Null when nothing
// matches at all.
gfx::TypefacePtr resolve_system_typeface(const std::string& name, const QPDFObjectHandle& descriptor);
// The same in two steps: what the name and descriptor ask for (no font configuration needed),
// and the typeface that answers it.
SystemFaceRequest system_face_request(const std::string& name, const QPDFObjectHandle& descriptor);
gfx::TypefacePtr resolve_system_typeface(const SystemFaceRequest& request);
// False when the name and descriptor reach a standard face found without the font
// configuration (so a drawing need not start loading it); true otherwise.
bool system_face_needs_manager(const std::string& name, const QPDFObjectHandle& descriptor);
// Whether the request's first family is a standard face found without the font configuration.
bool standard_face_at_hand(const SystemFaceRequest& request);
// What a composite font without a usable program asks for: for a Chinese, Japanese or Korean
// collection the matching Noto CJK face first, then the faces its name asks for.
SystemFaceRequest composite_face_request(const std::string& name, const QPDFObjectHandle& descriptor,
                                         const std::string& collection);
// Whether the installed face drawn for a font dictionary without its program (simple or
// composite) needs the font configuration: false when it is a standard face at hand.
bool substitute_needs_manager(QPDFObjectHandle font);
gfx::TypefacePtr system_typeface(std::string name, QPDFObjectHandle descriptor);
// The typeface for a bare name, resolved once per process and cached (null results too).
gfx::TypefacePtr cached_system_typeface(const std::string& name);
// Advance of one character in the cached typeface of the name, thousandths of an em; -1
// when the name has no typeface, the typeface lacks the character or the advance is not
// positive.
double system_char_width(const std::string& name, std::uint32_t code_point);
// The width provider's body for the text layer (same as system_char_width).
double measure_code_point(const std::string& base_font, std::uint32_t code_point);
// Installs measure_code_point as the text layer's width provider (pdft::set_width_provider),
// once per process; later calls do nothing.
void install_width_provider();
// True when the face exists, weight > 599 and the face's own weight < weight - 100.
bool needs_synthetic_bold(int weight, const gfx::TypefacePtr& face);
// Glyph of a PostScript glyph name in the face's own names (Type 1, CFF, a TrueType post
// table); 0 when the face has no names or not this one.
std::uint16_t glyph_by_name(const gfx::TypefacePtr& face, const std::string& name);
// Advance of a glyph at size 1000 (thousandths of an em); 0 when unknown.
double glyph_advance_1000(const gfx::TypefacePtr& face, std::uint16_t glyph);

}  // namespace pdfi
