// Pieces every edit shares to write content: the separator rule, parsing authored operator
// text, the checks that decide whether an object's operator range can be handled on its own,
// the placement of new graphics-state operators, and the names and journal entries of the
// resources edits add to a page.
//
// Strings in authored operators are written with pdfm::pdf_literal_string(bytes,
// pdfm::LiteralEscapes::Octal) (pdf/model/pdf_string.h); numbers with pdfc::format_number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "pdf/model/content.h"
#include "pdf/model/journal.h"
#include "pdf/model/res_scope.h"

namespace pdfw {

// Prefixes of the resource names edits add: the prefix and the first free decimal number.
inline constexpr const char* kImageNamePrefix = "/LM_Im";       // XObject
inline constexpr const char* kFormNamePrefix = "/LM_Fm";        // XObject
inline constexpr const char* kFontNamePrefix = "/LM_F";         // Font
inline constexpr const char* kColourSpaceNamePrefix = "/LM_CS";  // ColorSpace
inline constexpr const char* kExtGStateNamePrefix = "/LM_GS";   // ExtGState
inline constexpr const char* kEmbeddedFontFallbackName = "LMEmbeddedFont";

// False for PDF white space (NUL, tab, line feed, form feed, carriage return, space) and the
// delimiters % ( ) / < > [ ] { }; true for every other byte.
bool is_regular_char(unsigned char c);

// Whether authored `right` placed directly after `left` needs a line feed in front so that two
// tokens cannot run together: both non-empty, left's last and right's first byte regular.
bool needs_separator(std::string_view left, std::string_view right);

// Parses authored operator text. True only when the parser met no token error, nothing is left
// after the last operator and at least one operator was read.
bool parse_authored(std::string_view text, std::vector<pdfc::Op>* ops);
// The same after the separator rule against operator `index` of `list` (none below 0).
bool parse_authored_after(std::string_view text, const pdfc::ContentList& list, int32_t index,
                          std::vector<pdfc::Op>* ops);

// The ASCII letters, digits, hyphens, full stops and underscores of `name`; "LMEmbeddedFont"
// when nothing remains.
std::string embedded_base_name(std::string_view name);

// Kinds of graphics state a state edit sets.
enum class StateKind : int32_t {
  fill_colour = 0,    // cs sc scn g rg k
  stroke_colour = 1,  // CS SC SCN G RG K
  line_width = 2,     // w
  ext_gstate = 3,     // set through a new gs only: no operator is ever replaced
};

// Index of the operator that set `kind` in effect at operator `index`, or -1. A q saves the
// answer and its Q restores it.
int32_t last_state_setter(const pdfc::ContentList& list, int32_t index, StateKind kind);

// Over [begin, end): q minus Q never below 0 and 0 at the end. An empty range is balanced.
bool q_balanced(const pdfc::ContentList& list, int32_t begin, int32_t end);

// Whether a marked-content span has one end inside [begin, end) and the other outside (a span
// never closed ends after every operator); on a page whose marked content is unbalanced, any
// MP, DP, BMC, BDC or EMC inside the range counts too.
bool mc_crosses_range(const pdfc::ContentList& list, const pdfc::Segmentation& segs, int32_t begin, int32_t end);

// The checks of an operator range that is to be handled on its own: unbalanced-range "q/Q
// unbalanced inside the range", then mc-crossing "a marked-content span crosses the range".
// False with the refusal in `result` when one fails.
bool range_is_separable(const pdfc::ContentList& list, const pdfc::Segmentation& segs, int32_t begin, int32_t end,
                        WbResult& result);

// The first of prefix0, prefix1, ... that is not a name of `map` (byte-wise).
std::string free_resource_name(const pdfi::ResMap& map, std::string_view prefix);

// The page's merged resource map of a category (pdfm::kRes*; any other value is ColorSpace).
pdfi::ResMap& page_resource_map(pdfm::PageRec& page, int32_t category);
const pdfi::ResMap& page_resource_map(const pdfm::PageRec& page, int32_t category);

// The journal entry that binds `name` in the page's resources of `category` (pdfm::kRes*) to
// `binding`, recorded for the save as minted object `minted_index` (or the file's `object` when
// it is -1). The previous binding and added-resource record are taken from the page as it is.
pdfm::JournalEntry resource_entry(const pdfm::PageRec& page, int page_id, int32_t category, const std::string& name,
                                  const pdfm::ResourceRef& binding, int32_t minted_index,
                                  QPDFObjGen object = QPDFObjGen());
// The entry that brings minted object `index` to life.
pdfm::JournalEntry minted_live_entry(int32_t index);
// Appends the entries that mint the dictionary `text` as a new object and bind it to `name` in
// the page's resources of `category`; `description` names the caller in the parser's messages.
// False, with the parser's message in `error` and nothing minted, when the text does not parse.
bool mint_resource(pdfm::Doc& doc, int page, const pdfm::PageRec& rec, int32_t category, const std::string& name,
                   const std::string& text, const char* description, std::vector<pdfm::JournalEntry>* entries,
                   std::string* error);

// Writes graphics-state operators `text` (of `kind`) for the located object prep.target and
// commits them through verify_and_commit: replacing the setter in effect (state_edit 1), else
// inserting before the object (2), else wrapping it in q ... Q (3). A gstate-mismatch moves on to
// the next placement; any other refusal is returned.
WbResult apply_state_ops(pdfm::Doc& doc, int page, const Prepared& prep, const std::string& text, StateKind kind,
                         const std::string& label, const FamilyVerifier& verifier = {},
                         const std::vector<pdfm::JournalEntry>* extra = nullptr);

}  // namespace pdfw
