// Page text extraction: every glyph a page's text operators show (form XObjects included),
// with its code, glyph id, Unicode text, position and advance, gathered into runs (one per
// showing operator) and run groups (one per BT ... ET text object).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/gstate.h"
#include "pdf/model/res_scope.h"
#include "pdf/model/segment.h"
#include "pdf/text/text_font.h"

namespace pdfm {
class Doc;
}

namespace pdft {

struct Glyph {
  std::uint32_t code = 0;  // one byte for simple fonts, two bytes big-endian for Identity fonts
  std::uint16_t gid = 0;
  std::string text;        // UTF-8, possibly empty or several characters
  double x = 0;            // origin in page user space
  double y = 0;
  double advance = 0;      // in text space, horizontal scaling included
  // Writing mode 1: the pen's position in page user space (the origin above hangs from it by
  // the position vector) and its move down the column in text space, spacing included.
  bool vertical = false;
  double pen_x = 0;
  double pen_y = 0;
  double down = 0;
  std::uint32_t element = 0;      // index of the string in a TJ array
  std::uint32_t byte_offset = 0;  // offset of the code's first byte in the string
};

struct Run {
  std::int32_t op_index = -1;  // -1 inside forms
  std::int32_t op_kind = static_cast<std::int32_t>(pdfc::OpCode::Tj);
  std::string font_name;
  std::shared_ptr<TextFont> font;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 100;
  double rise = 0;
  double leading = 0;
  std::int32_t render_mode = 0;
  pdfc::Paint fill;
  std::vector<Glyph> glyphs;
  pdfc::Matrix matrix;  // text matrix times CTM at the run's start
  bool has_matrix = false;
};

struct RunGroup {
  std::string key;  // oid of the page's Text segment holding the BT; empty in forms
  bool in_form = false;
  std::int32_t bt_op = -1;
  std::vector<Run> runs;

  // The texts of the runs with one space between runs.
  std::string text() const;
};

struct PageText {
  std::vector<RunGroup> groups;
  std::int32_t glyphs = 0;
  std::int32_t glyphs_without_text = 0;
  std::int32_t glyphs_without_glyph = 0;
  std::int32_t strings_type3 = 0;
  std::int32_t strings_vertical = 0;
  std::int32_t font_failures = 0;
  std::int32_t forms = 0;
  bool truncated = false;  // a work budget (text_limits.h) cut the walk short
  bool stopped = false;    // the caller's safe point ended the walk: the text is incomplete

  // The page's text as lines, for checking whether a page has text.
  std::string plain_text() const;
};

struct TextGState {
  pdfc::Matrix ctm;
  std::string font_name;
  std::shared_ptr<TextFont> font;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 100;
  double leading = 0;
  double rise = 0;
  std::int32_t render_mode = 0;
  pdfc::Paint fill;
};

// A form's content as the text walk reads it: the operators the walk acts on, each with its
// place among all of the form's operators, and how many the form has in all. A figure's form is
// mostly paths the walk passes over, and parsed operators take many times the memory of their
// bytes: only what the walk reads is kept.
struct FormTextOps {
  std::vector<pdfc::Op> ops;
  std::vector<std::uint64_t> places;  // 1-based place of ops[i] among the form's operators
  std::uint64_t total = 0;
};

struct ScopeLink {
  pdfi::ResScope maps;
  const ScopeLink* parent = nullptr;
};

// What extractions of many pages in turn keep from one page to the next while the document does
// not change: the fonts of font objects and the parsed content of forms, by object (a long
// document's pages mostly share them). The caller drops it when the document changes.
struct SharedTextReads {
  std::map<std::pair<int, int>, std::shared_ptr<TextFont>> fonts;
  std::map<std::pair<int, int>, std::shared_ptr<const FormTextOps>> forms;
};

struct TextExtraction {
  PageText out;
  std::map<std::pair<int, int>, std::shared_ptr<TextFont>> cache;
  const std::vector<pdfc::Segment>* segments = nullptr;
  // BT operator index -> key of the Text segment holding it (built from `segments`).
  std::map<std::int32_t, std::string> bt_keys;
  // Form XObjects on the current path of nested forms (cycle detection).
  std::set<std::pair<int, int>> active_forms;
  // Direct font dictionaries already loaded (the handles keep the objects alive), and the
  // loads made beyond that cache.
  std::vector<std::pair<QPDFObjectHandle, std::shared_ptr<TextFont>>> direct_fonts;
  int uncached_direct_loads = 0;
  // Parsed content of the forms met so far: a form drawn many times is decoded once.
  std::map<std::pair<int, int>, std::shared_ptr<const FormTextOps>> form_content;
  std::uint64_t ops_visited = 0;
  // Asked before each operator; false ends the walk (PageText::stopped).
  std::function<bool()> safe_point;
  // Runs work that reads nothing of the document (a form's content parsed from its bytes), the
  // caller's document let go; false (the document changed) ends the walk as the safe point does.
  std::function<bool(const std::function<void()>&)> let_go;
};

// Never throws. `segmentation` (of the page's content list) supplies the groups' keys.
// With `shared`, fonts and forms read for earlier pages are taken from it and those read here
// are added to it (within a bound).
PageText extract_page_text(pdfm::Doc& doc, int page, const pdfc::Segmentation* segmentation,
                           const std::function<bool()>& safe_point = {},
                           const std::function<bool(const std::function<void()>&)>& let_go = {},
                           SharedTextReads* shared = nullptr);

// Internal steps, visible for tests.
void walk_content(TextExtraction& ctx, const std::vector<pdfc::Op>& ops, const ScopeLink& scope,
                  const TextGState& start, bool in_form, int depth);
// The form's content parsed from its bytes a run of operators at a time, each run inside `let_go`
// when given, keeping what the walk reads; null when `let_go` answered false.
std::shared_ptr<const FormTextOps> parse_form_text_ops(const std::string& data,
                                                       const std::function<bool(const std::function<void()>&)>& let_go);
// Whether the walk acts on the operator (the others it passes over, counting them).
bool walk_reads(pdfc::OpCode code);
std::shared_ptr<TextFont> font_for_ref(TextExtraction& ctx, const ScopeLink& scope, const std::string& name);
// The font and size a graphics-state dictionary's /Font sets (gs), into `gs`; nothing when the
// dictionary has none.
void font_from_ext_gstate(TextExtraction& ctx, const ScopeLink& scope, const std::string& name, TextGState* gs);

}  // namespace pdft
